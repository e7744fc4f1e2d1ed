// Second process for the shared-memory and process-lock tests.
//   ipc_peer shm-check NAME SIZE TEXT   open NAME, expect SIZE bytes and TEXT at the data
//   ipc_peer shm-open NAME              exit with open(NAME, false, 0)'s result
//   ipc_peer shm-count NAME N           N times: lock, increment the first int, unlock
//   ipc_peer shm-lock-and-die NAME      lock the block's mutex and exit holding it
//   ipc_peer lock-and-die NAME          lock a CProcessLock and exit holding it
//   ipc_peer lock-within NAME MS        exit 0 when a CProcessLock is acquired within MS, else 3
//   ipc_peer lock-close-and-die NAME    lock a CProcessLock, close it holding it, exit
//   ipc_peer shm-hold NAME MS           open, lock, set the first data byte to 1, hold MS, exit
//   ipc_peer shm-release-held-and-die NAME   open, lock, release holding it, exit
// Every mode ends within a minute: a hang shows as exit 142 (as SIGALRM would).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <vlcommon/vlcommon.h>

#include "VLTestOs.h"

using VELLORA::VLSharedMemory;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    vltest::exitAfter(60, 142);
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
                std::this_thread::sleep_for(std::chrono::microseconds(10)); // widen the window a lost update would need
            *counter = v + 1;
            shm.unlock();
        }
        return 0;
    }
    if (mode == "shm-lock-and-die") {
        VLSharedMemory shm;
        if (shm.open(name, false, 0) != 0 || !shm.lock(1000))
            return 1;
        std::_Exit(0);
    }
    if (mode == "lock-within" && argc == 4) {
        CProcessLock lock;
        if (!lock.initLock(name))
            return 1;
        std::atomic<bool> acquired{false};
        std::thread([&] {
            lock.lock();
            acquired = true;
        }).detach();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[3]));
        while (!acquired && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::_Exit(acquired ? 0 : 3);
    }
    if (mode == "lock-close-and-die") {
        {
            CProcessLock lock;
            if (!lock.initLock(name))
                return 1;
            lock.lock();
            lock.lock();
        }
        std::_Exit(0);
    }
    if (mode == "shm-hold" && argc == 4) {
        VLSharedMemory shm;
        if (shm.open(name, false, 0) != 0 || !shm.lock(1000))
            return 1;
        static_cast<volatile char*>(shm.getData())[0] = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
        std::_Exit(0);
    }
    if (mode == "shm-release-held-and-die") {
        VLSharedMemory shm;
        if (shm.open(name, false, 0) != 0 || !shm.lock(1000))
            return 1;
        shm.release();
        std::_Exit(0);
    }
    if (mode == "lock-and-die") {
        CProcessLock lock;
        if (!lock.initLock(name))
            return 1;
        lock.lock();
        std::_Exit(0);
    }
    return 100;
}
