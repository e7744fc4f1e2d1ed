// The bookkeeping of a named mutex's holds, the same on every platform.
#include "platform/VLIpc.h"

#include "platform/VLClock.h"

namespace VELLORA {
namespace platform {

NamedMutex::LockResult NamedMutex::lock(std::int64_t timeoutMs)
{
    const LockResult r = lockMutex(timeoutMs);
    if (r == LockResult::Acquired || r == LockResult::Abandoned) {
        m_holder.store(currentThreadId(), std::memory_order_relaxed);
        m_holds.fetch_add(1, std::memory_order_release);
    }
    return r;
}

bool NamedMutex::unlock()
{
    if (!unlockMutex())
        return false;
    int holds = m_holds.load(std::memory_order_relaxed);
    while (holds > 0 && !m_holds.compare_exchange_weak(holds, holds - 1, std::memory_order_relaxed)) {
    }
    return true;
}

bool NamedMutex::releaseHolds()
{
    int holds = m_holds.exchange(0, std::memory_order_acquire);
    if (holds == 0)
        return true;
    // Only one thread can hold it, so a hold is either all ours or none.
    if (m_holder.load(std::memory_order_relaxed) != currentThreadId())
        return false;
    while (holds-- > 0 && unlockMutex()) {
    }
    return true;
}

} // namespace platform
} // namespace VELLORA
