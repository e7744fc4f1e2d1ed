#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "MsgTestUtil.h"
#include "VLTestSupport.h"

using namespace msgtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPing = 5;

// Counts what it receives; lives on whatever thread constructed it.
class Counter : public Endpoint {
public:
    void onPing(const VLMsgPtr& m, const VLMsgObj*)
    {
        std::lock_guard<std::mutex> l(mutex);
        msgs.insert(m.get());
        threads.insert(GetNactiveCurrentThreadID());
        ++count;
    }
    std::atomic<int> handled{0};
    std::atomic<int> count{0};
    std::mutex mutex;
    std::set<const VLMsg*> msgs;
    std::set<int> threads;
    std::atomic<int> blockMs{0};

protected:
    void handMsg(const VLMsgPtr&, const VLMsgObj*) override
    {
        if (int ms = blockMs.load())
            mSleep(ms);
        ++handled;
    }
};

class Quiet : public VLMsgObj {};

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

} // namespace

class ThreadTest : public StartedLibrary {};

TEST_F(ThreadTest, CreateRunsTheObjectOnItsOwnThreadAndStopsWithExitCode)
{
    VLThread* t = VLThread::createThread<Runner>("vl-worker");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isRunning());
    EXPECT_FALSE(t->isStopping());
    VLMsgObj* obj = t->getThreadObj();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->getOwnerThreadID(), t->getThreadID());
    EXPECT_NE(t->getThreadID(), GetNactiveCurrentThreadID());
    EXPECT_EQ(obj->getOwnerThread(), t);

    int seenOn = 0;
    static_cast<Runner*>(obj)->runHere([&] { seenOn = GetNactiveCurrentThreadID(); });
    EXPECT_EQ(seenOn, t->getThreadID());

    auto start = Clock::now();
    EXPECT_FALSE(t->wait(0));
    EXPECT_LT(msSince(start), 1000);

    t->stop(7, false);
    ASSERT_TRUE(t->wait(10000));
    EXPECT_FALSE(t->isRunning());
    EXPECT_EQ(t->getExitCode(), 7);
    EXPECT_EQ(t->getThreadObj(), nullptr);
    t->stop(1, false); // on a finished thread: nothing
    t->autoDelete();   // likewise: the caller still owns it
    delete t;
}

TEST_F(ThreadTest, StopWithAndWithoutClearingTheQueue)
{
    for (bool clear : {false, true}) {
        Worker w("stopper");
        Counter* c = nullptr;
        w.run([&] { c = new Counter; });
        // Block the thread so that the posts queue up behind the blocker.
        c->blockMs = 0;
        std::atomic<bool> release{false};
        w.run([] {}); // the thread is idle and responsive
        std::thread blocker([&] { w.run([&] { while (!release) mSleep(1); }); });
        ASSERT_TRUE(vltest::waitUntil([&] { return true; }));
        mSleep(20);
        for (int i = 0; i < 10; ++i)
            c->postMsg(new VLMsg(1), nullptr);
        w.thread->stop(3, clear);
        release = true;
        blocker.join();
        ASSERT_TRUE(w.thread->wait(10000));
        EXPECT_EQ(c->handled.load(), clear ? 0 : 10) << "clear=" << clear;
        delete c; // its thread is gone; objects may die elsewhere then
    }
}

TEST_F(ThreadTest, SendWithTimeOutToIdleAndToBusyThread)
{
    Worker w("sendee");
    Counter* c = nullptr;
    w.run([&] { c = new Counter; });

    EXPECT_TRUE(c->sendMsg(new VLMsg(1), nullptr, 200));
    EXPECT_EQ(c->handled.load(), 1);

    c->blockMs = 1000;
    c->postMsg(new VLMsg(1), nullptr); // keeps the thread busy for a second
    auto start = Clock::now();
    EXPECT_FALSE(c->sendMsg(new VLMsg(1), nullptr, 200));
    long long waited = msSince(start);
    EXPECT_GE(waited, 190);
    EXPECT_LT(waited, 900);
    // The timed-out message still runs later, signalling a semaphore nobody waits on.
    EXPECT_TRUE(vltest::waitUntil([&] { return c->handled.load() == 3; }, 10000));
    c->blockMs = 0;
    w.run([&] { delete c; });
}

