#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "MsgTestUtil.h"
#include "VLTestSupport.h"
#include "msg/VLTimerThread_p.h"
#include "msg/VLTimer_p.h"

using namespace msgtest;
using Clock = std::chrono::steady_clock;

namespace {

long long msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// What the plain callbacks saw, from the timer thread.
struct Firing {
    int id;
    int param1;
    int param2;
    int threadId;
    Clock::time_point at;
};

std::mutex g_firedMutex;
std::vector<Firing> g_fired;

void recordFiring(int id, int param1, int param2)
{
    std::lock_guard<std::mutex> lock(g_firedMutex);
    g_fired.push_back(Firing{id, param1, param2, GetNactiveCurrentThreadID(), Clock::now()});
}

std::vector<Firing> firingsOf(int id)
{
    std::lock_guard<std::mutex> lock(g_firedMutex);
    std::vector<Firing> out;
    for (const Firing& f : g_fired)
        if (f.id == id)
            out.push_back(f);
    return out;
}

size_t countOf(int id)
{
    return firingsOf(id).size();
}

class TimerTest : public StartedLibrary {
protected:
    void SetUp() override
    {
        StartedLibrary::SetUp();
        std::lock_guard<std::mutex> lock(g_firedMutex);
        g_fired.clear();
    }
};

// A handler object: counts timer-form calls and plain timerMsg calls.
class Ticker : public Endpoint {
public:
    void onTick()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ticks.push_back(Clock::now());
        threads.push_back(GetNactiveCurrentThreadID());
        if (onTickHook)
            onTickHook();
    }
    size_t tickCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ticks.size();
    }
    std::mutex mutex;
    std::vector<Clock::time_point> ticks;
    std::vector<int> threads;
    std::vector<int> timerMsgIds;
    std::function<void()> onTickHook;

protected:
    void timerMsg(int timerId) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        timerMsgIds.push_back(timerId);
    }
};

} // namespace

TEST_F(TimerTest, IdsCountUpFromTheLastOneAndAreNeverZero)
{
    const int a = MakeTimerID();
    const int b = MakeTimerID();
    EXPECT_NE(a, 0);
    EXPECT_EQ(b, a + 1);
}

