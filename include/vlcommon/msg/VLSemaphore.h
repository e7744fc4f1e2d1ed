// Counting semaphore with a millisecond time-out, for one waiter at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Counting semaphore with a millisecond time-out.
class VLCOMMON_EXPORT VLSemaphore {
public:
    VLSemaphore();
    // Starts with count signals already given (none by default).
    explicit VLSemaphore(int count);
    VLSemaphore(const VLSemaphore&) = delete;
    VLSemaphore& operator=(const VLSemaphore&) = delete;

    // Adds one signal; safe from any thread. A signal given while nobody waits
    // is kept, and the next wait returns at once.
    void signal();

    // Takes one signal. timeoutMs < 0 waits without limit; 0 only looks. True
    // when a signal was taken, false on time-out (the count is then unchanged).
    // Spurious wake-ups are absorbed: the wait ends only on a signal or when
    // the time-out has really passed.
    bool wait(std::int64_t timeoutMs);

private:
    int m_count;
    std::mutex m_mutex;
    std::condition_variable m_cond;
};

} // namespace VELLORA
