// A GLib host: the library's main-thread messages are handled inside a
// GMainLoop. The loop watches the library's wake-up descriptor with
// g_unix_fd_add and calls VLProcessPendingMessages whenever it turns
// readable; a quit request of the library ends the GMainLoop.
//
// A worker thread, built with its arguments, sends three results to an object
// on the main thread with VLInvoke; a library timer with a lambda and a GLib
// timeout run side by side on the same thread.
#include <cstdio>

#include <glib-unix.h>
#include <glib.h>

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
    int ticks = 0;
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

struct Host {
    GMainLoop* loop;
    int exitCode = -1;
};

gboolean onLibraryWake(gint, GIOCondition, gpointer data)
{
    Host* host = static_cast<Host*>(data);
    int code = 0;
    if (VLProcessPendingMessages(&code)) {
        host->exitCode = code;
        g_main_loop_quit(host->loop);
    }
    return G_SOURCE_CONTINUE;
}

gboolean onWatchdog(gpointer data)
{
    std::fprintf(stderr, "glib host: timed out\n");
    g_main_loop_quit(static_cast<Host*>(data)->loop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main()
{
    VLCommonScope vlcommon;
    Collector collector;
    VLTimer tick;
    tick.start(10, &collector, [&collector] { ++collector.ticks; });

    Host host{g_main_loop_new(nullptr, FALSE)};
    const guint wake = g_unix_fd_add(VLMessageLoopWakeFd(), G_IO_IN, onLibraryWake, &host);
    const guint watchdog = g_timeout_add_seconds(10, onWatchdog, &host);

    VLThread* worker = VLThread::createThread<Producer>("producer", &collector, 7);
    g_main_loop_run(host.loop);

    delete worker; // stops and joins it
    tick.stop();
    g_source_remove(wake);
    g_source_remove(watchdog);
    g_main_loop_unref(host.loop);

    const bool ok = host.exitCode == 0 && collector.received == 3 && collector.onMainThread;
    std::printf("glib host: %s (%d library timer ticks)\n", ok ? "ok" : "FAILED", collector.ticks);
    return ok ? 0 : 1;
}
