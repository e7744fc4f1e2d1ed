// Not part of the public interface.
//
// The millisecond clocks, thread identity and naming, and calendar time.
#pragma once

#include <cstdint>
#include <ctime>
#include <thread>

namespace VELLORA {
namespace platform {

// Milliseconds of the system's monotonic clock. Its epoch is that of
// std::chrono::steady_clock, so a deadline in this clock can be waited for
// as a steady_clock time point.
std::int64_t monotonicMs();

// Milliseconds since 1970-01-01 00:00 UTC of the system's wall clock.
std::int64_t wallClockMs();

// The kernel's id of the calling thread, distinct for every live thread of
// the system.
int currentThreadId();

// Names a thread of this process (by currentThreadId) as debuggers and tools
// show it, cut to what the system keeps (15 bytes on Linux). Never blocks or
// signals that thread; an id that is not ours is ignored.
void setThreadName(int threadId, const char* name);

// Processor time the thread has used so far, in nanoseconds; -1 when the
// system cannot tell (the thread has ended, say).
std::int64_t threadCpuTimeNs(std::thread::native_handle_type thread);

// seconds since 1970-01-01 00:00 UTC as local or UTC calendar time; false
// when the system cannot represent it.
bool calendarTime(std::int64_t seconds, bool local, std::tm& out);

} // namespace platform
} // namespace VELLORA
