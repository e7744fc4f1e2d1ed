// Not part of the public interface.
//
// Views into the one timer thread for tests and benchmarks, and what the
// VLTimers' owner tables need of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLTimer.h"

namespace VELLORA {
namespace timerthread {

// Kernel id of the running timer thread; 0 while there is none.
int threadId();

// CPU time the timer thread has used, in nanoseconds; -1 while there is none.
std::int64_t cpuTimeNs();

// Whether timerId is registered, and its due time (GetTickCount_64
// milliseconds), -1 when it is not. May be called from inside a callback.
bool isRegistered(int timerId);
std::int64_t dueOf(int timerId);

// Number of registered timers.
std::size_t count();

// Registers a single-shot timerId due at the GetTickCount_64 millisecond due
// (at once when that is past); false while the timer thread is not running.
bool startAt(int timerId, std::int64_t due, VLTimerCallback callback);

// Changes whenever the timer thread starts or stops, which forgets every
// registered timer.
unsigned int epoch();

} // namespace timerthread
} // namespace VELLORA
