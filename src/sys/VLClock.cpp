#include "vlcommon/sys/VLClock.h"

#include <chrono>
#include <thread>

#include "platform/VLClock.h"

namespace VELLORA {

std::int64_t GetTickCount_64()
{
    return platform::monotonicMs();
}

std::int64_t GetCurrentSystemTime()
{
    return platform::wallClockMs();
}

int GetNactiveCurrentThreadID()
{
    return platform::currentThreadId();
}

void mSleep(int ms)
{
    if (ms <= 0) {
        std::this_thread::yield();
        return;
    }
    // Resumes after a signal until the whole time has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetNameInternal(int threadId, const char* name)
{
    if (name)
        platform::setThreadName(threadId, name);
}

} // namespace VELLORA
