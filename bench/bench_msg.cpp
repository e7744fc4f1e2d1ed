// Messaging throughput and latency, side by side with Qt's event system:
// posting to an object on the same thread, posting across threads, one-at-a-
// time latency and emitting to ten receivers. The *Loaded cases repeat the
// cross-thread ones while busy threads of the same priority run beside them,
// one per core (/1) and two per core (/2), as a meeting client's media
// threads do.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchLoad.h"
#include "BenchMain.h"

#include <vlcommon/vlcommon.h>

#ifdef VLB_HAVE_QT
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#endif

using namespace VELLORA;

namespace {

constexpr int kBatch = 1000;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Sink : public VLMsgObj {
public:
    std::atomic<long> handled{0};
    std::vector<std::int64_t>* latencies = nullptr;
    using VLMsgObj::emitMsg;
    using VLMsgObj::postMsg;
    void onMsg(const VLMsgPtr&, const VLMsgObj*) { handled.fetch_add(1, std::memory_order_relaxed); }

protected:
    void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override
    {
        if (latencies)
            latencies->push_back(nowNs() - msg->param1);
        handled.fetch_add(1, std::memory_order_release);
    }
};

void reportLatency(benchmark::State& state, std::vector<std::int64_t>& lat)
{
    if (lat.empty())
        return;
    std::sort(lat.begin(), lat.end());
    state.counters["median_ns"] = static_cast<double>(lat[lat.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(lat[lat.size() * 99 / 100]);
    state.counters["mean_ns"] =
        static_cast<double>(std::accumulate(lat.begin(), lat.end(), std::int64_t{0})) / static_cast<double>(lat.size());
}

// Case arguments of the loaded cases: busy threads per core. Enough time for
// a 99th percentile of a few thousand samples even when each takes a while.
void loadArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(2)->MinTime(1.0)->UseRealTime();
}

void PostDispatchSameThread_VL(benchmark::State& state)
{
    Sink sink;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            sink.postMsg(new VLMsg(1), nullptr);
        VLProcessPendingMessages();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(PostDispatchSameThread_VL)->UseRealTime();

// Batches of kBatch posts to another thread; the counters are the times of
// whole batches, post of the first to handling of the last.
void crossThreadPostVL(benchmark::State& state, int busyPerCore)
{
    // The sink is the consumer thread's own object, so its handlers run there.
    VLThread* consumer = VLThread::createThread<Sink>("consumer");
    Sink* sink = static_cast<Sink*>(consumer->getThreadObj());
    std::vector<std::int64_t> batches;
    std::unique_ptr<BusyLoad> load(busyPerCore ? new BusyLoad(busyPerCore) : nullptr);
    long expected = 0;
    for (auto _ : state) {
        const std::int64_t t0 = nowNs();
        for (int i = 0; i < kBatch; ++i)
            sink->postMsg(new VLMsg(1), nullptr);
        expected += kBatch;
        while (sink->handled.load(std::memory_order_acquire) < expected)
            std::this_thread::yield();
        batches.push_back(nowNs() - t0);
    }
    load.reset();
    state.SetItemsProcessed(state.iterations() * kBatch);
    consumer->stop(0, false);
    consumer->wait(0xFFFFFFFFul);
    delete consumer;
    reportLatency(state, batches);
}

void CrossThreadPost_VL(benchmark::State& state)
{
    crossThreadPostVL(state, 0);
}
BENCHMARK(CrossThreadPost_VL)->UseRealTime();

void CrossThreadPostLoaded_VL(benchmark::State& state)
{
    crossThreadPostVL(state, static_cast<int>(state.range(0)));
}
BENCHMARK(CrossThreadPostLoaded_VL)->Apply(loadArgs);

// One message at a time; the counters are post-to-handler times.
void crossThreadLatencyVL(benchmark::State& state, int busyPerCore)
{
    VLThread* consumer = VLThread::createThread<Sink>("consumer");
    Sink* sink = static_cast<Sink*>(consumer->getThreadObj());
    std::vector<std::int64_t> lat;
    lat.reserve(1 << 20);
    sink->latencies = &lat;
    std::unique_ptr<BusyLoad> load(busyPerCore ? new BusyLoad(busyPerCore) : nullptr);
    long expected = 0;
    for (auto _ : state) {
        sink->postMsg(new VLMsg(1, nowNs()), nullptr);
        ++expected;
        while (sink->handled.load(std::memory_order_acquire) < expected) {
        }
    }
    load.reset();
    consumer->stop(0, false);
    consumer->wait(0xFFFFFFFFul);
    sink = nullptr;
    reportLatency(state, lat);
    delete consumer;
}

void CrossThreadLatency_VL(benchmark::State& state)
{
    crossThreadLatencyVL(state, 0);
}
BENCHMARK(CrossThreadLatency_VL)->UseRealTime();

void CrossThreadLatencyLoaded_VL(benchmark::State& state)
{
    crossThreadLatencyVL(state, static_cast<int>(state.range(0)));
}
BENCHMARK(CrossThreadLatencyLoaded_VL)->Apply(loadArgs);

void Emit10Receivers_VL(benchmark::State& state)
{
    Sink emitter;
    std::vector<std::unique_ptr<Sink>> receivers;
    for (int i = 0; i < 10; ++i) {
        receivers.push_back(std::make_unique<Sink>());
        receivers.back()->connect(&emitter, 1, new VLMsgHander<Sink>(&Sink::onMsg));
    }
    for (auto _ : state) {
        for (int i = 0; i < kBatch / 10; ++i)
            emitter.emitMsg(new VLMsg(1));
        VLProcessPendingMessages();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Emit10Receivers_VL)->UseRealTime();

#ifdef VLB_HAVE_QT

struct StampEvent : QEvent {
    explicit StampEvent(std::int64_t t) : QEvent(QEvent::Type(QEvent::User + 1)), m_t(t) {}
    std::int64_t stamp() const { return m_t; }
    std::int64_t m_t;
};

class QtSink : public QObject {
public:
    std::atomic<long> handled{0};
    std::vector<std::int64_t>* latencies = nullptr;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User + 1) {
            if (latencies)
                latencies->push_back(nowNs() - static_cast<StampEvent*>(e)->stamp());
            handled.fetch_add(1, std::memory_order_release);
            return true;
        }
        return QObject::event(e);
    }
};


void PostDispatchSameThread_Qt(benchmark::State& state)
{
    QtSink sink;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            QCoreApplication::postEvent(&sink, new StampEvent(0));
        QCoreApplication::sendPostedEvents(&sink);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(PostDispatchSameThread_Qt)->UseRealTime();

void crossThreadPostQt(benchmark::State& state, int busyPerCore)
{
    QThread thread;
    QtSink sink;
    sink.moveToThread(&thread);
    thread.start();
    std::vector<std::int64_t> batches;
    std::unique_ptr<BusyLoad> load(busyPerCore ? new BusyLoad(busyPerCore) : nullptr);
    long expected = 0;
    for (auto _ : state) {
        const std::int64_t t0 = nowNs();
        for (int i = 0; i < kBatch; ++i)
            QCoreApplication::postEvent(&sink, new StampEvent(0));
        expected += kBatch;
        while (sink.handled.load(std::memory_order_acquire) < expected)
            std::this_thread::yield();
        batches.push_back(nowNs() - t0);
    }
    load.reset();
    state.SetItemsProcessed(state.iterations() * kBatch);
    thread.quit();
    thread.wait();
    reportLatency(state, batches);
}

void CrossThreadPost_Qt(benchmark::State& state)
{
    crossThreadPostQt(state, 0);
}
BENCHMARK(CrossThreadPost_Qt)->UseRealTime();

void CrossThreadPostLoaded_Qt(benchmark::State& state)
{
    crossThreadPostQt(state, static_cast<int>(state.range(0)));
}
BENCHMARK(CrossThreadPostLoaded_Qt)->Apply(loadArgs);

void crossThreadLatencyQt(benchmark::State& state, int busyPerCore)
{
    QThread thread;
    QtSink sink;
    std::vector<std::int64_t> lat;
    lat.reserve(1 << 20);
    sink.latencies = &lat;
    sink.moveToThread(&thread);
    thread.start();
    std::unique_ptr<BusyLoad> load(busyPerCore ? new BusyLoad(busyPerCore) : nullptr);
    long expected = 0;
    for (auto _ : state) {
        QCoreApplication::postEvent(&sink, new StampEvent(nowNs()));
        ++expected;
        while (sink.handled.load(std::memory_order_acquire) < expected) {
        }
    }
    load.reset();
    thread.quit();
    thread.wait();
    reportLatency(state, lat);
}

void CrossThreadLatency_Qt(benchmark::State& state)
{
    crossThreadLatencyQt(state, 0);
}
BENCHMARK(CrossThreadLatency_Qt)->UseRealTime();

void CrossThreadLatencyLoaded_Qt(benchmark::State& state)
{
    crossThreadLatencyQt(state, static_cast<int>(state.range(0)));
}
BENCHMARK(CrossThreadLatencyLoaded_Qt)->Apply(loadArgs);

void Emit10Receivers_Qt(benchmark::State& state)
{
    QObject emitter;
    std::vector<std::unique_ptr<QObject>> receivers;
    long count = 0;
    for (int i = 0; i < 10; ++i) {
        receivers.push_back(std::make_unique<QObject>());
        QObject::connect(&emitter, &QObject::objectNameChanged, receivers.back().get(),
                         [&count](const QString&) { ++count; }, Qt::QueuedConnection);
    }
    const QString names[2] = {QStringLiteral("a"), QStringLiteral("b")};
    int flip = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch / 10; ++i)
            emitter.setObjectName(names[flip ^= 1]); // a queued signal to ten receivers
        QCoreApplication::sendPostedEvents();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(Emit10Receivers_Qt)->UseRealTime();

#endif

} // namespace

VLB_MAIN_WITH_LIBRARY()
