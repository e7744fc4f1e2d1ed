#include <atomic>
#include <climits>

#include "MsgTestUtil.h"
#include "VLTestSupport.h"

using namespace msgtest;
using Clock = std::chrono::steady_clock;

namespace {

// Lets the tests drive the refill tick by tick.
class Limiter : public VLSpeedControl {
public:
    explicit Limiter(const std::string& name = "test") : VLSpeedControl(name) {}
    using VLSpeedControl::slot_time;
};

// Counts the limiter's "may continue" messages on its own thread.
class Listener : public VLMsgObj {
public:
    void onResume(const VLMsgPtr& msg, const VLMsgObj*)
    {
        if (msg->msgID == 0)
            ++resumes;
    }
    std::atomic<int> resumes{0};
};

// The limiter lives on the test's thread, which does not pump while a test
// ticks by hand, so the limiter's own timer never runs in between; the
// listener lives on a worker.
class SpeedControlTest : public StartedLibrary {
protected:
    void SetUp() override
    {
        StartedLibrary::SetUp();
        worker = std::make_unique<Worker>("listener");
        worker->run([this] { listener = new Listener; });
    }
    void TearDown() override
    {
        worker->run([this] { delete listener; });
        worker.reset();
        StartedLibrary::TearDown();
    }
    void listenTo(VLSpeedControl& limiter)
    {
        listener->connect(&limiter, 0, new VLMsgHander<Listener>(&Listener::onResume));
    }
    // Every message emitted before this call has been handled when it returns:
    // they went into the worker's queue ahead of this one.
    int resumes()
    {
        worker->run([] {});
        return listener->resumes.load();
    }

    std::unique_ptr<Worker> worker;
    Listener* listener = nullptr;
};

} // namespace

TEST_F(SpeedControlTest, BudgetOverdrawnAndRefilledTickByTick)
{
    Limiter limiter;
    listenTo(limiter);
    limiter.start(1000);
    EXPECT_TRUE(limiter.isStarted());
    EXPECT_EQ(limiter.left(), 200);
    EXPECT_EQ(resumes(), 1) << "start announces";

    limiter.waste(500);
    EXPECT_EQ(limiter.left(), -300);
    EXPECT_FALSE(limiter.bAllowTransfer());
    limiter.slot_time();
    EXPECT_EQ(limiter.left(), -100);
    EXPECT_EQ(resumes(), 1);
    limiter.slot_time();
    EXPECT_EQ(limiter.left(), 100);
    EXPECT_TRUE(limiter.bAllowTransfer());
    EXPECT_EQ(resumes(), 2) << "exhausted -> available";
    limiter.slot_time();
    EXPECT_EQ(limiter.left(), 300);
    EXPECT_EQ(resumes(), 2) << "only the transition is announced";

    // Exactly zero is still exhausted.
    limiter.waste(300);
    EXPECT_FALSE(limiter.bAllowTransfer());
    limiter.slot_time();
    EXPECT_EQ(resumes(), 3);
}

TEST_F(SpeedControlTest, StepIsOneFifthRoundedUpAndTheBudgetIsCappedAtTheRate)
{
    struct Case {
        int rate;
        int step;
    };
    const Case cases[] = {{1000, 200}, {6, 2}, {5, 1}, {1, 1}, {7, 2}, {INT_MAX, 429496730}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Limiter limiter;
        limiter.start(c.rate);
        EXPECT_EQ(limiter.left(), c.step);
        for (int i = 0; i < 12; ++i)
            limiter.slot_time();
        EXPECT_EQ(limiter.left(), c.rate) << "never above one second's worth";
    }
}

TEST_F(SpeedControlTest, WithoutALimitNothingIsCounted)
{
    Limiter limiter;
    listenTo(limiter);
    EXPECT_FALSE(limiter.isStarted());
    limiter.waste(100);
    EXPECT_EQ(limiter.left(), INT_MAX);
    EXPECT_TRUE(limiter.bAllowTransfer());

    limiter.start(1000);
    limiter.waste(900);
    limiter.stop();
    EXPECT_FALSE(limiter.isStarted());
    EXPECT_EQ(limiter.left(), INT_MAX);
    limiter.waste(100);
    EXPECT_EQ(limiter.left(), INT_MAX);
    EXPECT_EQ(resumes(), 1) << "stop does not announce";

    limiter.start(1000);
    limiter.waste(900);
    limiter.start(0); // lifts the limit, and announces
    EXPECT_FALSE(limiter.isStarted());
    EXPECT_EQ(limiter.left(), INT_MAX);
    EXPECT_EQ(resumes(), 3);
}

TEST_F(SpeedControlTest, ExtremeAmountsSaturateInsteadOfOverflowing)
{
    Limiter limiter;
    limiter.start(INT_MAX);
    for (int i = 0; i < 3; ++i)
        limiter.waste(INT_MAX);
    EXPECT_EQ(limiter.left(), INT_MIN);
    limiter.slot_time();
    EXPECT_EQ(limiter.left(), INT_MIN + 429496730);
    limiter.waste(INT_MIN); // a negative amount gives bytes back, up to the int range
    limiter.waste(INT_MIN);
    EXPECT_EQ(limiter.left(), INT_MAX);
    limiter.slot_time();
    EXPECT_EQ(limiter.left(), INT_MAX);
}

TEST_F(SpeedControlTest, TheRefillTimerAnnouncesAPausedSender)
{
    auto start = Clock::now();
    {
        Limiter limiter;
        listenTo(limiter);
        limiter.start(1000);
        limiter.waste(1000); // -800: four refills to 0, the fifth makes it positive
        ASSERT_TRUE(pumpUntil([&] { return limiter.bAllowTransfer(); }));
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 900);
        EXPECT_TRUE(pumpUntil([&] { return resumes() == 2; }));
        EXPECT_GT(limiter.left(), 0);
        EXPECT_LE(limiter.left(), 1000);
    }
}

TEST(TimeMeterTest, WritesItsLineOnlyFromTheThreshold)
{
    vltest::CapturingLogger log;
    {
        VLTimeMeter meter("quick scope", 0);
    }
    {
        VLTimeMeter meter(static_cast<const char*>(nullptr), 0);
    }
    {
        VLTimeMeter meter(std::string("slow scope"), 1000);
        mSleep(10);
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].module, "VLDebug");
    EXPECT_EQ(lines[0].text.rfind("quick scope..., consumed ", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[0].text.back(), 's');
    EXPECT_EQ(lines[1].text.rfind("..., consumed ", 0), 0u) << lines[1].text;
    EXPECT_FALSE(log.contains("slow scope"));
}

TEST(TimeMeterTest, CopiesMeasureFromTheSameStartThenOnTheirOwn)
{
    vltest::CapturingLogger log;
    {
        VLTimeMeter original("original", 60000);
        mSleep(30);
        VLTimeMeter copy(original);
        EXPECT_GE(copy.elapsed(), 25);
        copy.restart();
        EXPECT_LT(copy.elapsed(), original.elapsed());
        VLTimeMeter assigned("assigned", 0);
        assigned = original;
        EXPECT_GE(assigned.elapsed(), 25);
    }
    EXPECT_TRUE(log.lines().empty()) << "the assigned meter took the threshold too";
}
