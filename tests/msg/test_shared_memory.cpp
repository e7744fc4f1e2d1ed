#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

#include "VLTestSupport.h"

using namespace VELLORA;

namespace {

// A name no other test run uses.
std::string uniqueName(const char* what)
{
    return std::string("vltest ") + what + " " + std::to_string(vltest::processId()) + "/" +
           std::to_string(GetTickCount_64());
}

#ifndef _WIN32
// A holder that dies leaves its objects behind (harmless, they are reused);
// remove the ones this test run made. Windows' kernel objects go with their
// last handle, a dead holder's included.
class RemoveLeftovers : public ::testing::Environment {
public:
    void TearDown() override
    {
        std::string tag = "vltest_20";
        std::string pid = "_20" + std::to_string(vltest::processId()) + "_2f";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
            std::string n = e.path().filename().string();
            if (n.rfind("vlc.", 0) == 0 && n.find(tag) != std::string::npos && n.find(pid) != std::string::npos)
                std::filesystem::remove(e.path(), ec);
        }
    }
};
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new RemoveLeftovers);
#endif

} // namespace

TEST(SharedMemory, SecondProcessSeesCreatorsSizeAndData)
{
    std::string name = uniqueName("shm");
    VLSharedMemory shm;
    ASSERT_EQ(shm.open(name.c_str(), true, 100), 0);
    EXPECT_TRUE(shm.isValide());
    EXPECT_EQ(shm.getSharedMemorySize(), 104); // the size header counts
    std::strcpy(static_cast<char*>(shm.getData()), "hello from the creator");

    EXPECT_EQ(vltest::runProcess(vltest::helperPath("ipc_peer"),
                                 {"shm-check", name, "104", "hello from the creator"}),
              0);
    EXPECT_TRUE(VLSharedMemory::IsExist(name.c_str()));

    // Opening again in this process reads the size from the header, ignoring the argument.
    VLSharedMemory again;
    ASSERT_EQ(again.open(name.c_str(), true, 5000), 0);
    EXPECT_EQ(again.getSharedMemorySize(), 104);
    EXPECT_STREQ(static_cast<const char*>(again.getData()), "hello from the creator");
}

TEST(SharedMemory, MissingBlockWithoutCreateAndTheBlockGoesWithItsLastHolder)
{
    std::string name = uniqueName("gone");
    VLSharedMemory shm;
    EXPECT_EQ(shm.open(name.c_str(), false, 10), 2);
    EXPECT_FALSE(shm.isValide());
    EXPECT_EQ(shm.getData(), nullptr);
    EXPECT_FALSE(VLSharedMemory::IsExist(name.c_str()));

    ASSERT_EQ(shm.open(name.c_str(), true, 10), 0);
    {
        VLSharedMemory copy = shm; // copies share one hold on the block
        shm.release();
        EXPECT_EQ(shm.getData(), nullptr);
        EXPECT_NE(copy.getData(), nullptr);
        EXPECT_TRUE(VLSharedMemory::IsExist(name.c_str()));
    }
    EXPECT_FALSE(VLSharedMemory::IsExist(name.c_str()));
    EXPECT_EQ(vltest::runProcess(vltest::helperPath("ipc_peer"), {"shm-open", name}), 2);
}

TEST(SharedMemory, WithoutHeaderAndBadSizes)
{
    std::string name = uniqueName("raw");
    VLSharedMemory raw(false);
    ASSERT_EQ(raw.open(name.c_str(), true, 64), 0);
    EXPECT_EQ(raw.getSharedMemorySize(), 64);
    static_cast<char*>(raw.getData())[63] = 'z';

    VLSharedMemory whole(false);
    ASSERT_EQ(whole.open(name.c_str(), false, 0), 0); // size 0 maps the whole block
#ifdef _WIN32
    EXPECT_EQ(whole.getSharedMemorySize(), 4096); // a mapping is whole pages there
#else
    EXPECT_EQ(whole.getSharedMemorySize(), 64);
#endif
    EXPECT_EQ(static_cast<char*>(whole.getData())[63], 'z');

    VLSharedMemory bad;
    EXPECT_EQ(bad.open(uniqueName("neg").c_str(), true, -1), 87);
    EXPECT_EQ(bad.open("", true, 10), 87);
    EXPECT_EQ(bad.open(nullptr, true, 10), 87);
}