TEST_F(TimerTest, RefusedRegistrationsLeaveNothingRegistered)
{
    const int id = MakeTimerID();
    struct Case {
        const char* what;
        int id;
        int interval;
        VLTimerCallback callback;
    };
    const Case cases[] = {
        {"id 0", 0, 100, recordFiring},
        {"interval 0", id, 0, recordFiring},
        {"negative interval", id, -5, recordFiring},
        {"null callback", id, 100, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(StartVLTimer(c.id, c.interval, true, c.callback, 0, 0)) << c.what;
        EXPECT_FALSE(timerthread::isRegistered(c.id)) << c.what;
    }

    // Stopping an id that is not registered leaves the others alone.
    const int other = MakeTimerID();
    ASSERT_TRUE(StartVLTimer(other, 60000, true, recordFiring, 0, 0));
    StopVLTimer(id);
    StopVLTimer(0);
    EXPECT_TRUE(timerthread::isRegistered(other));
    StopVLTimer(other);
    EXPECT_FALSE(timerthread::isRegistered(other));

    UninitVLCommon();
    EXPECT_FALSE(StartVLTimer(id, 100, true, recordFiring, 0, 0)) << "library stopped";
    EXPECT_FALSE(timerthread::isRegistered(id));
    InitVLCommon();
}

TEST_F(TimerTest, SingleShotFiresOnceOnTheTimerThreadAndUnregisters)
{
    const int id = MakeTimerID();
    const auto start = Clock::now();
    ASSERT_TRUE(StartVLTimer(id, 100, true, recordFiring, 7, -8));
    EXPECT_TRUE(timerthread::isRegistered(id));
    ASSERT_TRUE(vltest::waitUntil([&] { return countOf(id) == 1; }));
    const Firing f = firingsOf(id).at(0);
    // The clock counts whole milliseconds, so the timer may end up to one
    // millisecond short of the interval.
    EXPECT_GE(msBetween(start, f.at), 98);
    EXPECT_EQ(f.param1, 7);
    EXPECT_EQ(f.param2, -8);
    EXPECT_EQ(f.threadId, timerthread::threadId());
    EXPECT_NE(f.threadId, GetNactiveCurrentThreadID());
    EXPECT_FALSE(timerthread::isRegistered(id));
    mSleep(300);
    EXPECT_EQ(countOf(id), 1u);
}

TEST_F(TimerTest, RestartingAnIdReplacesItsEntryAndInterval)
{
    const int id = MakeTimerID();
    ASSERT_TRUE(StartVLTimer(id, 5000, false, recordFiring, 1, 1));
    mSleep(100);
    const auto restart = Clock::now();
    ASSERT_TRUE(StartVLTimer(id, 300, true, recordFiring, 2, 2));
    ASSERT_TRUE(vltest::waitUntil([&] { return countOf(id) == 1; }));
    const Firing f = firingsOf(id).at(0);
    EXPECT_EQ(f.param1, 2);
    EXPECT_GE(msBetween(restart, f.at), 298);
    EXPECT_FALSE(timerthread::isRegistered(id)) << "the periodic entry is gone";
    mSleep(300);
    EXPECT_EQ(countOf(id), 1u);
}

TEST_F(TimerTest, ANewEarliestTimerWakesTheWaitingThread)
{
    // The thread waits either for a far timer or, with none, its idle minute.
    for (bool idle : {true, false}) {
        SCOPED_TRACE(idle ? "idle" : "waiting for a 30 s timer");
        const int slow = MakeTimerID();
        const int fast = MakeTimerID();
        if (!idle) {
            ASSERT_TRUE(StartVLTimer(slow, 30000, true, recordFiring, 0, 0));
        }
        mSleep(100);
        const auto start = Clock::now();
        ASSERT_TRUE(StartVLTimer(fast, 50, true, recordFiring, 0, 0));
        ASSERT_TRUE(vltest::waitUntil([&] { return countOf(fast) == 1; }, 20000));
        EXPECT_LT(msBetween(start, firingsOf(fast).at(0).at), 10000);
        EXPECT_EQ(countOf(slow), 0u);
        StopVLTimer(slow);
    }
}

namespace {

// Many timers registered from inside one callback, which then sleeps until
// all of them are overdue: the next pass fires them all.
namespace onepass {
std::mutex mutex;
std::vector<std::pair<int, std::int64_t>> fired; // id, due right after its call
std::map<int, std::int64_t> dueAtStart;
std::map<int, int> periodicInterval;
std::vector<int> all;
int killer = 0;
int victim = 0;

void onFire(int id, int, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    fired.emplace_back(id, timerthread::dueOf(id));
    if (id == killer)
        StopVLTimer(victim);
}

void setUp(int, int, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::mt19937 rng(20261212);
    std::vector<std::pair<int, bool>> timers; // id, periodic
    for (int i = 0; i < 1000; ++i)
        timers.emplace_back(MakeTimerID(), false);
    for (int i = 0; i < 20; ++i)
        timers.emplace_back(MakeTimerID(), true);
    std::shuffle(timers.begin(), timers.end(), rng);
    for (const auto& t : timers) {
        const int interval = 1 + static_cast<int>(rng() % 20);
        StartVLTimer(t.first, interval, !t.second, onFire, 0, 0);
        dueAtStart[t.first] = timerthread::dueOf(t.first);
        if (t.second)
            periodicInterval[t.first] = interval;
        all.push_back(t.first);
    }
    // The first single shot to fire stops the last one.
    std::vector<int> singles;
    for (const auto& t : timers)
        if (!t.second)
            singles.push_back(t.first);
    auto byDue = [](int a, int b) { return std::make_pair(dueAtStart[a], a) < std::make_pair(dueAtStart[b], b); };
    killer = *std::min_element(singles.begin(), singles.end(), byDue);
    victim = *std::max_element(singles.begin(), singles.end(), byDue);
    mSleep(60);
}
} // namespace onepass

} // namespace

TEST_F(TimerTest, TimersDueInOnePassFireInDueThenIdOrderOncePerPass)
{
    using namespace onepass;
    ASSERT_TRUE(StartVLTimer(MakeTimerID(), 1, true, setUp, 0, 0));
    const size_t firstPass = 1000 - 1 + 20;
    ASSERT_TRUE(vltest::waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return fired.size() >= firstPass;
    }));
    // Not under our mutex: a periodic callback may be waiting for it.
    for (const auto& p : periodicInterval)
        StopVLTimer(p.first);
    EXPECT_FALSE(timerthread::isRegistered(victim));
    std::lock_guard<std::mutex> lock(mutex);

    std::vector<int> expected;
    for (int id : all)
        if (id != victim)
            expected.push_back(id);
    std::sort(expected.begin(), expected.end(), [](int a, int b) {
        return std::make_pair(dueAtStart[a], a) < std::make_pair(dueAtStart[b], b);
    });
    std::vector<int> got;
    std::set<std::int64_t> passNow;
    for (size_t i = 0; i < firstPass; ++i) {
        got.push_back(fired[i].first);
        auto p = periodicInterval.find(fired[i].first);
        if (p != periodicInterval.end())
            passNow.insert(fired[i].second - p->second); // next due counts from the pass
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(passNow.size(), 1u) << "one clock reading per pass";
    EXPECT_GE(*passNow.begin(), std::max_element(dueAtStart.begin(), dueAtStart.end(), [](auto& a, auto& b) {
                                    return a.second < b.second;
                                })->second);
}

