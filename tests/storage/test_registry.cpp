// Registry store: path syntax and result codes, value round trips, keys that
// must exist before writing, the hardware keys, and several writers at once.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <vlcommon/storage/VLRegistry.h>

#include "VLTestSupport.h"

namespace {

// The key the tests write below. On Windows the real registry, which test
// programs that run at once share: each test gets a key of its own (set by
// the fixture), removed around it.
std::string kKeyName = "Test";
std::string kKey = "HKEY_CURRENT_USER\\Software\\" + kKeyName;

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef _WIN32
        kKeyName = std::string("VLCommonTest_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        kKey = "HKEY_CURRENT_USER\\Software\\" + kKeyName;
#endif
        SetRegistryUserStore(m_user);
        SetRegistryMachineStore(m_machine);
        removeOwnKeys();
    }
    void TearDown() override
    {
        removeOwnKeys();
        SetRegistryUserStore("");
        SetRegistryMachineStore("");
    }
    static void removeOwnKeys()
    {
#ifdef _WIN32
        DelRegKeyTree(kKey);
        DelRegKey("HKEY_CURRENT_USER\\\\AtRoot");
#endif
    }

    vltest::TempDir m_dir;
    std::string m_user = m_dir.file("u/user.db");
    std::string m_machine = m_dir.file("m/machine.db");
};

TEST_F(Registry, UnparsablePathsGive13AndEmptyValueNameOnDeleteGives87)
{
    const char* bad[] = {
        "HKEY_CURRENT_USER\\Name", "hkey_current_user\\Software\\Name", "HKEY_CURRENT_USER", "",
        "HKEY_NOWHERE\\Software\\Name", "\\Software\\Name",
    };
    for (const char* path : bad) {
        unsigned int n = 7;
        std::string s = "keep";
        EXPECT_EQ(GetRegKey(path, n), 13u) << path;
        EXPECT_EQ(GetRegKey(path, s), 13u) << path;
        EXPECT_EQ(SetRegKey(path, 1u), 13u) << path;
        EXPECT_EQ(SetRegKey(path, std::string("x")), 13u) << path;
        EXPECT_EQ(DelRegKey(path), 13u) << path;
        EXPECT_EQ(n, 7u);
        EXPECT_EQ(s, "keep");
    }
    EXPECT_EQ(DelRegKey("HKEY_CURRENT_USER\\Software\\"), 87u);
    EXPECT_EQ(CreateRegKey("HKEY_NOWHERE\\Software"), 13u);
    EXPECT_EQ(DelRegKeyTree("hkey_current_user\\Software"), 13u);
    // Every root name parses; a store that does not exist has no keys.
    for (const char* root : {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                             "HKEY_PERFORMANCE_DATA", "HKEY_PERFORMANCE_TEXT", "HKEY_PERFORMANCE_NLSTEXT",
                             "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"}) {
        unsigned int n = 0;
        EXPECT_EQ(GetRegKey(std::string(root) + "\\Software\\Name", n), 2u) << root;
    }
}

TEST_F(Registry, WritingBelowAMissingKeyFailsAndCreatesNothing)
{
    EXPECT_EQ(SetRegKey(kKey + "\\Name", std::string("v")), 2u);
    EXPECT_EQ(SetRegKey(kKey + "\\Name", 5u), 2u);
    EXPECT_EQ(DelRegKey(kKey + "\\Name"), 2u);
#ifndef _WIN32
    EXPECT_FALSE(std::filesystem::exists(m_user));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("u")));
#endif

    ASSERT_EQ(CreateRegKey("HKEY_CURRENT_USER\\Software"), 0u);
    EXPECT_EQ(SetRegKey(kKey + "\\Name", std::string("v")), 2u);
    EXPECT_EQ(SetRegKey(kKey + "\\Deeper\\Name", 1u), 2u);
    // Neither the key nor a parent of it appeared.
    EXPECT_EQ(DelRegKeyTree(kKey), 2u);
    std::string s;
    EXPECT_EQ(GetRegKey(kKey + "\\Name", s), 2u);
}

