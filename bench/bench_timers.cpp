// Timers against Qt 5's QTimer in a QThread, side by side.
//
// Precision: 200 single-shot timers of 10 to 100 ms started at once, in seven
// rounds. The error is |fired - (started + interval)|; rows give its median
// and 99th percentile as their time, each the median over the rounds. The
// signed lateness is in the counters: our due times are whole milliseconds,
// so a timer may fire up to 1 ms early.
// Scale: 100,000 periodic 1 s timers: CPU of the thread(s) doing the timer
// work per second of wall time, and the time to start and to stop them all.
// Each experiment runs once per peer; every row is one iteration whose manual
// time is the figure itself.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pthread.h>

#include <vlcommon/vlcommon.h>

#include "msg/VLTimerThread_p.h"

#if defined(VLB_HAVE_QT)
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#endif

using namespace VELLORA;
using Clock = std::chrono::steady_clock;

namespace {

// 200 timers in each of 7 rounds give 1,400 samples for the precision rows.
constexpr int kPrecisionTimers = 200;
constexpr int kPrecisionRounds = 7;
// 100,000 timers at a 1,000 ms period should fire about 100,000 times per second in total.
constexpr int kScaleTimers = 100000;
constexpr int kScaleIntervalMs = 1000;
// CPU and fire counts are taken over a 2 s window, after a 500 ms settling delay in each scale
// run.
constexpr int kCpuWindowMs = 2000;

int precisionInterval(int i)
{
    // Spreads intervals evenly from 10 to 100 ms by integer division: i = 0 gives 10, i = 100
    // gives 10 + 9000 / 199 = 55, i = 199 gives 100.
    return 10 + i * 90 / (kPrecisionTimers - 1);
}

std::int64_t threadCpuNs(clockid_t cid)
{
    timespec ts{};
    clock_gettime(cid, &ts);
    // Converts the thread CPU clock's timespec to nanoseconds, in 64 bits so that seconds times
    // 1e9 cannot overflow.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

clockid_t currentThreadCpuClock()
{
    clockid_t cid{};
    // Returns the CPU clock of the calling thread, so it must run on the thread to be measured;
    // other threads can then read that clock by id.
    pthread_getcpuclockid(pthread_self(), &cid);
    return cid;
}

// v is taken by value so the sort leaves the caller's vector unchanged.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Nearest rank with rounding: index = round(p * (n - 1)); with n = 200, p = 0.99 gives 197 and
    // p = 0.5 gives 100.
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

struct Precision {
    // err is the absolute distance from the due time, used for the row time; the late fields are
    // signed, negative when a timer fires early.
    double errP50Us = 0, errP99Us = 0; // |lateness|
    // earliestUs is the smallest lateness, the most negative value when any timer fired early.
    double lateP50Us = 0, lateP99Us = 0, earliestUs = 0;
    int early = 0;
};

Precision summariseRound(const Clock::time_point* requested, const Clock::time_point* fired, size_t n)
{
    std::vector<double> late, err;
    Precision p;
    for (size_t i = 0; i < n; ++i) {
        // Lateness is fired minus requested in microseconds; the requested time is taken just
        // before the timer is started.
        const double us = std::chrono::duration<double, std::micro>(fired[i] - requested[i]).count();
        late.push_back(us);
        err.push_back(us < 0 ? -us : us);
        if (us < 0)
            ++p.early;
    }
    p.errP50Us = percentile(err, 0.5);
    p.errP99Us = percentile(err, 0.99);
    p.lateP50Us = percentile(late, 0.5);
    p.lateP99Us = percentile(late, 0.99);
    // min_element dereferences the first element, so n must be at least one; summarise always
    // passes 200.
    p.earliestUs = *std::min_element(late.begin(), late.end());
    return p;
}

// Each figure is the median over the rounds of that round's figure: on a
// shared machine one stall of the scheduler delays a whole run of timers and
// would otherwise decide the p99 by itself. early counts over all rounds.
Precision summarise(const std::vector<Clock::time_point>& requested, const std::vector<Clock::time_point>& fired)
{
    std::vector<Precision> rounds;
    // Splits the samples into blocks of kPrecisionTimers; a trailing incomplete block is left out,
    // and 1,400 samples give 7 rounds.
    for (size_t at = 0; at + kPrecisionTimers <= requested.size(); at += kPrecisionTimers)
        rounds.push_back(summariseRound(&requested[at], &fired[at], kPrecisionTimers));
    // The lambda takes a pointer to a Precision member, so one helper takes the median of any
    // per-round figure; with 7 rounds it is index round(0.5 * 6) = 3, the fourth smallest.
    auto median = [&rounds](double Precision::*field) {
        std::vector<double> v;
        for (const Precision& r : rounds)
            v.push_back(r.*field);
        return percentile(v, 0.5);
    };
    Precision p;
    p.errP50Us = median(&Precision::errP50Us);
    p.errP99Us = median(&Precision::errP99Us);
    p.lateP50Us = median(&Precision::lateP50Us);
    p.lateP99Us = median(&Precision::lateP99Us);
    p.earliestUs = median(&Precision::earliestUs);
    for (const Precision& r : rounds)
        p.early += r.early;
    return p;
}

struct Scale {
    double startS = 0, stopS = 0, cpuPerS = 0;
    double firesPerS = 0;
    // -1 means not measured; reportScale adds the timer-thread counter only when this is zero or
    // more.
    double timerThreadCpuPerS = -1; // of cpuPerS, the share of our timer thread
};

// --- ours ----------------------------------------------------------------

// Hosts the precision timers on a VLThread; each expiry reaches timerMsg
// there, as it would reach any user object.
class PrecisionHost : public VLMsgObj {
public:
    using VLMsgObj::postMsg;
    // Both vectors are sized up front, so timerMsg can write by index without growing them.
    std::vector<Clock::time_point> requested = std::vector<Clock::time_point>(kPrecisionTimers);
    std::vector<Clock::time_point> fired = std::vector<Clock::time_point>(kPrecisionTimers);
    // Fulfilled once, by the 200th expiry, to wake the thread waiting in precisionVL.
    std::promise<void> done;

protected:
    // Runs on the host's VLThread when the posted message arrives, so every timer is created and
    // started on that thread.
    void handMsg(const VLMsgPtr&, const VLMsgObj*) override
    {
        for (int i = 0; i < kPrecisionTimers; ++i) {
            auto t = std::make_unique<VLTimer>();
            t->setSingleShot(true);
            // Timer ids map back to positions, since timerMsg receives only the id.
            m_index[t->getTimerID()] = i;
            requested[static_cast<size_t>(i)] = Clock::now() + std::chrono::milliseconds(precisionInterval(i));
            t->start(precisionInterval(i), this, nullptr);
            // The timers are kept until the host is destroyed, so none is destroyed while pending.
            m_timers.push_back(std::move(t));
        }
    }
    void timerMsg(int timerId) override
    {
        // Look up the sample slot for this id and stamp it with the current time.
        fired[static_cast<size_t>(m_index[timerId])] = Clock::now();
        // The == test means set_value runs exactly once, on the 200th expiry.
        if (++m_fired == kPrecisionTimers)
            done.set_value();
    }

private:
    std::unordered_map<int, int> m_index;
    std::vector<std::unique_ptr<VLTimer>> m_timers;
    int m_fired = 0;
};

const Precision& precisionVL()
{
    // Static, so the seven rounds run once and the P50 and P99 rows share the result.
    static const Precision p = [] {
        std::vector<Clock::time_point> requested, fired;
        for (int round = 0; round < kPrecisionRounds; ++round) {
            // A new thread and host each round, so no timer or count carries over into the next
            // round.
            VLThread* t = VLThread::createThread<PrecisionHost>("bench timers");
            auto* host = static_cast<PrecisionHost*>(t->getThreadObj());
            auto done = host->done.get_future();
            // Message 1 triggers handMsg on the host thread, which starts all 200 timers.
            host->postMsg(new VLMsg(1), nullptr);
            // Returning from the wait happens after set_value, so every fired stamp written before
            // it is visible when the vectors are copied below.
            done.wait();
            requested.insert(requested.end(), host->requested.begin(), host->requested.end());
            fired.insert(fired.end(), host->fired.begin(), host->fired.end());
            // The thread is stopped, joined and deleted before the next round starts.
            t->stop(0, false);
            t->wait(10000);
            delete t;
        }
        return summarise(requested, fired);
    }();
    return p;
}

// The same with plain callbacks, timed on the timer thread itself: the share
// of the error that is not the hop to the owner thread.
std::vector<Clock::time_point> g_plainFired;
// Decremented only after the timestamp is stored; with the default sequentially consistent
// ordering, a zero read by the waiting thread means every stamp is visible.
std::atomic<int> g_plainLeft{0};
// The value passed as the fifth argument of StartVLTimer comes back here as index and picks the
// sample slot.
void plainFire(int, int index, int)
{
    g_plainFired[static_cast<size_t>(index)] = Clock::now();
    g_plainLeft.fetch_sub(1);
}

const Precision& precisionPlainVL()
{
    static const Precision p = [] {
        std::vector<Clock::time_point> requested, fired;
        for (int round = 0; round < kPrecisionRounds; ++round) {
            // Both globals are reset each round before any timer starts, as plainFire writes into
            // them from the timer thread.
            g_plainFired.assign(kPrecisionTimers, Clock::time_point());
            g_plainLeft = kPrecisionTimers;
            std::vector<Clock::time_point> req(kPrecisionTimers);
            for (int i = 0; i < kPrecisionTimers; ++i) {
                req[static_cast<size_t>(i)] = Clock::now() + std::chrono::milliseconds(precisionInterval(i));
                StartVLTimer(MakeTimerID(), precisionInterval(i), true, plainFire, i, 0);
            }
            // The 5 ms polling does not affect the figures, since the stamps are taken inside the
            // callback.
            while (g_plainLeft.load() > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            requested.insert(requested.end(), req.begin(), req.end());
            fired.insert(fired.end(), g_plainFired.begin(), g_plainFired.end());
        }
        return summarise(requested, fired);
    }();
    return p;
}

std::atomic<long> g_fires{0};
void countFire(int, int, int)
{
    // Relaxed, since only the total count is read, not any other data.
    g_fires.fetch_add(1, std::memory_order_relaxed);
}

// Plain callbacks: all the work is on the timer thread.
const Scale& scaleVL()
{
    static const Scale s = [] {
        Scale r;
        // Ids are made before t0, so the start figure covers only the StartVLTimer calls.
        std::vector<int> ids(kScaleTimers);
        for (int& id : ids)
            id = MakeTimerID();
        auto t0 = Clock::now();
        for (int id : ids)
            StartVLTimer(id, kScaleIntervalMs, false, countFire, 0, 0);
        r.startS = std::chrono::duration<double>(Clock::now() - t0).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Only the timer thread's CPU is read, as plain callbacks run there.
        const std::int64_t cpu0 = timerthread::cpuTimeNs();
        const long f0 = g_fires.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(kCpuWindowMs));
        const std::int64_t cpu1 = timerthread::cpuTimeNs();
        const long f1 = g_fires.load();
        // Nanoseconds over the window become CPU seconds per wall second, e.g. 0.1e9 ns over 2 s
        // gives 0.05.
        r.cpuPerS = static_cast<double>(cpu1 - cpu0) / 1e9 / (kCpuWindowMs / 1000.0);
        r.firesPerS = static_cast<double>(f1 - f0) / (kCpuWindowMs / 1000.0);
        t0 = Clock::now();
        for (int id : ids)
            StopVLTimer(id);
        // The stop figure covers stopping all 100,000 timers.
        r.stopS = std::chrono::duration<double>(Clock::now() - t0).count();
        return r;
    }();
    return s;
}

// VLTimer objects on one VLThread: the timer thread queues, the owner thread
// runs the handlers; both threads' CPU counts.
class ScaleHost : public VLMsgObj {
public:
    using VLMsgObj::postMsg;
    std::atomic<long> fires{0};
    // Filled in on the owner thread at start, so the bench thread can later read that thread's CPU
    // clock.
    clockid_t cpuClock{};
    double startS = 0, stopS = 0;
    // started and stopped each hand one phase back to the bench thread, which waits on them.
    std::promise<void> started, stopped;

protected:
    void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override
    {
        // Message 1 starts the timers; any other message id stops them.
        if (msg->msgID == 1) {
            cpuClock = currentThreadCpuClock();
            // The timers are built before t0, so construction is not part of the start time.
            for (int i = 0; i < kScaleTimers; ++i)
                m_timers.push_back(std::make_unique<VLTimer>());
            auto t0 = Clock::now();
            for (auto& t : m_timers)
                t->start(kScaleIntervalMs, this, nullptr);
            startS = std::chrono::duration<double>(Clock::now() - t0).count();
            started.set_value();
        } else {
            auto t0 = Clock::now();
            for (auto& t : m_timers)
                t->stop();
            stopS = std::chrono::duration<double>(Clock::now() - t0).count();
            // The timers are destroyed only after every one is stopped.
            m_timers.clear();
            stopped.set_value();
        }
    }
    // Atomic because the bench thread reads the count while this thread adds to it.
    void timerMsg(int) override { fires.fetch_add(1, std::memory_order_relaxed); }

private:
    std::vector<std::unique_ptr<VLTimer>> m_timers;
};

const Scale& scaleObjVL()
{
    static const Scale s = [] {
        Scale r;
        VLThread* t = VLThread::createThread<ScaleHost>("bench timers");
        auto* host = static_cast<ScaleHost*>(t->getThreadObj());
        host->postMsg(new VLMsg(1), nullptr);
        // After this wait, the start time and the owner thread's CPU clock stored by handMsg are
        // visible here.
        host->started.get_future().wait();
        r.startS = host->startS;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::int64_t timer0 = timerthread::cpuTimeNs();
        const std::int64_t owner0 = threadCpuNs(host->cpuClock);
        const long f0 = host->fires.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(kCpuWindowMs));
        const std::int64_t timer1 = timerthread::cpuTimeNs();
        const std::int64_t owner1 = threadCpuNs(host->cpuClock);
        const long f1 = host->fires.load();
        // The CPU figure sums the timer thread and the owner thread, so it covers both queuing and
        // handling.
        r.cpuPerS = static_cast<double>(timer1 - timer0 + owner1 - owner0) / 1e9 / (kCpuWindowMs / 1000.0);
        r.timerThreadCpuPerS = static_cast<double>(timer1 - timer0) / 1e9 / (kCpuWindowMs / 1000.0);
        r.firesPerS = static_cast<double>(f1 - f0) / (kCpuWindowMs / 1000.0);
        host->postMsg(new VLMsg(2), nullptr);
        // The stop time is read only after the owner thread has stopped and destroyed every timer.
        host->stopped.get_future().wait();
        r.stopS = host->stopS;
        t->stop(0, false);
        t->wait(10000);
        delete t;
        return r;
    }();
    return s;
}

// --- Qt ------------------------------------------------------------------

#if defined(VLB_HAVE_QT)
// Runs fn on the thread of obj and waits for it.
template <class F>
void onThread(QObject* obj, F fn)
{
    // BlockingQueuedConnection runs fn on obj's thread and blocks the caller until it returns, so
    // this must not be called from obj's own thread.
    QMetaObject::invokeMethod(obj, fn, Qt::BlockingQueuedConnection);
}

void precisionQtRound(Qt::TimerType type, std::vector<Clock::time_point>& requestedAll,
                       std::vector<Clock::time_point>& firedAll)
{
    QThread thread;
    thread.start();
    // The holder has no parent and is moved to the worker thread, so the timers created later as
    // its children live there too.
    auto* holder = new QObject;
    holder->moveToThread(&thread);
    std::vector<Clock::time_point> requested(kPrecisionTimers), fired(kPrecisionTimers);
    std::promise<void> done;
    int count = 0;
    // A queued call that returns at once; capturing locals by reference is fine because done.wait
    // below keeps this frame alive until all timers have fired.
    QMetaObject::invokeMethod(holder, [&] {
        for (int i = 0; i < kPrecisionTimers; ++i) {
            auto* t = new QTimer(holder);
            t->setTimerType(type);
            t->setSingleShot(true);
            t->setInterval(precisionInterval(i));
            QObject::connect(t, &QTimer::timeout, [&, i] {
                fired[static_cast<size_t>(i)] = Clock::now();
                // count needs no atomic, since it is touched only on the worker thread; the 200th
                // timeout fulfils done once.
                if (++count == kPrecisionTimers)
                    done.set_value();
            });
            requested[static_cast<size_t>(i)] = Clock::now() + std::chrono::milliseconds(precisionInterval(i));
            t->start();
        }
    });
    done.get_future().wait();
    // The holder, and with it its child timers, is deleted on its own thread, before that thread's
    // event loop is stopped.
    onThread(holder, [holder] { delete holder; });
    thread.quit();
    // Joined before QThread's destructor runs at the end of the scope.
    thread.wait();
    requestedAll.insert(requestedAll.end(), requested.begin(), requested.end());
    firedAll.insert(firedAll.end(), fired.begin(), fired.end());
}

Precision precisionQtRun(Qt::TimerType type)
{
    std::vector<Clock::time_point> requested, fired;
    for (int round = 0; round < kPrecisionRounds; ++round)
        precisionQtRound(type, requested, fired);
    return summarise(requested, fired);
}

const Precision& precisionQt()
{
    static const Precision p = precisionQtRun(Qt::CoarseTimer); // QTimer's default
    return p;
}

const Precision& precisionQtPrecise()
{
    // PreciseTimer asks Qt for millisecond accuracy, whereas the default coarse type may move
    // timeouts slightly to batch wakeups; both are measured.
    static const Precision p = precisionQtRun(Qt::PreciseTimer);
    return p;
}

const Scale& scaleQt()
{
    // Everything runs on one Qt thread, so a single CPU clock covers both timer dispatch and the
    // handlers.
    static const Scale s = [] {
        Scale r;
        QThread thread;
        thread.start();
        auto* holder = new QObject;
        holder->moveToThread(&thread);
        std::vector<QTimer*> timers;
        std::atomic<long> fires{0};
        clockid_t cid{};
        // onThread blocks until the lambda returns, so cid and startS are set before the bench
        // thread reads them.
        onThread(holder, [&] {
            cid = currentThreadCpuClock();
            for (int i = 0; i < kScaleTimers; ++i) {
                auto* t = new QTimer(holder);
                // Each handler captures fires by reference; it stays valid because every timer is
                // deleted before this lambda returns.
                QObject::connect(t, &QTimer::timeout, [&fires] { fires.fetch_add(1, std::memory_order_relaxed); });
                timers.push_back(t);
            }
            auto t0 = Clock::now();
            for (QTimer* t : timers)
                t->start(kScaleIntervalMs);
            r.startS = std::chrono::duration<double>(Clock::now() - t0).count();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::int64_t cpu0 = threadCpuNs(cid);
        const long f0 = fires.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(kCpuWindowMs));
        const std::int64_t cpu1 = threadCpuNs(cid);
        const long f1 = fires.load();
        r.cpuPerS = static_cast<double>(cpu1 - cpu0) / 1e9 / (kCpuWindowMs / 1000.0);
        r.firesPerS = static_cast<double>(f1 - f0) / (kCpuWindowMs / 1000.0);
        onThread(holder, [&] {
            auto t0 = Clock::now();
            for (QTimer* t : timers)
                t->stop();
            r.stopS = std::chrono::duration<double>(Clock::now() - t0).count();
            // Deleting the holder on its own thread also deletes all 100,000 child timers.
            delete holder;
        });
        thread.quit();
        thread.wait();
        return r;
    }();
    return s;
}
#endif

// --- rows ----------------------------------------------------------------

void reportPrecision(benchmark::State& state, const Precision& (*get)(), bool p99)
{
    // One iteration, per VLB_ROW; get() measures only on the first call for each peer, and the
    // manual time set here, not the measuring, is what the row shows.
    for (auto _ : state) {
        const Precision& p = get();
        // Manual time is in seconds, so microseconds are divided by 1e6; with the row unit in
        // microseconds the figure shows as measured.
        state.SetIterationTime((p99 ? p.errP99Us : p.errP50Us) / 1e6);
        state.counters["late_p50_us"] = p.lateP50Us;
        state.counters["late_p99_us"] = p.lateP99Us;
        state.counters["earliest_us"] = p.earliestUs;
        state.counters["early"] = p.early;
    }
}

enum class ScaleFigure { Cpu, Start, Stop };

void reportScale(benchmark::State& state, const Scale& (*get)(), ScaleFigure what)
{
    for (auto _ : state) {
        const Scale& s = get();
        // Chooses one figure as the row time: CPU seconds per second, or the start or stop time in
        // seconds, e.g. 0.05 s/s shows as 50,000 µs.
        state.SetIterationTime(what == ScaleFigure::Cpu ? s.cpuPerS : what == ScaleFigure::Start ? s.startS : s.stopS);
        state.counters["cpu_s_per_s"] = s.cpuPerS;
        state.counters["fires_per_s"] = s.firesPerS;
        if (s.timerThreadCpuPerS >= 0)
            state.counters["timer_thread_cpu_s_per_s"] = s.timerThreadCpuPerS;
    }
}

// Defines a benchmark function that forwards its arguments to fn and registers it for one
// iteration with manual time in microseconds.
#define VLB_ROW(name, fn, ...)                                                                   \
    void name(benchmark::State& state) { fn(state, __VA_ARGS__); }                              \
    BENCHMARK(name)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond)

VLB_ROW(TimerErrorP50_VL, reportPrecision, precisionVL, false);
VLB_ROW(TimerErrorP99_VL, reportPrecision, precisionVL, true);
VLB_ROW(TimerCallbackErrorP50_VL, reportPrecision, precisionPlainVL, false);
VLB_ROW(TimerCallbackErrorP99_VL, reportPrecision, precisionPlainVL, true);
// The three scaleVL rows share one measurement, since scaleVL keeps its result in a static.
VLB_ROW(TimerCpuPerSec100k_VL, reportScale, scaleVL, ScaleFigure::Cpu);
VLB_ROW(TimerStart100k_VL, reportScale, scaleVL, ScaleFigure::Start);
VLB_ROW(TimerStop100k_VL, reportScale, scaleVL, ScaleFigure::Stop);
VLB_ROW(TimerObjCpuPerSec100k_VL, reportScale, scaleObjVL, ScaleFigure::Cpu);
VLB_ROW(TimerObjStart100k_VL, reportScale, scaleObjVL, ScaleFigure::Start);
VLB_ROW(TimerObjStop100k_VL, reportScale, scaleObjVL, ScaleFigure::Stop);

#if defined(VLB_HAVE_QT)
VLB_ROW(TimerErrorP50_Qt, reportPrecision, precisionQt, false);
VLB_ROW(TimerErrorP99_Qt, reportPrecision, precisionQt, true);
VLB_ROW(TimerErrorP50_QtPrecise, reportPrecision, precisionQtPrecise, false);
VLB_ROW(TimerErrorP99_QtPrecise, reportPrecision, precisionQtPrecise, true);
VLB_ROW(TimerCpuPerSec100k_Qt, reportScale, scaleQt, ScaleFigure::Cpu);
VLB_ROW(TimerStart100k_Qt, reportScale, scaleQt, ScaleFigure::Start);
VLB_ROW(TimerStop100k_Qt, reportScale, scaleQt, ScaleFigure::Stop);
// QTimer runs its handlers on its own thread too: the same figures stand
// against our VLTimer objects.
VLB_ROW(TimerObjCpuPerSec100k_Qt, reportScale, scaleQt, ScaleFigure::Cpu);
VLB_ROW(TimerObjStart100k_Qt, reportScale, scaleQt, ScaleFigure::Start);
VLB_ROW(TimerObjStop100k_Qt, reportScale, scaleQt, ScaleFigure::Stop);
#endif

} // namespace

VLB_MAIN_WITH_LIBRARY()