TEST_F(TimerTest, ManyRestartsAndStopsLeaveTheRightTimersFiring)
{
    // Every restart leaves the old due time behind; tens of thousands of them
    // must neither fire nor disturb the timers that are still live.
    // The started library keeps timers of its own (the CPU-usage sampler).
    const size_t libraryTimers = timerthread::count();
    const int restarted = MakeTimerID();
    std::vector<int> kept, stopped;
    for (int i = 0; i < 50; ++i) {
        kept.push_back(MakeTimerID());
        stopped.push_back(MakeTimerID());
    }
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(StartVLTimer(restarted, 60000 - round, true, recordFiring, round, 0));
            ASSERT_TRUE(StartVLTimer(stopped[static_cast<size_t>(i)], 30000 + round, true, recordFiring, 0, 0));
        }
    }
    for (int id : stopped)
        StopVLTimer(id);
    for (int id : kept)
        ASSERT_TRUE(StartVLTimer(id, 50, true, recordFiring, 0, 0));
    ASSERT_TRUE(StartVLTimer(restarted, 50, true, recordFiring, -1, 0));
    EXPECT_EQ(timerthread::count(), libraryTimers + kept.size() + 1);

    ASSERT_TRUE(
        vltest::waitUntil([&] { return countOf(restarted) == 1 && timerthread::count() == libraryTimers; }));
    EXPECT_EQ(firingsOf(restarted).at(0).param1, -1);
    for (int id : kept)
        EXPECT_EQ(countOf(id), 1u);
    for (int id : stopped)
        EXPECT_EQ(countOf(id), 0u);
}

namespace {
std::atomic<int> g_phase{0};
std::atomic<int> g_slowCalls{0};
void slowCallback(int, int, int)
{
    ++g_slowCalls;
    g_phase = 1;
    mSleep(300);
    g_phase = 2;
}

std::atomic<int> g_rearms{0};
void rearmThrice(int id, int, int)
{
    if (++g_rearms < 3)
        StartVLTimer(id, 10, true, rearmThrice, 0, 0);
}
} // namespace

