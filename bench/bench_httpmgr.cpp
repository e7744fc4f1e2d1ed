// The HTTP manager against a local nginx: sequential requests and 64 in
// flight, side by side with a plain libcurl multi loop doing the same and
// with Qt 5's QNetworkAccessManager; the same from a worker VLThread through
// its own manager and the shared server selection; and the process CPU per
// request (the *Cpu cases time the process's CPU instead of the clock).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <curl/curl.h>
#include <poll.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <mutex>

#include <string>
#include <vector>

#include <vlcommon/vlcommon.h>

#include "BenchNginx.h"

#ifdef VLB_HAVE_QT
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#endif

using namespace VELLORA;
using benchnginx::nginx;

namespace {

constexpr int kBatch = 256; // requests per iteration of the in-flight rows
constexpr int kInFlight = 64;

class Counter : public VLHttpMgrCallBack {
public:
    int answered = 0;
    int failed = 0;
    void httpRsp(const std::string&, int code, const VLByteArray& data, const VLVariantMap&) override
    {
        ++answered;
        if (code != 200 || data.size() != 1024)
            ++failed;
    }
    void httpErr(const std::string&, unsigned long, const VLByteArray&, const VLVariantMap&) override
    {
        ++answered;
        ++failed;
    }
};

bool requireNginx(benchmark::State& state)
{
    if (nginx().ok())
        return true;
    state.SkipWithError("nginx could not be started (scripts/install-deps.sh bench installs it)");
    return false;
}

// Seconds of processor time the whole process has used.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Keeps up to inFlight requests of perIteration running through mgr, on the
// calling thread, which watches its loop as a host would. Returns once all
// have answered.
void runBatch(VLHttpMgr& mgr, Counter& cb, long& id, int inFlight, int perIteration, const std::string& url)
{
    const int target = cb.answered + perIteration;
    int issued = 0;
    while (cb.answered < target) {
        while (issued < perIteration && issued - (cb.answered - (target - perIteration)) < inFlight) {
            mgr.httpUrlReq(std::to_string(++id), &cb, url, VLByteArray(), VLVariantMap());
            ++issued;
        }
        if (cb.answered < target) {
            pollfd pfd{VLMessageLoopWakeFd(), POLLIN, 0};
            ::poll(&pfd, 1, 1000);
            VLProcessPendingMessages();
        }
    }
}

void runManager(benchmark::State& state, int inFlight, int perIteration, bool cpuTime = false)
{
    if (!requireNginx(state))
        return;
    VLHttpMgr& mgr = getDefHttpMgr();
    const std::string url = nginx().url();
    Counter cb;
    long id = 0;
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        runBatch(mgr, cb, id, inFlight, perIteration, url);
        if (cpuTime)
            state.SetIterationTime(processCpuSeconds() - cpu);
    }
    if (cb.failed)
        state.SkipWithError("requests failed");
    state.SetItemsProcessed(state.iterations() * perIteration);
}

void HttpMgrSequential_VL(benchmark::State& state)
{
    runManager(state, 1, 1);
}
BENCHMARK(HttpMgrSequential_VL)->UseRealTime();

void HttpMgrInFlight64_VL(benchmark::State& state)
{
    runManager(state, kInFlight, kBatch);
}
BENCHMARK(HttpMgrInFlight64_VL)->UseRealTime();

void HttpMgrSequentialCpu_VL(benchmark::State& state)
{
    runManager(state, 1, 1, true);
}
BENCHMARK(HttpMgrSequentialCpu_VL)->UseManualTime();

void HttpMgrInFlight64Cpu_VL(benchmark::State& state)
{
    runManager(state, kInFlight, kBatch, true);
}
BENCHMARK(HttpMgrInFlight64Cpu_VL)->UseManualTime();

// A worker VLThread's thread object: runs batches of sub-URL requests through
// its thread's manager when asked, and says when one is done.
class BenchWorker : public VLMsgObj {
public:
    BenchWorker() : VLMsgObj("bench-worker"), m_mgr(getThreadHttpMgr()) {}
    bool ready() const { return m_mgr != nullptr; }
    // From the benchmark's thread: one batch on the worker, waited for.
    bool batch(int inFlight, int perIteration)
    {
        m_inFlight = inFlight;
        m_per = perIteration;
        if (!VLInvoke(this, [this] { startBatch(); }))
            return false;
        m_done.wait(-1);
        return m_cb.failed == 0;
    }

private:
    void startBatch()
    {
        m_target = m_cb.answered + m_per;
        m_issued = 0;
        topUp();
    }
    // Called again from each answer: keeps the batch's requests in flight.
    void topUp()
    {
        while (m_issued < m_per && m_issued - (m_cb.answered - (m_target - m_per)) < m_inFlight) {
            ++m_issued;
            m_mgr->httpSubUrlReq(std::to_string(++m_id), [this](const VLHttpResult& r) {
                ++m_cb.answered;
                if (!r.ok || r.body.size() != 1024)
                    ++m_cb.failed;
                if (m_cb.answered == m_target)
                    m_done.signal();
                else
                    topUp();
            }, "/1k");
        }
    }

    VLHttpMgr* m_mgr;
    Counter m_cb;
    VLSemaphore m_done;
    long m_id = 0;
    int m_inFlight = 1, m_per = 1, m_target = 0, m_issued = 0;
};

constexpr int kWorkerSequentialBatch = 64; // sequential requests per iteration of the worker rows

