// Locks two mutexes in one global order (by address), so that two threads
// locking the same pair in opposite argument order never deadlock.
#pragma once

#include <mutex>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Scoped lock of two mutexes, taken in address order.
class VLCOMMON_EXPORT VLOrderLocker {
public:
    // Locks both, the lower address first; locks once when a and b are the
    // same mutex. Both must outlive the locker.
    VLOrderLocker(std::mutex& a, std::mutex& b);
    // Unlocks the first-locked mutex, then the other.
    ~VLOrderLocker();
    VLOrderLocker(const VLOrderLocker&) = delete;
    VLOrderLocker& operator=(const VLOrderLocker&) = delete;

private:
    std::mutex* m_first;
    std::mutex* m_second; // null when both arguments were the same mutex
};

} // namespace VELLORA
