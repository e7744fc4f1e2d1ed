#include <atomic>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;

namespace {
std::string commOf(int tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}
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
    EXPECT_EQ(mine, static_cast<int>(gettid()));
    int other = 0;
    std::thread([&other] { other = GetNactiveCurrentThreadID(); }).join();
    EXPECT_NE(other, 0);
    EXPECT_NE(other, mine);
}

TEST(ThreadNaming, NamesOwnAndOtherThreadsWithoutDisturbingThem)
{
    std::thread([] {
        SetNameInternal(GetNactiveCurrentThreadID(), "VLTimerThread");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "VLTimerThread");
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
    EXPECT_EQ(commOf(tid), "a name longer t");
    long before = spins.load();
    while (spins.load() == before)
        std::this_thread::yield(); // the named thread keeps running
    stop = true;
    worker.join();

    SetNameInternal(-5, "ignored");
    SetNameInternal(GetNactiveCurrentThreadID(), nullptr);
}