TEST_F(TimerTest, StopFromAnotherThreadWaitsForTheRunningCallback)
{
    const int id = MakeTimerID();
    ASSERT_TRUE(StartVLTimer(id, 10, false, slowCallback, 0, 0));
    ASSERT_TRUE(vltest::waitUntil([] { return g_phase.load() == 1; }));
    StopVLTimer(id);
    EXPECT_EQ(g_phase.load(), 2);
    const int calls = g_slowCalls.load();
    mSleep(100);
    EXPECT_EQ(g_slowCalls.load(), calls);
}

TEST_F(TimerTest, ACallbackMayRegisterItsOwnIdAgain)
{
    const int id = MakeTimerID();
    ASSERT_TRUE(StartVLTimer(id, 10, true, rearmThrice, 0, 0));
    ASSERT_TRUE(vltest::waitUntil([] { return g_rearms.load() == 3; }));
    mSleep(100);
    EXPECT_EQ(g_rearms.load(), 3);
    EXPECT_FALSE(timerthread::isRegistered(id));
}

TEST_F(TimerTest, InitUninitInitRestartsTheThreadAndDropsOldTimers)
{
    ASSERT_TRUE(vltest::waitUntil([] { return timerthread::threadId() != 0; }));
    const int tid = timerthread::threadId();
    EXPECT_EQ(vltest::threadName(tid), "VLTimerThread");

    const int old = MakeTimerID();
    ASSERT_TRUE(StartVLTimer(old, 50, false, recordFiring, 0, 0));
    UninitVLCommon();
    EXPECT_EQ(timerthread::threadId(), 0) << "joined";
    EXPECT_EQ(timerthread::count(), 0u);
    const size_t firedBefore = countOf(old);
    mSleep(150);
    EXPECT_EQ(countOf(old), firedBefore);

    InitVLCommon();
    EXPECT_FALSE(timerthread::isRegistered(old));
    const int fresh = MakeTimerID();
    ASSERT_TRUE(StartVLTimer(fresh, 20, true, recordFiring, 0, 0));
    ASSERT_TRUE(vltest::waitUntil([&] { return countOf(fresh) == 1; }));
    EXPECT_EQ(firingsOf(fresh).at(0).threadId, timerthread::threadId());
    EXPECT_EQ(countOf(old), firedBefore);
}

TEST_F(TimerTest, VLTimerRunsItsHandlerOnTheOwnerThread)
{
    Ticker obj;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    VLTimer timer;
    EXPECT_STREQ(timer.getObjName(), "VLTimer");
    EXPECT_FALSE(timer.isActive());
    timer.start(30, &obj, &onTick);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 30);
    EXPECT_EQ(timer.handerObj(), &obj);
    EXPECT_EQ(timer.handerFunc(), &onTick);
    ASSERT_TRUE(pumpUntil([&] { return obj.tickCount() >= 3; }));
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    for (int t : obj.threads)
        EXPECT_EQ(t, GetNactiveCurrentThreadID());
    EXPECT_TRUE(obj.timerMsgIds.empty());

    // Without a handler function the object's timerMsg gets the timer's id.
    VLTimer plain("plain");
    EXPECT_STREQ(plain.getObjName(), "plain");
    EXPECT_NE(plain.getTimerID(), timer.getTimerID());
    plain.start(20, &obj, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !obj.timerMsgIds.empty(); }));
    EXPECT_EQ(obj.timerMsgIds.front(), plain.getTimerID());
}

TEST_F(TimerTest, SingleShotVLTimerFiresOnceAndCanBeStartedAgain)
{
    Ticker obj;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    VLTimer timer;
    timer.setSingleShot(true);
    timer.start(40, &obj, &onTick);
    ASSERT_TRUE(pumpUntil([&] { return obj.tickCount() == 1; }));
    EXPECT_FALSE(timer.isActive());
    pumpFor(200);
    EXPECT_EQ(obj.tickCount(), 1u);
    timer.start();
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(pumpUntil([&] { return obj.tickCount() == 2; }));
    EXPECT_FALSE(timerthread::isRegistered(timer.getTimerID()));
}

