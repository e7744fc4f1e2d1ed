#include "platform/VLClock.h"

#include <chrono>
#include <cstdio>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace VELLORA {
namespace platform {

std::int64_t monotonicMs()
{
    // steady_clock is CLOCK_MONOTONIC on Linux.
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t wallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int currentThreadId()
{
    // The id never changes for a thread; ask the kernel once.
    thread_local const int tid = static_cast<int>(::syscall(SYS_gettid));
    return tid;
}

void setThreadName(int threadId, const char* name)
{
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    if (threadId == currentThreadId()) {
        pthread_setname_np(pthread_self(), shortName);
        return;
    }
    if (threadId <= 0)
        return;
    // Another thread of ours: its comm file takes the name without touching it.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", threadId);
    if (FILE* f = std::fopen(path, "w")) {
        std::fputs(shortName, f);
        std::fclose(f);
    }
}

std::int64_t threadCpuTimeNs(std::thread::native_handle_type thread)
{
    clockid_t cid;
    if (pthread_getcpuclockid(thread, &cid) != 0)
        return -1;
    timespec ts{};
    if (clock_gettime(cid, &ts) != 0)
        return -1;
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool calendarTime(std::int64_t seconds, bool local, std::tm& out)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    return (local ? localtime_r(&t, &out) : gmtime_r(&t, &out)) != nullptr;
}

} // namespace platform
} // namespace VELLORA
