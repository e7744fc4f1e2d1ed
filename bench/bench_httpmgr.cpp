// The HTTP manager against a local nginx: sequential requests and 64 in
// flight, side by side with a plain libcurl multi loop doing the same and
// with Qt 5's QNetworkAccessManager.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <poll.h>

#include <functional>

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

void runManager(benchmark::State& state, int inFlight, int perIteration)
{
    if (!requireNginx(state))
        return;
    VLHttpMgr& mgr = getDefHttpMgr();
    const std::string url = nginx().url();
    Counter cb;
    long id = 0;
    for (auto _ : state) {
        int target = cb.answered + perIteration;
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

size_t discard(char*, size_t size, size_t n, void*)
{
    return size * n;
}

void runCurlMulti(benchmark::State& state, int inFlight, int perIteration)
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

int main(int argc, char** argv)
{
#ifdef VLB_HAVE_QT
    QCoreApplication app(argc, argv);
#endif
    InitVLCommon();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UninitVLCommon();
    return 0;
}
