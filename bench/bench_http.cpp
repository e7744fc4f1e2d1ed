// Sequential keep-alive GETs of a 1 KiB body from a local nginx: VLHttp (its
// owner thread's loop drives libcurl) against a plain libcurl easy-handle
// loop on the calling thread. HttpGet1KTransportThread runs the same for an
// owner whose messages a host's own queue carries, so that the session's
// transport thread does the work, with 0, 1 and 2 busy threads per core
// beside it (the plain loop under the same load is its anchor). nginx runs
// on a loopback port with a configuration generated in a temporary directory.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <vlcommon/vlcommon.h>

#include "BenchLoad.h"
#include "BenchNginx.h"

using namespace VELLORA;
using benchnginx::nginx;

namespace {

class Getter : public VLMsgObj {
public:
    explicit Getter(VLHttpSession& s) : http(s, "bench-http")
    {
        connect(&http, VLHttp::REQUEST_SUCCESS, new VLMsgHander<Getter>(&Getter::onEnd));
        connect(&http, VLHttp::REQUEST_ERROR, new VLMsgHander<Getter>(&Getter::onEnd));
    }
    void onEnd(const VLMsgPtr& msg, const VLMsgObj*)
    {
        const VLVariantMap& m = msg->varMap;
        ok = msg->msgID == VLHttp::REQUEST_SUCCESS && m["_var"].toByteArray().size() == 1024;
        done = true;
    }
    VLHttp http;
    bool done = false;
    bool ok = false;
};

void HttpGet1K_VL(benchmark::State& state)
{
    if (!nginx().ok()) {
        state.SkipWithError("nginx could not be started");
        return;
    }
    InitVLCommon();
    {
        VLHttpSession session;
        Getter g(session);
        const std::string url = nginx().url();
        pollfd p{VLMessageLoopWakeFd(), POLLIN, 0};
        for (auto _ : state) {
            g.done = false;
            g.http.StartReq1("GET", url, VLByteArray(), {});
            while (!g.done) {
                ::poll(&p, 1, 1000);
                VLProcessPendingMessages();
            }
            g.http.FinishReq();
            if (!g.ok) {
                state.SkipWithError("request failed");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    UninitVLCommon();
}
BENCHMARK(HttpGet1K_VL)->UseRealTime();

// A host's own queue: it wakes the host's loop (a semaphore here) on the step
// from no record to one.
class HostQueue : public VLThreadMsgQueue {
public:
    int addMsg(const MsgDat& rec) override
    {
        const int n = VLThreadMsgQueue::addMsg(rec);
        if (n == 1)
            wake.signal();
        return n;
    }
    VLSemaphore wake;
};

void HttpGet1KTransportThread_VL(benchmark::State& state)
{
    if (!nginx().ok()) {
        state.SkipWithError("nginx could not be started");
        return;
    }
    InitVLCommon();
    {
        HostQueue queue;
        SetVLCustomMainThreadQueue(&queue);
        {
            VLHttpSession session;
            Getter g(session);
            const std::string url = nginx().url();
            std::unique_ptr<BusyLoad> load(state.range(0) ? new BusyLoad(static_cast<int>(state.range(0))) : nullptr);
            for (auto _ : state) {
                g.done = false;
                g.http.StartReq1("GET", url, VLByteArray(), {});
                while (!g.done) {
                    queue.wake.wait(1000);
                    queue.processMsgs();
                }
                g.http.FinishReq();
                if (!g.ok) {
                    state.SkipWithError("request failed");
                    break;
                }
            }
            state.SetItemsProcessed(state.iterations());
        }
        queue.processMsgs();
        SetVLCustomMainThreadQueue(nullptr);
    }
    UninitVLCommon();
}
BENCHMARK(HttpGet1KTransportThread_VL)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

size_t collect(char* p, size_t size, size_t n, void* user)
{
    static_cast<std::string*>(user)->append(p, size * n);
    return size * n;
}

void HttpGet1K_Curl(benchmark::State& state)
{
    if (!nginx().ok()) {
        state.SkipWithError("nginx could not be started");
        return;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* e = curl_easy_init();
    std::string body;
    const std::string url = nginx().url();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    for (auto _ : state) {
        body.clear();
        if (curl_easy_perform(e) != CURLE_OK || body.size() != 1024) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    curl_easy_cleanup(e);
}
BENCHMARK(HttpGet1K_Curl)->UseRealTime();

void HttpGet1KTransportThread_Curl(benchmark::State& state)
{
    std::unique_ptr<BusyLoad> load(state.range(0) ? new BusyLoad(static_cast<int>(state.range(0))) : nullptr);
    HttpGet1K_Curl(state);
}
BENCHMARK(HttpGet1KTransportThread_Curl)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
