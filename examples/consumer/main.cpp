// Starts the library with a logger of its own, uses a few classes, stops.
#include <cstdarg>
#include <dlfcn.h>
#include <cstdio>
#include <mutex>
#include <string>

#include <vlcommon/vlcommon.h>

namespace {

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
    CProcessLock plock;
    ok = ok && plock.initLock(name.c_str());
    plock.lock();
    plock.unlock();
    VELLORA::VLSharedMemory shm;
    ok = ok && shm.open(name.c_str(), true, 16) == 0 && shm.getSharedMemorySize() == 20;
    shm.release();

    std::int64_t t0 = VELLORA::GetTickCount_64();
    VELLORA::mSleep(1);
    ok = ok && VELLORA::GetTickCount_64() >= t0;
    VELLORA::SetNameInternal(VELLORA::GetNactiveCurrentThreadID(), "consumer");
    ok = ok && VELLORA::getMsgSN() > 0;

    // The installed library reports its own version.
    Dl_info info{};
    ok = ok && dladdr(reinterpret_cast<void*>(&VELLORA::InitVLCommon), &info) != 0 && info.dli_fname;
    std::string dllVer = ok ? VELLORA::GetDllVer(info.dli_fname) : std::string();
    ok = ok && dllVer.rfind(std::string(VELLORA::VLCommonVersion()) + ".", 0) == 0;
    std::printf("library %s, file version %s\n", info.dli_fname ? info.dli_fname : "?", dllVer.c_str());

    VELLORA::UninitVLCommon();
    VELLORA::SetVLCommonLogger(nullptr);
    std::printf("consumer %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
