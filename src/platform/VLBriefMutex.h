// Not part of the public interface.
//
// A mutex for critical sections of a few dozen instructions that a posting
// thread and a serving thread take at high rates. A plain mutex puts a taker
// that finds it held to sleep in the kernel at once, and its holder then
// needs a system call to wake it: two system calls for a wait of nanoseconds,
// after which the two threads tend to keep meeting on the lock. This one
// tries again for a moment first and sleeps only when the holder is still at
// it (most likely preempted).
#pragma once

#include <mutex>

#include "platform/VLLookAgain.h"

namespace VELLORA {
namespace platform {

class BriefMutex {
public:
    // Attempts before sleeping, a pause between two.
    static constexpr int kTries = 32;

    void lock()
    {
        for (int i = 0; i < kTries; ++i) {
            if (m_mutex.try_lock())
                return;
            cpuRelax();
        }
        m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

    // What a condition variable waits with (std::unique_lock<std::mutex>).
    std::mutex& native() { return m_mutex; }

private:
    std::mutex m_mutex;
};

} // namespace platform
} // namespace VELLORA