TEST_F(TimerTest, BlockedOwnerGetsOneCallWhenItResumesNotABacklog)
{
    Worker w("timer owner");
    Ticker* obj = nullptr;
    VLTimer* timer = nullptr;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    w.run([&] {
        obj = new Ticker;
        timer = new VLTimer;
        timer->start(100, obj, &onTick);
    });
    ASSERT_TRUE(vltest::waitUntil([&] { return obj->tickCount() >= 1; }));
    Clock::time_point blockStart, blockEnd;
    w.run([&] {
        blockStart = Clock::now();
        mSleep(1000);
        blockEnd = Clock::now();
    });
    mSleep(500);
    std::vector<Clock::time_point> ticks;
    w.run([&] {
        delete timer;
        ticks = obj->ticks;
        delete obj;
    });
    int during = 0;
    std::vector<Clock::time_point> after;
    for (auto t : ticks) {
        if (t >= blockStart && t < blockEnd)
            ++during;
        if (t >= blockEnd)
            after.push_back(t);
    }
    EXPECT_EQ(during, 0);
    ASSERT_FALSE(after.empty()) << "the expiry queued during the block runs";
    // Later expiries need the timer thread to fire again, at least 100 ms on;
    // a backlog of the ten missed ones would come in a burst.
    int burst = 0;
    for (auto t : after)
        if (t - after.front() < std::chrono::milliseconds(50))
            ++burst;
    EXPECT_LE(burst, 2);
}

TEST_F(TimerTest, StopOrDestructionDropsAnAlreadyQueuedExpiry)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        Ticker obj;
        VLMsgHander<Ticker> onTick(&Ticker::onTick);
        auto timer = std::make_unique<VLTimer>();
        timer->start(20, &obj, &onTick);
        // Not pumping: the expiry stays in the main-thread queue.
        ASSERT_TRUE(vltest::waitUntil([&] { return timerdetail::isPending(timer.get()); }));
        if (destroy)
            timer.reset();
        else
            timer->stop();
        pumpFor(300);
        EXPECT_EQ(obj.tickCount(), 0u);
        if (timer) {
            timer->start();
            EXPECT_TRUE(pumpUntil([&] { return obj.tickCount() >= 1; })) << "a restart fires again";
        }
    }
}

// Expiries that reach the owner together: a handler that stops, restarts or
// destroys a timer whose expiry is queued behind its own takes that expiry
// away; the untouched ones still run, in firing order. With hundreds due at
// once the changed ones come late in the pass.
TEST_F(TimerTest, HandlerChangingAnotherQueuedTimerTakesItsExpiryAway)
{
    // Sees which timer fired through its id (the timerMsg form).
    class Recorder : public Endpoint {
    public:
        std::function<void(int)> onTimer;

    protected:
        void timerMsg(int timerId) override { onTimer(timerId); }
    };
    for (int count : {5, 300}) {
        SCOPED_TRACE(count);
        Recorder rec;
        std::vector<std::unique_ptr<VLTimer>> timers;
        std::map<int, int> index;
        for (int i = 0; i < count; ++i) {
            timers.push_back(std::make_unique<VLTimer>());
            timers.back()->setSingleShot(true);
            index[timers.back()->getTimerID()] = i;
        }
        const int stopped = count - 4, restarted = count - 3, destroyed = count - 2;
        std::vector<int> order;
        rec.onTimer = [&](int id) {
            order.push_back(index[id]);
            if (order.size() == 1) {
                timers[static_cast<size_t>(stopped)]->stop();
                timers[static_cast<size_t>(restarted)]->start(60000);
                timers[static_cast<size_t>(destroyed)].reset();
            }
        };
        for (auto& t : timers)
            t->start(20, &rec, nullptr);
        // Not pumping until every expiry is queued.
        ASSERT_TRUE(vltest::waitUntil([&] {
            return std::all_of(timers.begin(), timers.end(),
                               [](const auto& t) { return timerdetail::isPending(t.get()); });
        }));
        pumpFor(200);
        std::vector<int> expected;
        for (int i = 0; i < count; ++i)
            if (i != stopped && i != restarted && i != destroyed)
                expected.push_back(i);
        EXPECT_EQ(order, expected) << "the earliest first; the changed ones taken away";
        EXPECT_FALSE(timers[static_cast<size_t>(stopped)]->isActive());
        EXPECT_TRUE(timers[static_cast<size_t>(restarted)]->isActive()) << "started again, not yet due";
        EXPECT_FALSE(timers.back()->isActive());
    }
}