TEST_F(ThreadTest, EmitToReceiversOnThreeThreadsSharesOneMessage)
{
    Worker w1("r1"), w2("r2");
    Endpoint sender;
    Counter mainCounter;
    Counter* c1 = nullptr;
    Counter* c2 = nullptr;
    w1.run([&] { c1 = new Counter; c1->connect(&sender, kPing, new VLMsgHander<Counter>(&Counter::onPing)); });
    w2.run([&] { c2 = new Counter; c2->connect(&sender, kPing, new VLMsgHander<Counter>(&Counter::onPing)); });
    mainCounter.connect(&sender, kPing, new VLMsgHander<Counter>(&Counter::onPing));

    auto msg = std::make_shared<VLMsg>(kPing);
    sender.emitMsg(msg);
    ASSERT_TRUE(pumpUntil([&] { return mainCounter.count == 1 && c1->count == 1 && c2->count == 1; }));
    for (Counter* c : {&mainCounter, c1, c2}) {
        std::lock_guard<std::mutex> l(c->mutex);
        EXPECT_EQ(*c->msgs.begin(), msg.get());
    }
    EXPECT_EQ(*c1->threads.begin(), w1.thread->getThreadID());
    EXPECT_EQ(*c2->threads.begin(), w2.thread->getThreadID());
    EXPECT_EQ(*mainCounter.threads.begin(), GetNactiveCurrentThreadID());
    w1.run([&] { delete c1; });
    w2.run([&] { delete c2; });
}

TEST_F(ThreadTest, SenderDestroyedWhileItsMessagesWaitAtReceivers)
{
    Worker w("busy receiver");
    Counter* c = nullptr;
    w.run([&] { c = new Counter; });
    auto sender = std::make_unique<Endpoint>();
    c->connect(sender.get(), kPing, new VLMsgHander<Counter>(&Counter::onPing));
    c->connect(sender.get(), VLMSG_OBJ_DESTROYED, new VLMsgHander<Counter>(&Counter::onPing));
    std::atomic<bool> release{false};
    std::thread blocker([&] { w.run([&] { while (!release) mSleep(1); }); });
    mSleep(20);
    for (int i = 0; i < 50; ++i)
        sender->emitMsg(new VLMsg(kPing));
    sender.reset(); // queued emits lose their connection and are dropped on arrival
    release = true;
    blocker.join();
    w.run([] {});
    EXPECT_EQ(c->count.load(), 0);
    EXPECT_EQ(c->handled.load(), 1); // the destroyed notice, through handMsg
    w.run([&] { delete c; });
}

TEST_F(ThreadTest, ObjectsOfAFinishedThreadAreServedByTheMainQueue)
{
    VLThread* t = VLThread::createThread<Runner>("short");
    Counter* c = nullptr;
    static_cast<Runner*>(t->getThreadObj())->runHere([&] { c = new Counter; });
    t->stop(0, false);
    ASSERT_TRUE(t->wait(10000));
    delete t;
    c->postMsg(new VLMsg(1), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return c->handled == 1; }));
    delete c;
}

TEST_F(ThreadTest, AutoDeleteAndAConstructorThatThrows)
{
    struct Throws : VLMsgObj {
        Throws() { throw std::runtime_error("no"); }
    };
    EXPECT_EQ(VLThread::createThread<Throws>("throws"), nullptr);

    VLThread* t = VLThread::createThread<Quiet>("self deleting");
    int tid = t->getThreadID();
    t->autoDelete();
    t->stop(0, false);
    // The thread ends and frees its VLThread (ASan reports a leak otherwise).
    EXPECT_TRUE(vltest::waitUntil([tid] { return !vltest::threadRunning(tid); }));
}

TEST_F(ThreadTest, FloodedObjectsDyingOnTheirThreadsNeverGetLateMessages)
{
    // Senders on two threads flood receivers that their own thread keeps
    // destroying and recreating; run under ASan and TSan.
    Worker home("home"), s1("flood1"), s2("flood2");
    std::mutex mtx;
    std::vector<Counter*> live;
    std::atomic<bool> stop{false};
    auto flood = [&] {
        std::mt19937 rng(42);
        while (!stop) {
            {
                // Hold the lock while posting: the home thread deletes under it.
                std::lock_guard<std::mutex> l(mtx);
                for (int i = 0; i < 50 && !live.empty(); ++i)
                    live[rng() % live.size()]->postMsg(new VLMsg(1), nullptr);
            }
            mSleep(1); // bursts, so that the home thread keeps up and gets the lock
        }
    };
    std::thread f1([&] { s1.run(flood); });
    std::thread f2([&] { s2.run(flood); });
    for (int round = 0; round < 200; ++round) {
        home.run([&] {
            std::lock_guard<std::mutex> l(mtx);
            live.push_back(new Counter);
            if (live.size() > 4) {
                delete live.front(); // records still queued for it must be dropped
                live.erase(live.begin());
            }
        });
    }
    stop = true;
    f1.join();
    f2.join();
    home.run([&] {
        for (Counter* c : live)
            delete c;
        live.clear();
    });
}

TEST_F(ThreadTest, CustomMainQueueSeesEveryRecordOutsideThreads)
{
    struct Custom : VLThreadMsgQueue {
        int addMsg(const MsgDat& rec) override
        {
            ++added;
            return VLThreadMsgQueue::addMsg(rec);
        }
        std::atomic<int> added{0};
    };
    Custom custom;
    SetVLCustomMainThreadQueue(&custom);
    Counter c;
    Worker w("poster");
    w.run([&] {
        for (int i = 0; i < 5; ++i)
            c.postMsg(new VLMsg(1), nullptr);
    });
    EXPECT_EQ(custom.added.load(), 5);
    pumpFor(20); // the default queue gets nothing
    EXPECT_EQ(c.handled.load(), 0);
    custom.processMsgs();
    EXPECT_EQ(c.handled.load(), 5);
    SetVLCustomMainThreadQueue(nullptr);
}