TEST(SharedMemory, LockExcludesOtherProcesses)
{
    std::string name = uniqueName("count");
    VLSharedMemory shm;
    ASSERT_EQ(shm.open(name.c_str(), true, sizeof(int)), 0);
    *static_cast<int*>(shm.getData()) = 0;
    int rc1 = -1, rc2 = -1;
    std::thread a([&] { rc1 = vltest::runProcess(vltest::helperPath("ipc_peer"), {"shm-count", name, "2000"}); });
    std::thread b([&] { rc2 = vltest::runProcess(vltest::helperPath("ipc_peer"), {"shm-count", name, "2000"}); });
    a.join();
    b.join();
    EXPECT_EQ(rc1, 0);
    EXPECT_EQ(rc2, 0);
    EXPECT_EQ(*static_cast<int*>(shm.getData()), 4000);
}

TEST(SharedMemory, HolderThatDiesReleasesTheLock)
{
    std::string name = uniqueName("die");
    VLSharedMemory shm;
    ASSERT_EQ(shm.open(name.c_str(), true, 16), 0);
    ASSERT_EQ(vltest::runProcess(vltest::helperPath("ipc_peer"), {"shm-lock-and-die", name}), 0);
    EXPECT_TRUE(shm.lock(5000));
    EXPECT_TRUE(shm.unlock());
    EXPECT_TRUE(shm.lock(5000)); // and it stays usable afterwards
    EXPECT_TRUE(shm.unlock());
}