TEST_F(TimerTest, HandlerObjectOfAnotherThreadIsIgnored)
{
    Worker w("foreign");
    Endpoint* foreign = nullptr;
    w.run([&] { foreign = new Endpoint; });
    Ticker local;
    VLTimer timer;
    timer.start(100, foreign, nullptr);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.handerObj(), nullptr);
    timer.setHander(foreign, nullptr);
    EXPECT_EQ(timer.handerObj(), nullptr);
    timer.start(100, nullptr, nullptr);
    EXPECT_FALSE(timer.isActive());
    timer.setHander(&local, nullptr);
    EXPECT_EQ(timer.handerObj(), &local);
    EXPECT_FALSE(timer.isActive()) << "an inactive timer stays inactive";
    w.run([&] { delete foreign; });
}

TEST_F(TimerTest, ChangingAnActiveTimerRestartsItFromTheChange)
{
    Ticker obj;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    VLTimer timer;
    timer.start(60000, &obj, &onTick);
    timer.setInterval(40);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 40);
    ASSERT_TRUE(pumpUntil([&] { return obj.tickCount() >= 1; }));

    timer.setSingleShot(true);
    EXPECT_TRUE(timer.isActive());
    const size_t before = obj.tickCount();
    ASSERT_TRUE(pumpUntil([&] { return !timer.isActive(); }));
    pumpFor(150);
    EXPECT_EQ(obj.tickCount(), before + 1);

    // An inactive timer only takes the new value.
    timer.setInterval(20);
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(timerthread::isRegistered(timer.getTimerID()));
}

TEST_F(TimerTest, TimerStartedWhileTheLibraryIsStoppedIsActiveButNotRegistered)
{
    Ticker obj;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    VLTimer timer;
    UninitVLCommon();
    timer.start(20, &obj, &onTick);
    EXPECT_TRUE(timer.isActive());
    EXPECT_FALSE(timerthread::isRegistered(timer.getTimerID()));
    mSleep(100);
    EXPECT_FALSE(timerdetail::isPending(&timer));
    InitVLCommon();
    timer.start();
    EXPECT_TRUE(pumpUntil([&] { return obj.tickCount() >= 1; }));
}

TEST_F(TimerTest, HandlerMayRestartOrDestroyItsOwnTimer)
{
    Ticker obj;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    VLTimer again;
    again.setSingleShot(true);
    obj.onTickHook = [&] {
        if (obj.ticks.size() < 3)
            again.start();
    };
    again.start(10, &obj, &onTick);
    ASSERT_TRUE(pumpUntil([&] { return obj.tickCount() == 3; }));
    EXPECT_FALSE(again.isActive());

    Ticker obj2;
    auto* doomed = new VLTimer;
    obj2.onTickHook = [&] {
        delete doomed;
        doomed = nullptr;
    };
    doomed->start(10, &obj2, &onTick);
    ASSERT_TRUE(pumpUntil([&] { return doomed == nullptr; }));
    pumpFor(100);
    EXPECT_EQ(obj2.tickCount(), 1u);
}