TEST_F(Registry, TrailingBackslashesAreIgnoredOtherEmptyKeyNamesGive161)
{
    ASSERT_EQ(CreateRegKey(kKey + "\\Sub4\\\\"), 0u); // made as ...\Test\Sub4
    ASSERT_EQ(SetRegKey(kKey + "\\Sub4\\v9", 9u), 0u);
    struct Case {
        std::string path;
        unsigned int code;
    };
    const std::string sw = "HKEY_CURRENT_USER\\Software";
    const Case values[] = {
        {kKey + "\\Sub4\\\\\\v9", 0},   // ...\Sub4\\\v9: trailing backslashes of the key path
        {kKey + "\\Sub4\\\\v9", 0},
        {"HKEY_CURRENT_USER\\\\Software\\" + kKeyName + "\\Sub4\\v9", 161}, // leading
        {sw + "\\\\" + kKeyName + "\\Sub4\\v9", 161},                    // doubled
        {"HKEY_LOCAL_MACHINE\\HARDWARE\\\\DESCRIPTION\\v", 161},
    };
    for (const Case& c : values) {
        unsigned int n = 0;
        std::string s = "keep";
        EXPECT_EQ(GetRegKey(c.path, n), c.code) << c.path;
        EXPECT_EQ(GetRegKey(c.path, s), c.code) << c.path;
        EXPECT_EQ(SetRegKey(c.path, 9u), c.code == 161 ? 161u : 0u) << c.path;
        if (c.code == 0)
            EXPECT_EQ(n, 9u) << c.path;
        else
            EXPECT_EQ(s, "keep") << c.path;
    }
    const Case keys[] = {
        {kKey + "\\Sub5\\", 0},
        {kKey + "\\Sub6\\\\\\", 0},
        {"HKEY_CURRENT_USER\\\\Software\\Sub7", 161},
        {sw + "\\\\Sub7", 161},
    };
    for (const Case& c : keys)
        EXPECT_EQ(CreateRegKey(c.path), c.code) << c.path;
    unsigned int n = 0;
    EXPECT_EQ(GetRegKey(sw + "\\Sub7\\x", n), 2u); // nothing made by the bad paths
    EXPECT_EQ(DelRegKey(sw + "\\\\" + kKeyName + "\\Sub4\\v9"), 161u);
    EXPECT_EQ(DelRegKey(kKey + "\\Sub4\\\\v9"), 0u);
    EXPECT_EQ(DelRegKeyTree(sw + "\\\\" + kKeyName), 161u);
    EXPECT_EQ(DelRegKeyTree(kKey + "\\Sub6\\\\"), 0u);
}

TEST_F(Registry, StringsAndNumbersRoundTrip)
{
    ASSERT_EQ(CreateRegKey(kKey), 0u);
    ASSERT_EQ(CreateRegKey(kKey), 0u); // existing: still fine
    for (const std::string& text : {std::string(), std::string("hello"), std::string("Grüße \xF0\x9F\x98\x80 ok"),
                                    std::string(5000, 'x')}) {
        ASSERT_EQ(SetRegKey(kKey + "\\Name", text), 0u);
        std::string back = "stale";
        ASSERT_EQ(GetRegKey(kKey + "\\Name", back), 0u);
        EXPECT_EQ(back, text);
    }
    for (unsigned int v : {0u, 1u, 0x12345678u, 0xFFFFFFFFu}) {
        ASSERT_EQ(SetRegKey(kKey + "\\Num", v), 0u);
        unsigned int back = 7;
        ASSERT_EQ(GetRegKey(kKey + "\\Num", back), 0u);
        EXPECT_EQ(back, v);
    }
    // Bytes that are no UTF-8 are stored as U+FFFD, one for each byte.
    const std::string kFffd = "\xEF\xBF\xBD";
    const struct {
        const char* text;
        std::string stored;
    } kBroken[] = {
        {"a\xE0\x80\x80" "b", "a" + kFffd + kFffd + kFffd + "b"}, // overlong
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},                   // a surrogate
        {"x\xF4\x90\x80\x80", "x" + kFffd + kFffd + kFffd + kFffd}, // above U+10FFFF
        {"\xC3", kFffd},                                              // cut short
    };
    for (const auto& c : kBroken) {
        ASSERT_EQ(SetRegKey(kKey + "\\Broken", std::string(c.text)), 0u);
        std::string back;
        ASSERT_EQ(GetRegKey(kKey + "\\Broken", back), 0u);
        EXPECT_EQ(back, c.stored);
    }
    // The default value (empty name) and a value right below the root.
    ASSERT_EQ(SetRegKey(kKey + "\\", std::string("default")), 0u);
    ASSERT_EQ(SetRegKey("HKEY_CURRENT_USER\\\\AtRoot", 3u), 0u);
    std::string s;
    unsigned int n = 0;
    EXPECT_EQ(GetRegKey(kKey + "\\", s), 0u);
    EXPECT_EQ(s, "default");
    EXPECT_EQ(GetRegKey("HKEY_CURRENT_USER\\\\AtRoot", n), 0u);
    EXPECT_EQ(n, 3u);
    // Names match without regard to case; backslashes in the store path work.
    std::string lowerName = kKeyName;
    for (char& ch : lowerName)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(GetRegKey("HKEY_CURRENT_USER\\SOFTWARE\\" + lowerName + "\\NAME", s), 0u);
    EXPECT_EQ(s, std::string(5000, 'x'));
}

