#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;
using Clock = std::chrono::steady_clock;

static long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

TEST(Semaphore, StoredSignalsLetWaitsPassAtOnce)
{
    VLSemaphore sem;
    sem.signal();
    sem.signal();
    auto t = Clock::now();
    EXPECT_TRUE(sem.wait(5000));
    EXPECT_TRUE(sem.wait(5000));
    EXPECT_LT(msSince(t), 1000);
    EXPECT_FALSE(sem.wait(0));
}

TEST(Semaphore, TimesOutWithoutConsumingALaterSignal)
{
    VLSemaphore sem;
    auto t = Clock::now();
    EXPECT_FALSE(sem.wait(0));
    EXPECT_FALSE(sem.wait(60));
    EXPECT_GE(msSince(t), 55);
    sem.signal();
    EXPECT_TRUE(sem.wait(0));
}

TEST(Semaphore, InitialCountAndCrossThreadWake)
{
    VLSemaphore counted(2);
    EXPECT_TRUE(counted.wait(0));
    EXPECT_TRUE(counted.wait(0));
    EXPECT_FALSE(counted.wait(0));

    VLSemaphore sem;
    std::thread signaller([&sem] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sem.signal();
    });
    EXPECT_TRUE(sem.wait(-1));
    signaller.join();
}

TEST(OrderLocker, SameMutexIsLockedOnce)
{
    std::mutex m;
    {
        VLOrderLocker lock(m, m);
        EXPECT_FALSE(m.try_lock());
    }
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

TEST(OrderLocker, OppositeArgumentOrderNeverDeadlocks)
{
    // Mutexes far apart in memory make a 32-bit comparison disagree with the
    // full address order on 64-bit systems.
    std::vector<std::mutex> many(2);
    auto heap = std::make_unique<std::mutex>();
    std::mutex& a = many[0];
    std::mutex& b = *heap;
    long counter = 0;
    auto work = [&](bool flip) {
        for (int i = 0; i < 50000; ++i) {
            VLOrderLocker lock(flip ? b : a, flip ? a : b);
            ++counter;
        }
    };
    std::thread t1(work, false), t2(work, true);
    t1.join();
    t2.join();
    EXPECT_EQ(counter, 100000);
}

TEST(RWLock, ReadersShareWritersExclude)
{
    WfirstRWLock lock;
    std::atomic<int> readers{0}, maxReaders{0}, writers{0};
    std::atomic<bool> overlap{false};
    auto reader = [&] {
        for (int i = 0; i < 2000; ++i) {
            lock.lock_read();
            int now = ++readers;
            int prev = maxReaders.load();
            while (now > prev && !maxReaders.compare_exchange_weak(prev, now)) {
            }
            if (writers.load() != 0)
                overlap = true;
            --readers;
            lock.release_read();
        }
    };
    auto writer = [&] {
        for (int i = 0; i < 2000; ++i) {
            lock.lock_write();
            if (++writers != 1 || readers.load() != 0)
                overlap = true;
            --writers;
            lock.release_write();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(reader);
    threads.emplace_back(writer);
    threads.emplace_back(writer);
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(overlap);

    // Unbalanced releases are ignored rather than corrupting the counts.
    lock.release_read();
    lock.release_write();
    lock.lock_write();
    lock.release_write();
    lock.lock_read();
    lock.lock_read();
    lock.release_read();
    lock.release_read();
}