TEST_F(TimerTest, ConcurrentStartsAndStopsFromManyThreads)
{
    std::atomic<bool> stop{false};
    static std::atomic<int> s_steadyCalls;
    s_steadyCalls = 0;
    // One timer nobody touches, amid the churn.
    const int steady = MakeTimerID();
    ASSERT_TRUE(StartVLTimer(steady, 1, false, [](int, int, int) { ++s_steadyCalls; }, 0, 0));
    std::thread plain([&] {
        std::vector<int> ids;
        for (int i = 0; i < 16; ++i)
            ids.push_back(MakeTimerID());
        int n = 0;
        while (!stop) {
            const int id = ids[n++ % ids.size()];
            if (n % 3 == 0)
                StopVLTimer(id);
            else
                StartVLTimer(id, 1 + n % 3, n % 2 == 0, [](int, int, int) {}, 0, 0);
            if (n % 50 == 0)
                mSleep(1);
        }
        for (int id : ids)
            StopVLTimer(id);
    });

    std::atomic<int> ticks{0};
    class Counting : public VLMsgObj {
    public:
        explicit Counting(std::atomic<int>* n) : n(n) {}
        void tick() { ++*n; }
        std::atomic<int>* n;
    };
    VLMsgHander<Counting> onTick(&Counting::tick);
    Worker w1("churn1"), w2("churn2");
    std::vector<std::thread> churns;
    for (Worker* worker : {&w1, &w2}) {
        churns.emplace_back([&, worker] {
            // Rounds of start, change, stop and destruction on the worker's
            // own thread, with the worker's loop free in between.
            for (int round = 0; round < 10; ++round) {
                auto obj = std::make_shared<Counting*>(nullptr);
                auto timers = std::make_shared<std::vector<std::unique_ptr<VLTimer>>>();
                worker->run([&, obj, timers] {
                    *obj = new Counting(&ticks);
                    for (int i = 0; i < 20; ++i) {
                        timers->push_back(std::make_unique<VLTimer>());
                        timers->back()->start(1 + i % 3, *obj, &onTick);
                    }
                });
                mSleep(10);
                worker->run([timers] {
                    for (int i = 0; i < 20; i += 2)
                        (*timers)[i]->setInterval(5);
                });
                mSleep(10);
                worker->run([timers] {
                    for (int i = 1; i < 20; i += 2)
                        (*timers)[i]->stop();
                });
                mSleep(5);
                worker->run([obj, timers] {
                    timers->clear();
                    delete *obj;
                });
            }
        });
    }
    for (auto& t : churns)
        t.join();
    stop = true;
    plain.join();
    EXPECT_TRUE(vltest::waitUntil([] { return s_steadyCalls.load() > 0; }));
    StopVLTimer(steady);

    // Both workers still get their timers' calls after all that.
    for (Worker* worker : {&w1, &w2}) {
        std::atomic<int> after{0};
        Counting* obj = nullptr;
        VLTimer* timer = nullptr;
        worker->run([&] {
            obj = new Counting(&after);
            timer = new VLTimer;
            timer->start(1, obj, &onTick);
        });
        EXPECT_TRUE(vltest::waitUntil([&] { return after.load() > 0; }));
        worker->run([&] {
            delete timer;
            delete obj;
        });
    }
}