TEST_F(Registry, ReadsDoNotCheckTheType)
{
    ASSERT_EQ(CreateRegKey(kKey), 0u);
    // "a" is stored as 61 00 00 00: fits a number.
    ASSERT_EQ(SetRegKey(kKey + "\\Short", std::string("a")), 0u);
    unsigned int n = 0xFFFFFFFF;
    EXPECT_EQ(GetRegKey(kKey + "\\Short", n), 0u);
    EXPECT_EQ(n, 0x61u);
    // Longer data does not fit 4 bytes: 234, value untouched.
    ASSERT_EQ(SetRegKey(kKey + "\\Long", std::string("abc")), 0u);
    n = 9;
    EXPECT_EQ(GetRegKey(kKey + "\\Long", n), 234u);
    EXPECT_EQ(n, 9u);
    // A number read as UTF-16 text: 42 00 41 00 is "BA".
    ASSERT_EQ(SetRegKey(kKey + "\\Num", 0x00410042u), 0u);
    std::string s;
    EXPECT_EQ(GetRegKey(kKey + "\\Num", s), 0u);
    EXPECT_EQ(s, "BA");
}

TEST_F(Registry, DeletingValuesAndTrees)
{
    ASSERT_EQ(CreateRegKey(kKey + "\\A\\B"), 0u);
    ASSERT_EQ(SetRegKey(kKey + "\\Keep", 1u), 0u);
    ASSERT_EQ(SetRegKey(kKey + "\\A\\V", 2u), 0u);
    ASSERT_EQ(SetRegKey(kKey + "\\A\\B\\W", 3u), 0u);

    EXPECT_EQ(DelRegKey(kKey + "\\Keep"), 0u);
    EXPECT_EQ(DelRegKey(kKey + "\\Keep"), 2u);
    // The key itself stays writable after its value went.
    EXPECT_EQ(SetRegKey(kKey + "\\Keep", 4u), 0u);

    EXPECT_EQ(DelRegKeyTree(kKey + "\\a"), 0u);
    unsigned int n = 0;
    EXPECT_EQ(GetRegKey(kKey + "\\A\\B\\W", n), 2u);
    EXPECT_EQ(SetRegKey(kKey + "\\A\\V", 2u), 2u);
    EXPECT_EQ(GetRegKey(kKey + "\\Keep", n), 0u);
    EXPECT_EQ(DelRegKeyTree(kKey + "\\A"), 2u);
    EXPECT_EQ(DelRegKeyTree("HKEY_CURRENT_USER"), 5u);
    EXPECT_EQ(CreateRegKey(kKey + "\\\\x"), 161u);
}

#ifndef _WIN32
// POSIX only from here to the concurrent writers: the SQLite files of our own
// registry store, and processor keys answered from /proc/cpuinfo (Windows has
// the real registry and its real keys).
TEST_F(Registry, StoresAreChosenBySetterEnvironmentAndDefault)
{
    ASSERT_EQ(CreateRegKey("HKEY_LOCAL_MACHINE\\Software\\Vendor"), 0u);
    ASSERT_EQ(SetRegKey("HKEY_LOCAL_MACHINE\\Software\\Vendor\\V", 1u), 0u);
    EXPECT_TRUE(std::filesystem::exists(m_machine));
    EXPECT_FALSE(std::filesystem::exists(m_user));
    ASSERT_EQ(CreateRegKey(kKey), 0u);
    // Header bytes 18 and 19: 2 for the write-ahead log, 1 for a rollback
    // journal, which readers without write access can use.
    auto journalKind = [](const std::string& db) {
        std::ifstream f(db, std::ios::binary);
        char header[20] = {};
        f.read(header, sizeof header);
        return static_cast<int>(header[18]);
    };
    EXPECT_EQ(journalKind(m_user), 2);
    EXPECT_EQ(journalKind(m_machine), 1);
    unsigned int n = 0;
    EXPECT_EQ(GetRegKey("HKEY_CURRENT_USER\\Software\\Vendor\\V", n), 2u);

    // Backslashes in a store path are separators too.
    SetRegistryUserStore(m_dir.path() + "\\win\\user.db");
    EXPECT_EQ(GetRegistryUserStore(), m_dir.file("win/user.db"));

    SetRegistryUserStore("");
    SetRegistryMachineStore("");
    vltest::EnvVar xdg("XDG_CONFIG_HOME", m_dir.path().c_str());
    EXPECT_EQ(GetRegistryUserStore(), m_dir.file("vlcommon/registry.db"));
    vltest::EnvVar user("VLCOMMON_REGISTRY_USER", m_dir.file("env.db").c_str());
    vltest::EnvVar machine("VLCOMMON_REGISTRY_MACHINE", m_dir.file("envm.db").c_str());
    EXPECT_EQ(GetRegistryUserStore(), m_dir.file("env.db"));
    EXPECT_EQ(GetRegistryMachineStore(), m_dir.file("envm.db"));
    SetRegistryUserStore(m_user);
    EXPECT_EQ(GetRegistryUserStore(), m_user);
}

