// Callables as handlers, VLInvoke, threads built with arguments, and the
// scope-bound helpers: the thread each runs on, and what happens when the
// object they belong to dies first.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "MsgTestUtil.h"
#include "VLTestSupport.h"

using namespace msgtest;

namespace {

constexpr int kPing = 7;

class CallableTest : public StartedLibrary {};

// Counts how many copies of a capture are alive, to see a callable destroyed.
struct Tracker {
    explicit Tracker(std::shared_ptr<int> c) : count(std::move(c)) {}
    std::shared_ptr<int> count;
};

TEST_F(CallableTest, LambdaHandlerRunsOnTheReceiversThreadAndFollowsConnectRules)
{
    Endpoint source("source");
    Worker worker("lambda-rx");
    std::unique_ptr<Endpoint> receiver;
    worker.run([&] { receiver.reset(new Endpoint("receiver")); });

    std::atomic<int> calls{0}, onThread{0}, second{0};
    std::atomic<long long> lastParam{0};
    const int workerTid = worker.thread->getThreadID();
    auto alive = std::make_shared<int>(0);
    bool made = false, again = true, badId = true, nullSender = true;
    worker.run([&] {
        Tracker t(alive);
        made = receiver->connect(&source, kPing, [&, t](const VLMsgPtr& msg, const VLMsgObj* sender) {
            lastParam = msg->param1;
            onThread += GetNactiveCurrentThreadID() == workerTid && sender == &source;
            ++calls;
        });
        again = receiver->connect(&source, kPing, [&](const VLMsgPtr&, const VLMsgObj*) { ++second; });
        badId = receiver->connect(&source, -5, [](const VLMsgPtr&, const VLMsgObj*) {});
        nullSender = receiver->connect(nullptr, kPing, [](const VLMsgPtr&, const VLMsgObj*) {});
    });
    EXPECT_TRUE(made);
    EXPECT_FALSE(again) << "the first handler of a pair stays";
    EXPECT_FALSE(badId);
    EXPECT_FALSE(nullSender);
    EXPECT_EQ(alive.use_count(), 2) << "the connection keeps one copy of the capture";

    source.emitMsg(new VLMsg(kPing, 41));
    source.emitMsg(new VLMsg(kPing, 42));
    ASSERT_TRUE(pumpUntil([&] { return calls == 2; }));
    EXPECT_EQ(onThread, 2);
    EXPECT_EQ(lastParam, 42);
    EXPECT_EQ(second, 0);

    worker.run([&] { receiver->disConnect(&source, kPing); });
    EXPECT_EQ(alive.use_count(), 1) << "disConnect destroys the callable";
    source.emitMsg(new VLMsg(kPing, 43));
    pumpFor(100);
    EXPECT_EQ(calls, 2);
    worker.run([&] { receiver.reset(); });
}

TEST_F(CallableTest, LambdaConnectionEndsWithTheSender)
{
    auto alive = std::make_shared<int>(0);
    Endpoint receiver;
    {
        Endpoint source;
        Tracker t(alive);
        EXPECT_TRUE(receiver.connect(&source, kPing, [t](const VLMsgPtr&, const VLMsgObj*) {}));
        EXPECT_EQ(alive.use_count(), 3) << "ours, t and the connection's";
    }
    EXPECT_EQ(alive.use_count(), 1);
}

TEST_F(CallableTest, InvokeRunsOnTheTargetsThreadPostedOrWaited)
{
    Worker worker("invoke-target");
    VLMsgObj* target = worker.thread->getThreadObj();
    const int workerTid = worker.thread->getThreadID();

    std::atomic<int> ranOn{0};
    EXPECT_TRUE(VLInvoke(target, [&] { ranOn = GetNactiveCurrentThreadID(); }, -1));
    EXPECT_EQ(ranOn, workerTid);

    std::atomic<int> posted{0};
    EXPECT_TRUE(VLInvoke(target, [&] { ++posted; }));
    EXPECT_TRUE(VLInvoke(target, [&] { ++posted; }, 10000));
    EXPECT_EQ(posted, 2) << "a waited invoke runs after the ones queued before it";

    // A target busy for longer than the wait: false, and the code still runs later.
    std::atomic<bool> release{false};
    std::atomic<bool> late{false};
    EXPECT_TRUE(VLInvoke(target, [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }));
    EXPECT_FALSE(VLInvoke(target, [&] { late = true; }, 50));
    release = true;
    EXPECT_TRUE(VLInvoke(target, [] {}, -1));
    EXPECT_TRUE(late);

    EXPECT_FALSE(VLInvoke(nullptr, [] {}));
    EXPECT_FALSE(VLInvoke(target, std::function<void()>(), -1));
}

TEST_F(CallableTest, InvokeOnTheTargetsOwnThreadRunsAtOnceWhenWaiting)
{
    Endpoint here;
    int ran = 0;
    EXPECT_TRUE(VLInvoke(&here, [&] { ++ran; }, -1));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(VLInvoke(&here, [&] { ++ran; }));
    EXPECT_EQ(ran, 1) << "a posted invoke waits for the loop";
    ASSERT_TRUE(pumpUntil([&] { return ran == 2; }));
}

TEST_F(CallableTest, InvokeForATargetThatDiesIsDroppedAndAWaiterLearnsAtOnce)
{
    // A custom main queue tells when the waiter's code is queued, so the
    // target dies after that and before the queue is served.
    struct Custom : VLThreadMsgQueue {
        int addMsg(const MsgDat& rec) override
        {
            int n = VLThreadMsgQueue::addMsg(rec);
            ++added;
            return n;
        }
        std::atomic<int> added{0};
    };
    Custom custom;
    SetVLCustomMainThreadQueue(&custom);
    auto victim = std::make_unique<Endpoint>("victim");
    Endpoint* raw = victim.get();

    auto alive = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    std::atomic<bool> result{true};
    std::atomic<long long> tookMs{0};
    std::function<void()> fn = [&ran, t = Tracker(alive)] { ran = true; };
    std::thread waiter([&, fn = std::move(fn)]() mutable {
        const auto start = std::chrono::steady_clock::now();
        result = VLInvoke(raw, std::move(fn), 60000);
        tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                     .count();
    });
    ASSERT_TRUE(vltest::waitUntil([&] { return custom.added == 1; }, 10000));
    victim.reset();
    custom.processMsgs();
    waiter.join();
    SetVLCustomMainThreadQueue(nullptr);
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
    EXPECT_LT(tookMs, 30000) << "the waiter must not sit out its time-out";
    EXPECT_EQ(alive.use_count(), 1) << "the dropped code is destroyed";
}

// A thread object that remembers its arguments and where it was built.
class Configured : public VLMsgObj {
public:
    Configured(std::string name, int period, std::unique_ptr<int> token, int& out)
        : VLMsgObj("configured"), name(std::move(name)), period(period), token(std::move(token))
    {
        out = GetNactiveCurrentThreadID();
    }
    std::string name;
    int period;
    std::unique_ptr<int> token;
};

class Refuses : public VLMsgObj {
public:
    explicit Refuses(int) { throw std::runtime_error("no"); }
};

TEST_F(CallableTest, CreateThreadWithArgumentsBuildsTheObjectOnTheNewThread)
{
    int builtOn = 0;
    std::string name = "poller";
    VLThread* t = VLThread::createThread<Configured>("with-args", name, 250, std::make_unique<int>(9), builtOn);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(builtOn, t->getThreadID()) << "a reference argument reaches the constructor as a reference";
    auto* obj = static_cast<Configured*>(t->getThreadObj());
    EXPECT_EQ(obj->name, "poller");
    EXPECT_EQ(obj->period, 250);
    ASSERT_TRUE(obj->token);
    EXPECT_EQ(*obj->token, 9);
    EXPECT_EQ(name, "poller") << "an lvalue argument is copied, not moved from";
    t->stop(0, false);
    EXPECT_TRUE(t->wait(10000));
    delete t;

    EXPECT_EQ(VLThread::createThread<Refuses>("refuses", 1), nullptr);
}

TEST_F(CallableTest, DeletingARunningThreadStopsAndJoinsIt)
{
    VLThread* t = VLThread::createThread<Runner>("deleted-running");
    ASSERT_NE(t, nullptr);
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i)
        VLInvoke(t->getThreadObj(), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++ran;
        });
    delete t; // ended the process with std::terminate before
    EXPECT_EQ(ran, 3) << "messages posted before still run";
}