TEST(ProcessLock, HolderThatDiesDoesNotLockOthersOut)
{
    std::string name = uniqueName("plock");
    CProcessLock lock;
    ASSERT_TRUE(lock.initLock(name.c_str()));
    EXPECT_TRUE(lock.initLock("another name is ignored once open"));
    ASSERT_EQ(vltest::runProcess(vltest::helperPath("ipc_peer"), {"lock-and-die", name}), 0);

    bool acquired = false;
    std::thread t([&] {
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    t.join();
    EXPECT_TRUE(acquired);

    CProcessLock copy = lock; // copies share the mutex
    copy.lock();
    copy.lock(); // recursive for its holder
    copy.unlock();
    copy.unlock();

    CProcessLock none;
    none.lock(); // before initLock: nothing
    none.unlock();
    EXPECT_FALSE(none.initLock(nullptr));
}

namespace {

int peer(std::initializer_list<std::string> args)
{
    return vltest::runProcess(vltest::helperPath("ipc_peer"), std::vector<std::string>(args));
}

} // namespace

// A lock closed while held used to stay held for ever: its mutex was unmapped,
// so neither an unlock nor the holder's death could reach it. A second holder
// keeps the name alive, so the peers meet the same mutex.
TEST(ProcessLock, ClosingAHeldLockReleasesIt)
{
    const std::string name = uniqueName("plock-close");
    CProcessLock keeper;
    ASSERT_TRUE(keeper.initLock(name.c_str()));
    {
        CProcessLock lock;
        ASSERT_TRUE(lock.initLock(name.c_str()));
        lock.lock();
        lock.lock();
        CProcessLock copy = lock;
        copy.lock();
    }
    EXPECT_EQ(peer({"lock-within", name, "10000"}), 0);

    // A process that closes it held and then exits.
    ASSERT_EQ(peer({"lock-close-and-die", name}), 0);
    EXPECT_EQ(peer({"lock-within", name, "10000"}), 0);
}

TEST(SharedMemory, ReleasingAHeldBlockReleasesItsLock)
{
    const std::string name = uniqueName("release-held");
    VLSharedMemory keeper;
    ASSERT_EQ(keeper.open(name.c_str(), true, 16), 0);
    VLSharedMemory shm;
    ASSERT_EQ(shm.open(name.c_str(), false, 0), 0);
    ASSERT_TRUE(shm.lock(5000));
    shm.release();
    EXPECT_EQ(peer({"shm-open", name}), 0);

    // Released held in another process, which then exits.
    ASSERT_EQ(peer({"shm-release-held-and-die", name}), 0);
    std::thread t([&] {
        EXPECT_TRUE(keeper.lock(10000));
        EXPECT_TRUE(keeper.unlock());
    });
    t.join();
    EXPECT_EQ(peer({"shm-open", name}), 0);
}

// open and release wait for the block's mutex only so long: another process
// holding it with lock() gives 258 instead of an open that never returns.
TEST(SharedMemory, OpenGivesUpOnAMutexHeldElsewhere)
{
    const std::string name = uniqueName("held");
    VLSharedMemory keeper;
    ASSERT_EQ(keeper.open(name.c_str(), true, 16), 0);
    auto* flag = static_cast<volatile char*>(keeper.getData());
    flag[0] = 0;
    int holder = -1;
    std::thread t([&] { holder = peer({"shm-hold", name, "10000"}); });
    ASSERT_TRUE(vltest::waitUntil([&] { return flag[0] == 1; }, 30000));

    VLSharedMemory other;
    const std::int64_t start = GetTickCount_64();
    EXPECT_EQ(other.open(name.c_str(), false, 0), 258);
    const std::int64_t waited = GetTickCount_64() - start;
    EXPECT_GE(waited, 4000);
    EXPECT_LT(waited, 15000);
    EXPECT_FALSE(other.isValide());
    t.join();
    EXPECT_EQ(holder, 0);
    // The holder died with it: the next open and lock get it.
    EXPECT_EQ(other.open(name.c_str(), false, 0), 0);
    EXPECT_TRUE(other.lock(5000));
    EXPECT_TRUE(other.unlock());
}

#ifndef _WIN32
// Another user's object is never adopted, whatever its mode: root could open a
// squatter's 0666 object, and the squatter could then hold the lock or read
// the data. Made here as ours, then handed to another user. POSIX only: the
// objects are files under /dev/shm there; Windows' kernel objects carry
// access lists instead.
TEST(SharedMemory, ObjectsOfAnotherUserAreRefused)
{
    if (!vltest::isElevated())
        GTEST_SKIP() << "needs root to hand an object to another user";
    const uid_t nobody = 65534;
    struct Case {
        const char* what;
        bool foreignMutex;
        bool foreignMap;
    };
    const Case cases[] = {
        {"foreign mutex", true, false},
        {"foreign mapping", false, true},
        {"both foreign", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Plain characters only, so the object names need no escaping.
        const std::string name = "vltest-foreign-" + std::to_string(vltest::processId()) + "-" + std::to_string(GetTickCount_64());
        const std::string mutexFile = "/dev/shm/vlc.mutex." + name + "Mut";
        const std::string mapFile = "/dev/shm/vlc.map." + name;
        VLSharedMemory squatter;
        ASSERT_EQ(squatter.open(name.c_str(), true, 16), 0);
        for (const auto& [foreign, file] : {std::make_pair(c.foreignMutex, mutexFile), std::make_pair(c.foreignMap, mapFile)}) {
            if (foreign) {
                ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0) << file;
                ASSERT_EQ(::chmod(file.c_str(), 0666), 0) << file;
            }
        }
        VLSharedMemory victim;
        EXPECT_EQ(victim.open(name.c_str(), false, 0), 5);
        EXPECT_EQ(victim.open(name.c_str(), true, 16), 5);
        EXPECT_FALSE(victim.isValide());
        EXPECT_EQ(VLSharedMemory::IsExist(name.c_str()), !c.foreignMutex);
        CProcessLock lock;
        EXPECT_EQ(lock.initLock((name + "Mut").c_str()), !c.foreignMutex);
    }
}
#endif