// The handler in force when a timer expires is the one that runs: one given
// by setHander to a running timer, and the timerMsg of a class derived from
// VLTimer, which wraps the handler's call.
TEST_F(TimerTest, TheHandlerInForceAtEachExpiryRuns)
{
    class WrappingTimer : public VLTimer {
    public:
        std::atomic<int> calls{0};

    protected:
        void timerMsg(int timerId) override
        {
            ++calls;
            VLTimer::timerMsg(timerId);
        }
    };
    Ticker first, second;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    WrappingTimer wrapped;
    wrapped.start(10, &first, &onTick);
    ASSERT_TRUE(pumpUntil([&] { return first.tickCount() >= 2; }));
    EXPECT_GE(wrapped.calls.load(), 2) << "the derived timerMsg runs";
    EXPECT_EQ(static_cast<size_t>(wrapped.calls.load()), first.tickCount());

    wrapped.setHander(&second, &onTick);
    const size_t firstTicks = first.tickCount();
    ASSERT_TRUE(pumpUntil([&] { return second.tickCount() >= 2; }));
    EXPECT_EQ(first.tickCount(), firstTicks) << "not one expiry for the old handler after the change";

    VLTimer plain;
    plain.start(10, &first, &onTick);
    ASSERT_TRUE(pumpUntil([&] { return first.tickCount() >= firstTicks + 2; }));
    plain.setHander(&second, nullptr); // the timerMsg form
    const size_t ticksAtChange = first.tickCount();
    ASSERT_TRUE(pumpUntil([&] { return !second.timerMsgIds.empty(); }));
    EXPECT_EQ(second.timerMsgIds.front(), plain.getTimerID());
    plain.stop();
    wrapped.stop();
    pumpFor(50);
    EXPECT_EQ(first.tickCount(), ticksAtChange);
}

// Stopping the timer thread forgets every timer, VLTimers included: one that
// was running stays active but silent until it is started again, while a
// timer started after the restart fires. Once none runs, the timer thread
// keeps nothing for the thread.
TEST_F(TimerTest, VLTimersRunningAcrossARestartStaySilentUntilStartedAgain)
{
    const size_t libraryTimers = timerthread::count();
    Ticker obj;
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    VLTimer old, fresh;
    old.start(10, &obj, &onTick);
    ASSERT_TRUE(pumpUntil([&] { return obj.tickCount() >= 1; }));
    UninitVLCommon();
    InitVLCommon();
    pumpFor(30); // an expiry queued before the restart may still run
    const size_t oldTicks = obj.tickCount();
    fresh.start(10, &obj, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return obj.timerMsgIds.size() >= 3; }));
    EXPECT_EQ(obj.tickCount(), oldTicks);
    EXPECT_TRUE(old.isActive());

    old.start();
    ASSERT_TRUE(pumpUntil([&] { return obj.tickCount() > oldTicks; }));
    old.stop();
    fresh.stop();
    EXPECT_EQ(timerthread::count(), libraryTimers);
}

// Timers of a thread that runs no message loop fire on the main thread. The
// owner may still stop one of them while the main thread runs the handler of
// another: it does not wait for handlers it does not run.
TEST_F(TimerTest, OwnerWithoutALoopStopsATimerWhileTheMainThreadRunsAHandler)
{
    VLMsgHander<Ticker> onTick(&Ticker::onTick);
    std::atomic<bool> ready{false}, inHandler{false}, stopped{false}, done{false};
    std::atomic<int> handlerThread{0};
    bool sawStop = false;
    bool otherActive = true;
    std::thread owner([&] {
        Ticker ticker;
        VLTimer slow, other;
        ticker.onTickHook = [&] {
            handlerThread = GetNactiveCurrentThreadID();
            inHandler = true;
            sawStop = vltest::waitUntil([&] { return stopped.load(); }, 3000);
        };
        slow.setSingleShot(true);
        slow.start(10, &ticker, &onTick);
        other.start(1000, &ticker, nullptr);
        ready = true;
        vltest::waitUntil([&] { return inHandler.load(); });
        other.stop();
        otherActive = other.isActive();
        stopped = true;
        vltest::waitUntil([&] { return done.load(); });
    });
    EXPECT_TRUE(vltest::waitUntil([&] { return ready.load(); }));
    EXPECT_TRUE(pumpUntil([&] { return stopped.load() && handlerThread.load() != 0; }));
    done = true;
    owner.join();
    EXPECT_EQ(handlerThread.load(), GetNactiveCurrentThreadID());
    EXPECT_TRUE(sawStop) << "the owner's stop waited for the handler";
    EXPECT_FALSE(otherActive);
}