TEST_F(CallableTest, TimerWithALambdaRunsOnItsThreadAndKeepsTheCallable)
{
    Worker worker("lambda-timer");
    const int workerTid = worker.thread->getThreadID();
    std::unique_ptr<VLTimer> timer;
    std::unique_ptr<Endpoint> owner;
    std::atomic<int> ticks{0}, onThread{0};
    auto alive = std::make_shared<int>(0);
    worker.run([&] {
        owner.reset(new Endpoint("timer-owner"));
        timer.reset(new VLTimer);
        Tracker t(alive);
        timer->start(20, owner.get(), [&, t] {
            onThread += GetNactiveCurrentThreadID() == workerTid;
            ++ticks;
        });
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->handerObj(), owner.get());
        EXPECT_EQ(timer->handerFunc(), nullptr);
    });
    EXPECT_EQ(alive.use_count(), 2);
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    worker.run([&] {
        EXPECT_EQ(onThread.load(), ticks.load());
        // Refused: a foreign owner, no callable, no interval. The running
        // timer is left as it was.
        Endpoint* foreign = nullptr;
        timer->start(20, foreign, [] {});
        timer->start(20, owner.get(), std::function<void()>());
        timer->start(0, owner.get(), [] {});
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(alive.use_count(), 2);
        // A timer handler of the member form replaces the callable.
        timer->setHander(owner.get(), nullptr);
        EXPECT_EQ(alive.use_count(), 1);
        timer.reset();
        owner.reset();
    });
}

