// A Qt host: the library's main-thread messages are handled inside
// QCoreApplication's event loop. A QSocketNotifier watches the library's
// wake-up descriptor and calls VLProcessPendingMessages whenever it turns
// readable; a quit request of the library ends the application's loop.
//
// A worker thread, built with its arguments, sends three results to an object
// on the main thread with VLInvoke.
#include <cstdio>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;

namespace {

// Lives on the main thread; the worker's results arrive here.
class Collector : public VLMsgObj {
public:
    Collector() : VLMsgObj("collector") {}
    void result(int value)
    {
        onMainThread = onMainThread && GetNactiveCurrentThreadID() == mainThread;
        std::printf("result %d arrived on the main thread\n", value);
        if (++received == 3)
            VLQuitMessageLoop(0);
    }
    int received = 0;
    bool onMainThread = true;
    int mainThread = GetNactiveCurrentThreadID();
};

// The worker's thread object: sends its results to the collector.
class Producer : public VLMsgObj {
public:
    Producer(Collector* collector, int base)
    {
        for (int i = 1; i <= 3; ++i)
            VLInvoke(collector, [collector, v = base * i] { collector->result(v); });
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    VLCommonScope vlcommon;
    Collector collector;

    QSocketNotifier wake(VLMessageLoopWakeFd(), QSocketNotifier::Read);
    int exitCode = -1;
    QObject::connect(&wake, &QSocketNotifier::activated, [&] {
        int code = 0;
        if (VLProcessPendingMessages(&code)) {
            exitCode = code;
            app.quit();
        }
    });
    QTimer::singleShot(10000, &app, [&] {
        std::fprintf(stderr, "qt host: timed out\n");
        app.quit();
    });

    VLThread* worker = VLThread::createThread<Producer>("producer", &collector, 5);
    app.exec();
    delete worker; // stops and joins it

    const bool ok = exitCode == 0 && collector.received == 3 && collector.onMainThread;
    std::printf("qt host: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