TEST(MessageLoop, OneWakeUpPerBurstAndOtherWindowMessagesIgnored)
{
    struct CountingQueue : VLWin32ThreadMsgQueue {
        bool onWndMsg(unsigned int msg, std::uintptr_t w, std::intptr_t l, std::intptr_t* r) override
        {
            if (msg == VL_WAKEUP_MESSAGE)
                ++wakeups;
            else
                ++others;
            return VLWin32ThreadMsgQueue::onWndMsg(msg, w, l, r);
        }
        int wakeups = 0, others = 0;
    };
    CountingQueue q;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        VLThreadMsgQueue::MsgDat rec;
        q.addMsg(rec); // records without receiver are skipped when handled
    }
    EXPECT_TRUE(VLMsgWnd::postWndMessage(q.wndHandle(), 1234, 0, 0));
    VLProcessPendingMessages();
    EXPECT_EQ(q.wakeups, 1);
    EXPECT_EQ(q.others, 1);
    VLThreadMsgQueue::MsgDat rec;
    EXPECT_FALSE(q.getMsg(rec, false));
    EXPECT_FALSE(VLMsgWnd::postWndMessage(0, 1, 0, 0));

    // Records added while the queue drains (here by a handler, one after the
    // other) cost one wake-up more in all, not one each: the first of them
    // posts it (a nested loop in a handler must be woken), the others ride on
    // it. The first record after the drain gets a wake-up of its own.
    struct Relay : VLMsgObj {
        std::function<void()> onMsg;

    protected:
        void handMsg(const VLMsgPtr&, const VLMsgObj*) override { onMsg(); }
    };
    Relay relay;
    VLThreadMsgQueue::MsgDat next;
    next.msg = std::make_shared<VLMsg>(1);
    next.receiver = &relay;
    next.sender = &relay;
    relay.onMsg = [&] {
        order.push_back(static_cast<int>(order.size()));
        if (order.size() < 5)
            q.addMsg(next);
    };
    q.addMsg(next);
    VLProcessPendingMessages();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(q.wakeups, 1 + 2);
    q.addMsg(next);
    VLProcessPendingMessages();
    EXPECT_EQ(order.size(), 6u);
    EXPECT_EQ(q.wakeups, 1 + 2 + 1);
}

// A handler may run a nested loop (a modal dialog, a wait that keeps the
// thread's messages moving): records added meanwhile, by the handler itself
// or by another thread, must reach it there, not only after it returns.
TEST(MessageLoop, ANestedLoopInAHandlerGetsTheRecordsAddedMeanwhile)
{
    struct Relay : VLMsgObj {
        std::function<void(int)> onMsg;

    protected:
        void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override { onMsg(msg->msgID); }
    };
    VLWin32ThreadMsgQueue q;
    Relay relay;
    auto record = [&](int id) {
        VLThreadMsgQueue::MsgDat rec;
        rec.msg = std::make_shared<VLMsg>(id);
        rec.receiver = &relay;
        rec.sender = &relay;
        return rec;
    };
    std::vector<int> order;
    relay.onMsg = [&](int id) {
        order.push_back(id);
        if (id != 1)
            return;
        q.addMsg(record(2));
        std::thread([&] { q.addMsg(record(3)); }).join();
        // Bounded: the records are there already, one pass takes them.
        for (int i = 0; i < 100 && order.size() < 3; ++i)
            VLProcessPendingMessages();
        order.push_back(-1); // the nested loop is over
    };
    q.addMsg(record(1));
    VLProcessPendingMessages();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, -1}));
}

TEST(MessageLoop, RunAndQuitAndHostIntegrationThroughTheWakeDescriptor)
{
    InitVLCommon();
    Counter c;
    // Run until a quit posted from another thread, after the message posted before it.
    std::thread([&] {
        c.postMsg(new VLMsg(1), nullptr);
        VLQuitMessageLoop(42);
    }).join();
    EXPECT_EQ(VLRunMessageLoop(), 42);
    EXPECT_EQ(c.handled.load(), 1);

    // A host's own loop (POSIX: it watches the wake descriptor; Windows: it
    // pumps the thread's messages): woken by a post, quiet again once
    // everything is handled.
    VLProcessPendingMessages(); // settles the descriptor after the quit
    EXPECT_FALSE(vltest::waitForHostWake(0));
    std::thread([&] { c.postMsg(new VLMsg(1), nullptr); }).join();
    EXPECT_TRUE(vltest::waitForHostWake(5000));
    EXPECT_FALSE(vltest::runHostLoopOnce());
    EXPECT_EQ(c.handled.load(), 2);
    EXPECT_FALSE(vltest::waitForHostWake(0));
    UninitVLCommon();
}
