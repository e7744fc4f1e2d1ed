#include "platform/VLClock.h"

#include <string>

#include <windows.h>

#include <pthread.h>

#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {

namespace {

// 100 ns ticks between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr std::int64_t kEpochDelta = 116444736000000000LL;

std::int64_t counterFrequency()
{
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 0;
}

// Asked once when the library is loaded.
const std::int64_t g_frequency = counterFrequency();

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 1607 and later; older systems lack the call.
SetThreadDescriptionFn setThreadDescription()
{
    static const SetThreadDescriptionFn fn = [] {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<SetThreadDescriptionFn>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    return fn;
}

constexpr DWORD kNameThreadException = 0x406D1388;

// The record debuggers read from the naming exception.
#pragma pack(push, 8)
struct ThreadNameInfo {
    DWORD type; // 0x1000
    LPCSTR name;
    DWORD threadId;
    DWORD flags;
};
#pragma pack(pop)

// Without structured exception handling in this compiler, a vectored handler
// takes the exception back when the debugger passed it on.
LONG WINAPI swallowNameException(EXCEPTION_POINTERS* info)
{
    return info->ExceptionRecord->ExceptionCode == kNameThreadException ? EXCEPTION_CONTINUE_EXECUTION
                                                                         : EXCEPTION_CONTINUE_SEARCH;
}

void raiseNameException(DWORD threadId, const char* name)
{
    ThreadNameInfo info;
    info.type = 0x1000;
    info.name = name;
    info.threadId = threadId;
    info.flags = 0;
    PVOID handler = AddVectoredExceptionHandler(1, swallowNameException);
    if (!handler)
        return;
    RaiseException(kNameThreadException, 0, sizeof(info) / sizeof(ULONG_PTR),
                   reinterpret_cast<const ULONG_PTR*>(&info));
    RemoveVectoredExceptionHandler(handler);
}

} // namespace

std::int64_t monotonicMs()
{
    if (g_frequency == 0)
        return wallClockMs();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    // Whole seconds and the rest apart: counter * 1000 overflows after weeks
    // of uptime at a gigahertz frequency.
    return c.QuadPart / g_frequency * 1000 + c.QuadPart % g_frequency * 1000 / g_frequency;
}

std::int64_t wallClockMs()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const std::int64_t ticks = static_cast<std::int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
    return (ticks - kEpochDelta) / 10000;
}

int currentThreadId()
{
    return static_cast<int>(GetCurrentThreadId());
}

void setThreadName(int threadId, const char* name)
{
    if (threadId <= 0 || !name)
        return;
    const DWORD tid = static_cast<DWORD>(threadId);
    if (SetThreadDescriptionFn describe = setThreadDescription()) {
        HANDLE thread = tid == GetCurrentThreadId() ? GetCurrentThread()
                                                    : OpenThread(THREAD_SET_LIMITED_INFORMATION
                                                                     | THREAD_QUERY_LIMITED_INFORMATION,
                                                                 FALSE, tid);
        if (!thread)
            return;
        std::wstring wide;
        if ((thread == GetCurrentThread() || GetProcessIdOfThread(thread) == GetCurrentProcessId())
            && win::toWide(name, wide))
            describe(thread, wide.c_str());
        if (thread != GetCurrentThread())
            CloseHandle(thread);
        return;
    }
    if (!IsDebuggerPresent())
        return;
    if (tid != GetCurrentThreadId()) {
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid);
        if (!thread)
            return;
        const bool ours = GetProcessIdOfThread(thread) == GetCurrentProcessId();
        CloseHandle(thread);
        if (!ours)
            return;
    }
    raiseNameException(tid, name);
}

std::int64_t threadCpuTimeNs(std::thread::native_handle_type thread)
{
    HANDLE h = pthread_gethandle(thread);
    FILETIME creation, exit, kernel, user;
    if (!h || !GetThreadTimes(h, &creation, &exit, &kernel, &user))
        return -1;
    auto ticks = [](const FILETIME& t) {
        return static_cast<std::int64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) * 100;
}

bool calendarTime(std::int64_t seconds, bool local, std::tm& out)
{
    const __time64_t t = static_cast<__time64_t>(seconds);
    return (local ? _localtime64_s(&out, &t) : _gmtime64_s(&out, &t)) == 0;
}

} // namespace platform
} // namespace VELLORA
