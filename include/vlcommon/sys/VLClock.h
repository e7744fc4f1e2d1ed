// Clock, thread identity, sleep and thread naming. Safe from any thread.
#pragma once

#include <cstdint>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Milliseconds of the monotonic clock. Every time-out, due time and age in the
// library is measured in this clock; it never goes backwards.
VLCOMMON_EXPORT std::int64_t GetTickCount_64();

// Wall clock: milliseconds since 1970-01-01 00:00:00 UTC.
VLCOMMON_EXPORT std::int64_t GetCurrentSystemTime();

// The kernel's id of the calling thread (gettid on Linux, GetCurrentThreadId
// on Windows). Used for object
// ownership and the thread registry; distinct for every live thread.
VLCOMMON_EXPORT int GetNactiveCurrentThreadID();

// Suspends the calling thread for ms milliseconds (nothing for ms <= 0).
VLCOMMON_EXPORT void mSleep(int ms);

// Names the thread with kernel id threadId (of this process) as debuggers and
// tools such as top and gdb show it. Linux keeps at most 15 bytes of a name;
// longer names are cut. Windows names it with SetThreadDescription where the
// system has that call, else, only while a debugger is attached, with the
// debugger's thread-naming exception. Never blocks or signals the named
// thread; a thread id that is not ours is ignored.
VLCOMMON_EXPORT void SetNameInternal(int threadId, const char* name);

} // namespace VELLORA
