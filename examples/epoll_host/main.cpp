// A host with its own epoll loop that drives the library's main thread: it
// watches the library's wake-up descriptor beside its own descriptors (here
// standard input when it is a terminal, and a timer) and handles library
// messages whenever the descriptor turns readable.
//
// The example starts a worker thread that sends three results back to an
// object on the main thread, then quits the loop.
#include <cstdio>
#include <cstdint>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;

namespace {

constexpr int kResult = 1;

// Lives on the main thread; handles the worker's results there.
class Collector : public VLMsgObj {
public:
    int received = 0;
    bool onMainThread = true;
    int mainThread = GetNactiveCurrentThreadID();

protected:
    void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override
    {
        onMainThread = onMainThread && GetNactiveCurrentThreadID() == mainThread;
        std::printf("result %lld arrived on the main thread\n", static_cast<long long>(msg->param1));
        if (++received == 3)
            VLQuitMessageLoop(0);
    }

public:
    using VLMsgObj::postMsg;
};

Collector* g_collector = nullptr;

// The worker's thread object: computes and posts results to the collector.
class Producer : public VLMsgObj {
public:
    Producer()
    {
        for (int i = 1; i <= 3; ++i)
            g_collector->postMsg(new VLMsg(kResult, i * i), nullptr);
    }
};

} // namespace

int main()
{
    InitVLCommon();
    Collector collector;
    g_collector = &collector;

    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = VLMessageLoopWakeFd();
    epoll_ctl(ep, EPOLL_CTL_ADD, ev.data.fd, &ev);

    // The host's own business: a watchdog timer that ends the example if
    // something went wrong.
    int watchdog = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    itimerspec its{};
    its.it_value.tv_sec = 10;
    timerfd_settime(watchdog, 0, &its, nullptr);
    ev.data.fd = watchdog;
    epoll_ctl(ep, EPOLL_CTL_ADD, watchdog, &ev);

    VLThread* worker = VLThread::createThread<Producer>("producer");

    bool quit = false, timedOut = false;
    while (!quit && !timedOut) {
        epoll_event events[4];
        int n = epoll_wait(ep, events, 4, -1);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == watchdog)
                timedOut = true;
            else if (VLProcessPendingMessages())
                quit = true; // VLQuitMessageLoop was called
        }
    }

    worker->stop(0, false);
    worker->wait(0xFFFFFFFFul);
    delete worker;
    close(watchdog);
    close(ep);
    bool ok = !timedOut && collector.received == 3 && collector.onMainThread;
    UninitVLCommon();
    std::printf("%s\n", ok ? "epoll host: ok" : "epoll host: FAILED");
    return ok ? 0 : 1;
}
