// Windows only: process locks and shared memory are the kernel's own named
// objects, so that any Win32 code (a module built against the Windows
// library, say) shares them by name.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;

namespace {

std::string uniqueName(const char* what)
{
    return std::string("vltest ") + what + " " + std::to_string(GetCurrentProcessId()) + "/"
           + std::to_string(GetTickCount_64());
}

std::wstring wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace

TEST(NamedObjects, ABlockIsTheNamedMappingGuardedByTheMutexNameMut)
{
    const std::string name = uniqueName("block");
    VLSharedMemory shm;
    ASSERT_EQ(shm.open(name.c_str(), true, 100), 0);
    std::strcpy(static_cast<char*>(shm.getData()), "hello");

    HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, wide(name).c_str());
    ASSERT_NE(map, nullptr);
    const auto* view = static_cast<const unsigned char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 104));
    ASSERT_NE(view, nullptr);
    // The size header, little-endian, then the data.
    EXPECT_EQ(view[0] | view[1] << 8 | view[2] << 16 | view[3] << 24, 104);
    EXPECT_STREQ(reinterpret_cast<const char*>(view) + 4, "hello");
    UnmapViewOfFile(view);
    CloseHandle(map);

    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name + "Mut").c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_TRUE(shm.lock(1000));
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT)); }).join();
    EXPECT_TRUE(shm.unlock());
    std::thread([&] {
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
        ReleaseMutex(mutex);
    }).join();
    CloseHandle(mutex);
}

TEST(NamedObjects, ABlockMadeByPlainWin32CallsOpens)
{
    const std::string name = uniqueName("peer");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name + "Mut").c_str());
    HANDLE map = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 36, wide(name).c_str());
    ASSERT_NE(mutex, nullptr);
    ASSERT_NE(map, nullptr);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 36));
    ASSERT_NE(view, nullptr);
    view[0] = 36;
    std::strcpy(reinterpret_cast<char*>(view) + 4, "from a peer");

    VLSharedMemory shm;
    ASSERT_EQ(shm.open(name.c_str(), false, 0), 0);
    EXPECT_EQ(shm.getSharedMemorySize(), 36);
    EXPECT_STREQ(static_cast<const char*>(shm.getData()), "from a peer");
    EXPECT_TRUE(VLSharedMemory::IsExist(name.c_str()));
    shm.release();
    UnmapViewOfFile(view);
    CloseHandle(map);
    CloseHandle(mutex);
    EXPECT_FALSE(VLSharedMemory::IsExist(name.c_str()));
}

// A Win32 thread that ends holding the mutex abandons it (WAIT_ABANDONED):
// the next locker gets it.
TEST(NamedObjects, AMutexAbandonedByAThreadIsAcquired)
{
    const std::string name = uniqueName("abandoned");
    CProcessLock lock;
    ASSERT_TRUE(lock.initLock(name.c_str()));
    std::thread([&] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        CloseHandle(m);
    }).join();
    std::atomic<bool> acquired{false};
    std::thread([&] {
        lock.lock();
        acquired = true;
        lock.unlock();
    }).join();
    EXPECT_TRUE(acquired.load());
}

TEST(NamedObjects, NamesThatCannotNameASharedMutexAreRefused)
{
    CProcessLock unnamed; // would be a mutex no other process can open
    EXPECT_FALSE(unnamed.initLock(""));
    // Mutexes and mappings share one namespace.
    const std::string name = uniqueName("clash");
    VLSharedMemory shm;
    ASSERT_EQ(shm.open(name.c_str(), true, 16), 0);
    CProcessLock clash;
    EXPECT_FALSE(clash.initLock(name.c_str()));
    VLSharedMemory notUtf8;
    EXPECT_EQ(notUtf8.open("vltest \xff\xfe", true, 16), 123);
}
