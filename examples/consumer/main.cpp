// Starts the library with a logger of its own, uses a few classes, stops.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <vlcommon/vlcommon.h>

namespace {

// The file of the module that holds the library's code; empty when unknown.
std::string libraryFile()
{
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&VELLORA::InitVLCommon), &module))
        return std::string();
    wchar_t wide[MAX_PATH];
    const DWORD n = GetModuleFileNameW(module, wide, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    char utf8[4 * MAX_PATH];
    const int len = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, len > 0 ? len : 0);
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&VELLORA::InitVLCommon), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
#endif
}

class CountingLogger : public VELLORA::VLlogger {
public:
    void writeLog(VELLORA::VLSDK_LOG_LEVEL_DEF, const char* module, const char* format, va_list args) override
    {
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        lastModule = module;
        lastText = text;
        ++lines;
    }
    int lines = 0;
    std::string lastModule;
    std::string lastText;
};

} // namespace

int main()
{
    CountingLogger logger;
    VELLORA::SetVLCommonLogger(&logger);
    VELLORA::InitVLCommon();

    VELLORA::VLOutPutDebug("consumer %d", 42);
    bool ok = logger.lines == 1 && logger.lastModule == "VLDebug" && logger.lastText == "consumer 42";

    VELLORA::VLSemaphore sem;
    sem.signal();
    ok = ok && sem.wait(0);

    std::mutex a, b;
    { VELLORA::VLOrderLocker both(a, b); }
    WfirstRWLock rw;
    rw.lock_read();
    rw.release_read();

    std::string name = "consumer " + std::to_string(VELLORA::GetNactiveCurrentThreadID()) + " " +
                       std::to_string(VELLORA::GetCurrentSystemTime());
    // Windows keeps mutexes and mappings in one namespace: one name each.
    CProcessLock plock;
    ok = ok && plock.initLock((name + " lock").c_str());
    plock.lock();
    plock.unlock();
    VELLORA::VLSharedMemory shm;
    ok = ok && shm.open((name + " memory").c_str(), true, 16) == 0 && shm.getSharedMemorySize() == 20;
    shm.release();

    std::int64_t t0 = VELLORA::GetTickCount_64();
    VELLORA::mSleep(1);
    ok = ok && VELLORA::GetTickCount_64() >= t0;
    VELLORA::SetNameInternal(VELLORA::GetNactiveCurrentThreadID(), "consumer");
    ok = ok && VELLORA::getMsgSN() > 0;

    // The installed library reports its own version.
    const std::string library = libraryFile();
    ok = ok && !library.empty();
    std::string dllVer = ok ? VELLORA::GetDllVer(library) : std::string();
    ok = ok && dllVer.rfind(std::string(VELLORA::VLCommonVersion()) + ".", 0) == 0;
    std::printf("library %s, file version %s\n", library.empty() ? "?" : library.c_str(), dllVer.c_str());

    VELLORA::UninitVLCommon();
    VELLORA::SetVLCommonLogger(nullptr);
    std::printf("consumer %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