void runWorker(benchmark::State& state, int inFlight, int perIteration)
{
    if (!requireNginx(state))
        return;
    // The main thread selects nginx; the worker's requests go to it.
    getDefHttpMgr().selectHttpServers(nginx().hostPort(), false, false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (getDefHttpMgr().getSelectedHttpSvr(false).empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{VLMessageLoopWakeFd(), POLLIN, 0};
        ::poll(&pfd, 1, 10);
        VLProcessPendingMessages();
    }
    VLThread* worker = VLThread::createThread<BenchWorker>("bench-worker");
    auto* w = worker ? static_cast<BenchWorker*>(worker->getThreadObj()) : nullptr;
    if (!w || !w->ready() || getDefHttpMgr().getSelectedHttpSvr(false).empty()) {
        state.SkipWithError("no worker or no selected server");
    } else {
        for (auto _ : state) {
            if (!w->batch(inFlight, perIteration)) {
                state.SkipWithError("requests failed");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * perIteration);
    }
    delete worker;
}

void HttpMgrWorkerSequential_VL(benchmark::State& state)
{
    runWorker(state, 1, kWorkerSequentialBatch);
}
BENCHMARK(HttpMgrWorkerSequential_VL)->UseRealTime();

void HttpMgrWorkerInFlight64_VL(benchmark::State& state)
{
    runWorker(state, kInFlight, kBatch);
}
BENCHMARK(HttpMgrWorkerInFlight64_VL)->UseRealTime();

size_t discard(char*, size_t size, size_t n, void*)
{
    return size * n;
}

void runCurlMulti(benchmark::State& state, int inFlight, int perIteration, bool cpuTime = false)
{
    if (!requireNginx(state))
        return;
    const std::string url = nginx().url();
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    for (int i = 0; i < inFlight; ++i) {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        handles.push_back(h);
    }
    for (auto _ : state) {
        const double cpu = processCpuSeconds();
        int issued = 0, done = 0, running = 0;
        for (int i = 0; i < inFlight && issued < perIteration; ++i, ++issued)
            curl_multi_add_handle(multi, handles[i]);
        while (done < perIteration) {
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE)
                    continue;
                CURL* h = m->easy_handle;
                curl_multi_remove_handle(multi, h);
                ++done;
                if (issued < perIteration) {
                    curl_multi_add_handle(multi, h); // reuses its connection
                    ++issued;
                }
            }
            if (done < perIteration)
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        if (cpuTime)
            state.SetIterationTime(processCpuSeconds() - cpu);
    }
    for (CURL* h : handles)
        curl_easy_cleanup(h);
    curl_multi_cleanup(multi);
    state.SetItemsProcessed(state.iterations() * perIteration);
}

void HttpMgrSequential_CurlMulti(benchmark::State& state)
{
    runCurlMulti(state, 1, 1);
}
BENCHMARK(HttpMgrSequential_CurlMulti)->UseRealTime();

void HttpMgrInFlight64_CurlMulti(benchmark::State& state)
{
    runCurlMulti(state, kInFlight, kBatch);
}
BENCHMARK(HttpMgrInFlight64_CurlMulti)->UseRealTime();

void HttpMgrSequentialCpu_CurlMulti(benchmark::State& state)
{
    runCurlMulti(state, 1, 1, true);
}
BENCHMARK(HttpMgrSequentialCpu_CurlMulti)->UseManualTime();

void HttpMgrInFlight64Cpu_CurlMulti(benchmark::State& state)
{
    runCurlMulti(state, kInFlight, kBatch, true);
}
BENCHMARK(HttpMgrInFlight64Cpu_CurlMulti)->UseManualTime();

// The worker rows' anchor: the same loop, on the benchmark's thread.
void HttpMgrWorkerSequential_CurlMulti(benchmark::State& state)
{
    runCurlMulti(state, 1, kWorkerSequentialBatch);
}
BENCHMARK(HttpMgrWorkerSequential_CurlMulti)->UseRealTime();

void HttpMgrWorkerInFlight64_CurlMulti(benchmark::State& state)
{
    runCurlMulti(state, kInFlight, kBatch);
}
BENCHMARK(HttpMgrWorkerInFlight64_CurlMulti)->UseRealTime();

#ifdef VLB_HAVE_QT

void runQt(benchmark::State& state, int inFlight, int perIteration)
{
    if (!requireNginx(state))
        return;
    QNetworkAccessManager nam;
    const QUrl url(QString::fromStdString(nginx().url()));
    int failed = 0;
    for (auto _ : state) {
        QEventLoop loop;
        int issued = 0, done = 0;
        std::function<void()> issue = [&] {
            QNetworkReply* reply = nam.get(QNetworkRequest(url));
            ++issued;
            QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
                if (reply->error() != QNetworkReply::NoError || reply->readAll().size() != 1024)
                    ++failed;
                reply->deleteLater();
                if (++done == perIteration)
                    loop.quit();
                else if (issued < perIteration)
                    issue();
            });
        };
        for (int i = 0; i < inFlight && issued < perIteration; ++i)
            issue();
        loop.exec();
    }
    if (failed)
        state.SkipWithError("requests failed");
    state.SetItemsProcessed(state.iterations() * perIteration);
}

void HttpMgrSequential_Qt(benchmark::State& state)
{
    runQt(state, 1, 1);
}
BENCHMARK(HttpMgrSequential_Qt)->UseRealTime();

void HttpMgrInFlight64_Qt(benchmark::State& state)
{
    runQt(state, kInFlight, kBatch);
}
BENCHMARK(HttpMgrInFlight64_Qt)->UseRealTime();

#endif

} // namespace

VLB_MAIN_WITH_LIBRARY()