TEST_F(Registry, DamagedStoreGivesAnErrorNotACrash)
{
    std::filesystem::create_directories(m_dir.file("u"));
    std::ofstream(m_user, std::ios::binary) << std::string(4096, '\x5A');
    unsigned int n = 0;
    std::string s;
    EXPECT_EQ(GetRegKey(kKey + "\\Name", n), 1015u);
    EXPECT_EQ(GetRegKey(kKey + "\\Name", s), 1015u);
    EXPECT_EQ(SetRegKey(kKey + "\\Name", 1u), 1015u);
    EXPECT_EQ(CreateRegKey(kKey), 1015u);
    // An empty file is a store without keys.
    std::ofstream(m_user, std::ios::binary | std::ios::trunc).flush();
    EXPECT_EQ(GetRegKey(kKey + "\\Name", n), 2u);
    EXPECT_EQ(SetRegKey(kKey + "\\Name", 1u), 2u);
    EXPECT_EQ(CreateRegKey(kKey), 0u);
    EXPECT_EQ(SetRegKey(kKey + "\\Name", 1u), 0u);
}

TEST_F(Registry, ProcessorKeysAnswerFromTheMachine)
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    std::string model;
    int count = 0;
    while (std::getline(info, line)) {
        if (line.rfind("processor", 0) == 0)
            ++count;
        if (model.empty() && line.rfind("model name", 0) == 0)
            model = line.substr(line.find(':') + 2);
    }
    ASSERT_GT(count, 0);
    const std::string base = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\";
    for (int i = 0; i < count; ++i) {
        std::string name;
        ASSERT_EQ(GetRegKey(base + std::to_string(i) + "\\ProcessorNameString", name), 0u) << i;
        EXPECT_FALSE(name.empty());
        if (!model.empty() && i == 0) {
            EXPECT_EQ(name, model);
        }
        unsigned int mhz = 0;
        EXPECT_EQ(GetRegKey(base + std::to_string(i) + "\\~MHz", mhz), 0u);
        EXPECT_GT(mhz, 0u);
        EXPECT_LT(mhz, 100000u);
    }
    std::string s;
    unsigned int n = 0;
    EXPECT_EQ(GetRegKey(base + std::to_string(count) + "\\ProcessorNameString", s), 2u);
    EXPECT_EQ(GetRegKey(base + "0\\NoSuchValue", s), 2u);
    EXPECT_EQ(GetRegKey(base + "00\\~MHz", n), 2u);
    EXPECT_EQ(GetRegKey(base + "0\\ProcessorNameString", n), 234u);
    // Read-only, and nothing reaches the machine store.
    EXPECT_EQ(SetRegKey(base + "0\\~MHz", 1u), 5u);
    EXPECT_EQ(DelRegKey(base + "0\\~MHz"), 5u);
    EXPECT_EQ(CreateRegKey("HKEY_LOCAL_MACHINE\\HARDWARE\\New"), 5u);
    EXPECT_EQ(DelRegKeyTree("HKEY_LOCAL_MACHINE\\HARDWARE"), 5u);
    EXPECT_FALSE(std::filesystem::exists(m_machine));
}
#endif

// Two processes and this one's threads write into one store at once; every
// write must succeed and stay.
TEST_F(Registry, ConcurrentWritersInSeveralProcesses)
{
    ASSERT_EQ(CreateRegKey(kKey), 0u);
    const int perWriter = 200;
    std::vector<std::thread> threads;
    for (const char* prefix : {"p", "q"}) {
        threads.emplace_back([&, prefix] {
            EXPECT_EQ(vltest::runProcess(vltest::helperPath("reg_writer"),
                                         {m_user, kKey, prefix, std::to_string(perWriter)}),
                      0);
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perWriter; ++i)
                EXPECT_EQ(SetRegKey(kKey + "\\t" + std::to_string(t) + "_" + std::to_string(i),
                                    static_cast<unsigned int>(i)),
                          0u);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < perWriter; ++i) {
        for (const std::string prefix : {"p", "q", "t0_", "t1_"}) {
            unsigned int n = 0xFFFF;
            ASSERT_EQ(GetRegKey(kKey + "\\" + prefix + std::to_string(i), n), 0u) << prefix << i;
            ASSERT_EQ(n, static_cast<unsigned int>(i));
        }
    }
}

} // namespace
