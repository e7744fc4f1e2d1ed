// Second process for the shared-memory and process-lock tests.
//   ipc_peer shm-check NAME SIZE TEXT   open NAME, expect SIZE bytes and TEXT at the data
//   ipc_peer shm-open NAME              exit with open(NAME, false, 0)'s result
//   ipc_peer shm-count NAME N           N times: lock, increment the first int, unlock
//   ipc_peer shm-lock-and-die NAME      lock the block's mutex and exit holding it
//   ipc_peer lock-and-die NAME          lock a CProcessLock and exit holding it
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <vlcommon/vlcommon.h>

using VELLORA::VLSharedMemory;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    std::string mode = argv[1];
    const char* name = argv[2];
    if (mode == "shm-check" && argc == 5) {
        VLSharedMemory shm;
        if (shm.open(name, false, 0) != 0)
            return 1;
        if (shm.getSharedMemorySize() != std::atoi(argv[3]))
            return 2;
        if (std::strcmp(static_cast<const char*>(shm.getData()), argv[4]) != 0)
            return 3;
        return 0;
    }
    if (mode == "shm-open") {
        VLSharedMemory shm;
        return shm.open(name, false, 0);
    }
    if (mode == "shm-count" && argc == 4) {
        VLSharedMemory shm;
        if (shm.open(name, false, 0) != 0)
            return 1;
        int n = std::atoi(argv[3]);
        auto* counter = static_cast<volatile int*>(shm.getData());
        for (int i = 0; i < n; ++i) {
            if (!shm.lock(0xFFFFFFFFu))
                return 2;
            int v = *counter;
            if (i % 64 == 0)
                usleep(10); // widen the window a lost update would need
            *counter = v + 1;
            shm.unlock();
        }
        return 0;
    }
    if (mode == "shm-lock-and-die") {
        VLSharedMemory shm;
        if (shm.open(name, false, 0) != 0 || !shm.lock(1000))
            return 1;
        _exit(0);
    }
    if (mode == "lock-and-die") {
        CProcessLock lock;
        if (!lock.initLock(name))
            return 1;
        lock.lock();
        _exit(0);
    }
    return 100;
}