TEST_F(CallableTest, TimerCallableMayRestartItsOwnTimer)
{
    Endpoint owner;
    VLTimer timer;
    int first = 0, second = 0;
    timer.setSingleShot(true);
    timer.start(10, &owner, [&] {
        ++first;
        timer.start(10, &owner, [&] { ++second; }); // replaces the running callable
    });
    ASSERT_TRUE(pumpUntil([&] { return second == 1; }));
    EXPECT_EQ(first, 1);
}

TEST_F(CallableTest, SingleShotRunsOnTheOwnersThreadOrIsDroppedWithIt)
{
    Worker worker("single-shot");
    const int workerTid = worker.thread->getThreadID();
    std::atomic<int> ranOn{0};
    // From the main thread, for an object of the worker.
    VLTimer::singleShot(10, worker.thread->getThreadObj(), [&] { ranOn = GetNactiveCurrentThreadID(); });
    ASSERT_TRUE(pumpUntil([&] { return ranOn != 0; }));
    EXPECT_EQ(ranOn, workerTid);

    auto alive = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    {
        Endpoint shortLived;
        Tracker t(alive);
        VLTimer::singleShot(50, &shortLived, [&ran, t] { ran = true; });
    }
    pumpUntil([&] { return alive.use_count() == 1; }, 5000);
    EXPECT_EQ(alive.use_count(), 1) << "dropped and destroyed after the owner died";
    EXPECT_FALSE(ran);

    VLTimer::singleShot(1, nullptr, [&] { ran = true; });
    Endpoint owner;
    VLTimer::singleShot(1, &owner, std::function<void()>());
    pumpFor(50);
    EXPECT_FALSE(ran);
}

TEST(CallableScope, ScopeStartsAndStopsAndFindManagerIsNullOutside)
{
    EXPECT_EQ(findDefHttpMgr(), nullptr);
    EXPECT_EQ(findMeetingHttpMgr(), nullptr);
    EXPECT_THROW(getDefHttpMgr(), std::logic_error);
    {
        VLCommonScope scope;
        EXPECT_TRUE(IsVLCommonStarted());
        {
            VLCommonScope nested;
        }
        EXPECT_TRUE(IsVLCommonStarted()) << "a nested scope only counts";
        EXPECT_EQ(findDefHttpMgr(), &getDefHttpMgr());
        EXPECT_EQ(findMeetingHttpMgr(), &getMeetingHttpMgr());
    }
    EXPECT_FALSE(IsVLCommonStarted());
    EXPECT_EQ(findDefHttpMgr(), nullptr);
}

// An object whose destructor reaches the default manager, destroyed after
// the library stopped: findDefHttpMgr lets it skip what no longer exists.
struct Client : VLHttpMgrCallBack {
    ~Client()
    {
        if (VLHttpMgr* mgr = findDefHttpMgr())
            mgr->cancelHttpReq(this);
    }
    void httpRsp(const std::string&, int, const VLByteArray&, const VLVariantMap&) override {}
    void httpErr(const std::string&, unsigned long, const VLByteArray&, const VLVariantMap&) override {}
};

TEST(CallableScope, DestructorAfterTheLibraryStoppedDoesNotThrow)
{
    auto client = std::make_unique<Client>();
    {
        VLCommonScope scope;
    }
    EXPECT_NO_THROW(client.reset());
}

} // namespace
