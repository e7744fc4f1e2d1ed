#include "vlcommon/sys/VLClock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace VELLORA {

std::int64_t GetTickCount_64()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t GetCurrentSystemTime()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int GetNactiveCurrentThreadID()
{
    // The id never changes for a thread; ask the kernel once.
    thread_local const int tid = static_cast<int>(::syscall(SYS_gettid));
    return tid;
}

void mSleep(int ms)
{
    if (ms <= 0) {
        sched_yield();
        return;
    }
    timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) == -1 && errno == EINTR) {
    }
}

void SetNameInternal(int threadId, const char* name)
{
    if (!name)
        return;
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    if (threadId == GetNactiveCurrentThreadID()) {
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

} // namespace VELLORA
