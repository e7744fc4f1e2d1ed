#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

#include "VLTestSupport.h"

using namespace VELLORA;

namespace {
// Linux keeps 15 bytes of a thread's name; Windows keeps the whole name.
#ifdef _WIN32
const char* const kLongNameKept = "a name longer than fifteen bytes";
#else
const char* const kLongNameKept = "a name longer t";
#endif
} // namespace

TEST(Clock, TickNeverGoesBackAndFollowsSleep)
{
    std::int64_t prev = GetTickCount_64();
    for (int i = 0; i < 100000; ++i) {
        std::int64_t now = GetTickCount_64();
        ASSERT_GE(now, prev);
        prev = now;
    }
    std::int64_t before = GetTickCount_64();
    mSleep(50);
    EXPECT_GE(GetTickCount_64() - before, 50);
}

TEST(Clock, SystemTimeIsUnixMilliseconds)
{
    std::int64_t ours = GetCurrentSystemTime();
    std::int64_t libc = static_cast<std::int64_t>(time(nullptr)) * 1000;
    EXPECT_LE(std::llabs(ours - libc), 2000);
}

TEST(ThreadIdentity, StablePerThreadAndDistinctAcrossThreads)
{
    int mine = GetNactiveCurrentThreadID();
    EXPECT_EQ(mine, GetNactiveCurrentThreadID());
    EXPECT_EQ(mine, vltest::osThreadId());
    int other = 0;
    std::thread([&other] { other = GetNactiveCurrentThreadID(); }).join();
    EXPECT_NE(other, 0);
    EXPECT_NE(other, mine);
}

TEST(ThreadNaming, NamesOwnAndOtherThreadsWithoutDisturbingThem)
{
    std::thread([] {
        SetNameInternal(GetNactiveCurrentThreadID(), "VLTimerThread");
        EXPECT_EQ(vltest::threadName(vltest::osThreadId()), "VLTimerThread");
    }).join();

    std::atomic<int> tid{0};
    std::atomic<bool> stop{false};
    std::atomic<long> spins{0};
    std::thread worker([&] {
        tid = GetNactiveCurrentThreadID();
        while (!stop)
            ++spins;
    });
    while (tid == 0)
        std::this_thread::yield();
    SetNameInternal(tid, "a name longer than fifteen bytes");
    EXPECT_EQ(vltest::threadName(tid), kLongNameKept);
    long before = spins.load();
    while (spins.load() == before)
        std::this_thread::yield(); // the named thread keeps running
    stop = true;
    worker.join();

    SetNameInternal(-5, "ignored");
    SetNameInternal(GetNactiveCurrentThreadID(), nullptr);
}
