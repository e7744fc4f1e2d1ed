#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif

#include "VLTestSupport.h"
#include "platform/VLModuleVersion.h"
#include "platform/VLSystemInfo.h"
#include "sys/VLSysInfo_p.h"
#include "vlcommon/frame/VLCommon.h"
#include "vlcommon/frame/VLVersion.h"
#include "vlcommon/storage/VLRegistry.h"
#include "vlcommon/sys/CCpuUsage.h"
#include "vlcommon/sys/VLSysInfo.h"

namespace fs = std::filesystem;
using namespace VELLORA;

namespace {

#ifndef _WIN32
std::uint64_t kbField(const std::string& file, const std::string& key)
{
    std::istringstream in(vltest::readFile(file));
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

using EnvVar = vltest::EnvVar;

utsname machine()
{
    utsname u {};
    uname(&u);
    return u;
}
#endif

} // namespace

TEST(SysInfo, GetDriverTakesTheDriveRoot)
{
    struct Case {
        const char* path;
        const char* root;
    };
    const Case cases[] = {
        { "D:\\data\\x.txt", "D:\\" },
        { "c:/x", "c:\\" },
        { "data\\x.txt", "" },
        { "/home/user/x", "" },
        { ":abc", "" },
        { "", "" },
        { "ab:c:d", "ab:\\" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDriver(c.path), c.root) << c.path;
}

// The Windows description, from the facts the system reports, on any platform.
TEST(SysInfo, WindowsDisplayStringNamesProductEditionAndBuild)
{
    struct Case {
        platform::WindowsVersion v;
        const char* text;
    };
    auto version = [](unsigned major, unsigned minor, unsigned build, const char* sp, unsigned productType,
                       unsigned suite, unsigned edition, unsigned arch, bool r2 = false) {
        platform::WindowsVersion v;
        v.major = major;
        v.minor = minor;
        v.build = build;
        v.servicePack = sp;
        v.productType = productType;
        v.suiteMask = suite;
        v.edition = edition;
        v.architecture = arch;
        v.serverR2 = r2;
        return v;
    };
    const Case cases[] = {
        { version(6, 1, 7601, "Service Pack 1", 1, 0x100, 1, 9),
            "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 64-bit" },
        { version(6, 1, 7600, "", 3, 0x2, 10, 9),
            "Microsoft Windows Server 2008 R2 Enterprise Edition (build 7600), 64-bit" },
        { version(6, 0, 6002, "Service Pack 2", 1, 0, 3, 0),
            "Microsoft Windows Vista Home Premium Edition Service Pack 2 (build 6002), 32-bit" },
        { version(6, 2, 9200, "", 1, 0, 48, 0), "Microsoft Windows 8Professional (build 9200), 32-bit" },
        { version(6, 1, 7600, "", 1, 0, 200, 9), "Microsoft Windows 7 unknow type 200 (build 7600), 64-bit" },
        { version(6, 4, 9841, "", 1, 0, 48, 9), "Microsoft unknow MajorVersion 6Professional (build 9841), 64-bit" },
        { version(6, 3, 9600, "", 3, 0, 7, 9), "Microsoft Windows Server 2012 R2 Standard Edition (build 9600), 64-bit" },
        { version(10, 0, 19045, "", 1, 0x300, 101, 9), "Microsoft Windows 10 Home (build 19045), 64-bit" },
        { version(10, 0, 22631, "", 1, 0x100, 48, 12), "Microsoft Windows 11 Professional (build 22631)" },
        { version(10, 0, 17763, "", 3, 0x80, 8, 9),
            "Microsoft Windows Server 2019 Datacenter Edition (build 17763), 64-bit" },
        { version(5, 1, 2600, "Service Pack 3", 1, 0x200, 0, 0),
            "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)" },
        { version(5, 2, 3790, "Service Pack 2", 1, 0, 0, 9),
            "Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790)" },
        { version(5, 2, 3790, "", 3, 0x2, 0, 0, true), "Microsoft Windows Server 2003 R2, Enterprise Edition (build 3790)" },
        { version(5, 2, 3790, "", 3, 0x80, 0, 9), "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790)" },
        { version(5, 2, 3790, "", 3, 0x400, 0, 0), "Microsoft Windows Server 2003, Web Edition (build 3790)" },
        { version(5, 0, 2195, "Service Pack 4", 3, 0x2, 0, 0),
            "Microsoft Windows 2000 Advanced Server Service Pack 4 (build 2195)" },
        { version(4, 0, 1381, "Service Pack 6", 1, 0, 0, 0), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysinfo::windowsDisplayString(c.v), c.text) << c.text;

    // At most 255 bytes, never a cut UTF-8 sequence.
    std::string longPack = "x";
    for (int i = 0; i < 150; ++i)
        longPack += "\xC3\xA9";
    const std::string text = sysinfo::windowsDisplayString(version(6, 1, 7601, longPack.c_str(), 1, 0, 48, 9));
    EXPECT_EQ(text.size(), 254u);
    EXPECT_EQ(text.compare(0, 44, "Microsoft Windows 7 Professional x\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), 0);
    EXPECT_EQ(text.substr(252), "\xC3\xA9");
}

TEST(SysInfo, MemoryFiguresComeFromTheMachineAndTheProcess)
{
    t_MEMORY_INFO m;
    GetMemInfo(m);
    EXPECT_EQ(m.totalPhys, vltest::physicalMemoryBytes() >> 20);
    EXPECT_LE(m.availPhys, m.totalPhys);
    EXPECT_LE(m.memLoad, 100u);
    EXPECT_EQ(m.memLoad, (m.totalPhys - m.availPhys) * 100ull / m.totalPhys);
    EXPECT_GE(m.totalVirtual, 1u);
    EXPECT_LE(m.availVirtual, m.totalVirtual);
    EXPECT_LE(m.virtualLoad, 100u);
    EXPECT_GE(m.workingSet, 1u);
    EXPECT_GE(m.pagefileUsage, 1u);

    // Touching 64 MiB shows in the working set and the committed memory.
    std::vector<char> block(64u << 20);
    for (size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<char>(i);
    t_MEMORY_INFO after;
    GetMemInfo(after);
    EXPECT_GE(after.workingSet, m.workingSet + 48);
    EXPECT_GE(after.pagefileUsage, m.pagefileUsage + 48);
    EXPECT_EQ(block[4096], static_cast<char>(4096));
}

// The sanitizers reserve terabytes of address space up front; a limit near
// the current size would starve them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VLT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VLT_SANITIZED 1
#endif
#endif

// POSIX only: Windows has no address-space limit to lower.
#if !defined(VLT_SANITIZED) && !defined(_WIN32)
TEST(SysInfo, VirtualSizeFollowsTheAddressSpaceLimit)
{
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const std::uint64_t vmSize = kbField("/proc/self/status", "VmSize");
    rlimit lower = old;
    lower.rlim_cur = vmSize + (1ull << 30);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lower), 0);
    t_MEMORY_INFO m;
    GetMemInfo(m);
    setrlimit(RLIMIT_AS, &old);
    EXPECT_EQ(m.totalVirtual, lower.rlim_cur >> 20);
    EXPECT_NEAR(static_cast<double>(m.availVirtual), 1024.0, 64.0);
}
#endif

#ifdef _WIN32
TEST(SysInfo, DisksAreTheDriveRoots)
{
    std::map<std::string, t_HDD_INFO> disks;
    disks["stale"] = t_HDD_INFO();
    GetHDDInfo(disks);
    ASSERT_FALSE(disks.empty());
    EXPECT_EQ(disks.count("stale"), 0u);
    const std::vector<std::string> roots = vltest::driveRoots();
    for (const auto& kv : disks) {
        EXPECT_NE(std::find(roots.begin(), roots.end(), kv.first), roots.end()) << kv.first;
        EXPECT_LE(kv.second.freeMB, kv.second.totalMB) << kv.first;
        EXPECT_TRUE(kv.second.driveType >= 2 && kv.second.driveType <= 6) << kv.first;
    }
    // The drive of the temporary directory, as the system measures it.
    const std::string root = fs::temp_directory_path().string().substr(0, 2) + "\\";
    std::uint64_t total = 0, available = 0;
    ASSERT_TRUE(vltest::diskSpace(root, total, available)) << root;
    t_HDD_INFO info;
    ASSERT_TRUE(GetHDDInfo(root, info)) << root;
    EXPECT_EQ(info.totalMB, total >> 20);
    EXPECT_NEAR(static_cast<double>(info.freeMB), static_cast<double>(available >> 20), 512.0);

    t_HDD_INFO untouched;
    untouched.totalMB = 12345;
    EXPECT_FALSE(GetHDDInfo("/", untouched));
    EXPECT_FALSE(GetHDDInfo(root.substr(0, 2), untouched)); // the exact root string only
    EXPECT_EQ(untouched.totalMB, 12345u);
}
#else
TEST(SysInfo, DisksAreTheRealMountedFileSystems)
{
    std::map<std::string, t_HDD_INFO> disks;
    disks["stale"] = t_HDD_INFO();
    GetHDDInfo(disks);
    ASSERT_FALSE(disks.empty());
    EXPECT_EQ(disks.count("stale"), 0u);
    EXPECT_EQ(disks.count("/"), 1u);
    for (const char* pseudo : { "/proc", "/sys", "/dev", "/dev/shm", "/dev/pts", "/sys/fs/cgroup" })
        EXPECT_EQ(disks.count(pseudo), 0u) << pseudo;
    for (const auto& kv : disks) {
        EXPECT_EQ(kv.first[0], '/');
        EXPECT_LE(kv.second.freeMB, kv.second.totalMB) << kv.first;
        EXPECT_TRUE(kv.second.driveType >= 2 && kv.second.driveType <= 5) << kv.first;
    }

    std::uint64_t total = 0, available = 0;
    ASSERT_TRUE(vltest::diskSpace("/", total, available));
    t_HDD_INFO root;
    ASSERT_TRUE(GetHDDInfo("/", root));
    EXPECT_EQ(root.totalMB, total >> 20);
    EXPECT_NEAR(static_cast<double>(root.freeMB), static_cast<double>(available >> 20), 512.0);
    t_HDD_INFO viaBackslash;
    EXPECT_TRUE(GetHDDInfo("\\", viaBackslash));
    EXPECT_EQ(viaBackslash.totalMB, root.totalMB);

    t_HDD_INFO untouched;
    untouched.totalMB = 12345;
    EXPECT_FALSE(GetHDDInfo("/proc", untouched));
    EXPECT_FALSE(GetHDDInfo("C:\\", untouched));
    EXPECT_EQ(untouched.totalMB, 12345u);
}
#endif

TEST(SysInfo, AllDiskInfoHasOneTerminatedLinePerDisk)
{
    std::map<std::string, t_HDD_INFO> disks;
    GetHDDInfo(disks);
    const std::string text = GetAllDiskInfo();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream in(text);
    std::string line;
    size_t lines = 0;
#ifdef _WIN32
    const std::regex shape(R"(^[A-Za-z]:\\: total:\d+MB, free:\d+MB$)");
#else
    const std::regex shape(R"(^/[^\n]*: total:\d+MB, free:\d+MB$)");
#endif
    while (std::getline(in, line)) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        ++lines;
    }
    EXPECT_EQ(lines, disks.size());
}

#ifdef _WIN32
TEST(SysInfo, OsVersionAndDisplayComeFromTheSystem)
{
    const std::string ver = GetOSVerString();
    ASSERT_TRUE(std::regex_match(ver, std::regex(R"(\d+\.\d+\.\d+)"))) << ver;
    EXPECT_EQ(ver, vltest::windowsVersion());
    const std::string display = GetOSDisplayString();
    EXPECT_FALSE(display.empty());
    EXPECT_LE(display.size(), 255u);
    EXPECT_TRUE(IsVistaAndLaterOS());
}

TEST(SysInfo, LanguageStringIsTheSystemLocale)
{
    const unsigned int lcid = vltest::systemDefaultLcid();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x ", lcid);
    EXPECT_EQ(GetOSLanguageStr(), hex + std::string(sysinfo::languageName(lcid)));
}
#else
TEST(SysInfo, OsVersionAndDisplayComeFromTheKernelAndDistribution)
{
    const utsname u = machine();
    const std::string ver = GetOSVerString();
    ASSERT_TRUE(std::regex_match(ver, std::regex(R"(\d+\.\d+\.\d+)"))) << ver;
    EXPECT_EQ(std::string(u.release).compare(0, ver.size() - 2, ver, 0, ver.size() - 2), 0) << ver;

    const std::string display = GetOSDisplayString();
    EXPECT_LE(display.size(), 255u);
    std::string osRelease = vltest::readFile("/etc/os-release");
    if (osRelease.empty())
        osRelease = vltest::readFile("/usr/lib/os-release");
    const std::string pretty = sysinfo::osReleaseValue(osRelease, "PRETTY_NAME");
    if (!pretty.empty()) {
        EXPECT_EQ(display.compare(0, pretty.size(), pretty), 0) << display;
    }
    EXPECT_NE(display.find(std::string(" (build ") + u.release + ")"), std::string::npos) << display;
    if (std::string(u.machine) == "x86_64") {
        EXPECT_TRUE(IsAMD64System());
        EXPECT_EQ(display.substr(display.size() - 8), ", 64-bit");
    } else {
        EXPECT_FALSE(IsAMD64System());
    }
    EXPECT_TRUE(IsVistaAndLaterOS());
    EXPECT_TRUE(IsWin7AndLaterOS());
    EXPECT_TRUE(IsWin8AndLaterOS());
}
#endif

TEST(SysInfo, OsReleaseValuesAreUnquoted)
{
    const std::string text = "# comment\n"
                             "NAME=\"Debian GNU/Linux\"\n"
                             "PRETTY_NAME='Plain \"quoted\"'\n"
                             "ID=debian\n"
                             "VERSION=\"12 \\\"bookworm\\\"\"\n"
                             "ID_LIKE=\n"
                             "NAMEX=wrong\n";
    EXPECT_EQ(sysinfo::osReleaseValue(text, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(sysinfo::osReleaseValue(text, "PRETTY_NAME"), "Plain \"quoted\"");
    EXPECT_EQ(sysinfo::osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(sysinfo::osReleaseValue(text, "VERSION"), "12 \"bookworm\"");
    EXPECT_EQ(sysinfo::osReleaseValue(text, "ID_LIKE"), "");
    EXPECT_EQ(sysinfo::osReleaseValue(text, "MISSING"), "");
}

TEST(SysInfo, LocalesMapToWindowsLanguageIds)
{
    struct Case {
        const char* locale;
        unsigned int lcid;
    };
    const Case cases[] = {
        { "en_US.UTF-8", 1033 },
        { "zh_CN.UTF-8", 2052 },
        { "zh_CN.GB18030", 2052 },
        { "zh_TW.BIG5", 1028 },
        { "zh_HK", 3076 },
        { "zh_SG", 4100 },
        { "zh_MO", 5124 },
        { "ja_JP.eucJP", 1041 },
        { "ko_KR.UTF-8", 1042 },
        { "de_DE@euro", 1031 },
        { "es_ES.UTF-8", 3082 },
        { "ar_IQ", 2049 },
        { "en_PH", 13321 },
        { "es_US", 21514 },
        { "en_GB", 2057 },
        { "pt_BR", 1046 },
        { "sr_RS@latin", 2074 },
        { "sr_RS", 3098 },
        { "nb_NO", 1044 },
        { "no_NO", 1044 },
        { "de", 1031 },
        { "en_NG", 1033 },
        { "C", 1033 },
        { "POSIX", 1033 },
        { "C.UTF-8", 1033 },
        { "xx_YY", 0 },
        { "", 0 },
        { "_US", 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sysinfo::lcidForLocale(c.locale), c.lcid) << c.locale;

    struct Name {
        unsigned int lcid;
        const char* name;
    };
    const Name names[] = {
        { 1033, "English (United States)" },
        { 2052, "Chinese (PRC)" },
        { 1028, "Chinese (Taiwan)" },
        { 3076, "Chinese (Hong Kong SAR, PRC)" },
        { 4100, "Chinese (Singapore)" },
        { 5124, "Windows 98/Me, Windows XP and later: Chinese (Macao SAR)" },
        { 1041, "Japanese (Japan)" },
        { 1042, "Korean (Korea)" },
        { 1031, "German (Germany)" },
        { 1034, "Spanish (Spain, Traditional Sort)" },
        { 2049, "Arabic (Iraq)" },
        { 13321, "Windows 98/Me, Windows 2000 and later: English (Philippines)" },
        { 21514, "Windows Vista and later: Spanish (United States)" },
        { 0, "Undef" },
        { 1073, "Undef" },
        { 0x7f, "Undef" },
    };
    for (const Name& n : names)
        EXPECT_STREQ(sysinfo::languageName(n.lcid), n.name) << n.lcid;
}

#ifndef _WIN32
// POSIX only: the language comes from the locale environment there.
TEST(SysInfo, LanguageStringFollowsTheLocaleEnvironment)
{
    EnvVar messages("LC_MESSAGES", nullptr);
    {
        EnvVar all("LC_ALL", "zh_CN.UTF-8");
        EXPECT_EQ(GetOSLanguageStr(), "0x804 Chinese (PRC)");
    }
    {
        EnvVar all("LC_ALL", nullptr);
        EnvVar lang("LANG", "en_US.UTF-8");
        EXPECT_EQ(GetOSLanguageStr(), "0x409 English (United States)");
        EnvVar msg("LC_MESSAGES", "ja_JP.UTF-8");
        EXPECT_EQ(GetOSLanguageStr(), "0x411 Japanese (Japan)");
    }
    {
        EnvVar all("LC_ALL", "eo_XX");
        EXPECT_EQ(GetOSLanguageStr(), "0x0 Undef");
    }
}
#endif

TEST(SysInfo, BaseSystemInfoHasItsFixedShape)
{
#ifdef _WIN32
    const std::string lang = GetOSLanguageStr();
#else
    EnvVar all("LC_ALL", "zh_CN.UTF-8");
    const std::string lang = "0x804 Chinese (PRC)";
#endif
    const std::string info = GetBaseSystemInfo();
    std::list<t_CPU_INFO> cpus;
    GetCpuInfo(cpus);
    t_MEMORY_INFO mem;
    GetMemInfo(mem);
    std::string cpuPart;
    if (!cpus.empty())
        cpuPart = std::to_string(cpus.size()) + "x" + std::to_string(cpus.front().mhz) + "MHz," + cpus.front().name;
    const std::string head = "OSVer:" + GetOSVerString() + " " + GetOSDisplayString()
        + ", OSLang:" + lang + ", CPU:" + cpuPart + ", Mem:" + std::to_string(mem.totalPhys) + " used:";
    ASSERT_EQ(info.compare(0, head.size(), head), 0) << info;
    EXPECT_TRUE(std::regex_match(info.substr(head.size()), std::regex(R"(\d{1,3}%)"))) << info;
}

TEST(SysInfo, CpuListIsNumberedFromZero)
{
    std::list<t_CPU_INFO> cpus;
    cpus.push_back(t_CPU_INFO());
    cpus.back().index = 77;
    GetCpuInfo(cpus);
    ASSERT_FALSE(cpus.empty());
    int expected = 0;
    for (const t_CPU_INFO& c : cpus) {
        EXPECT_EQ(c.index, expected++);
        EXPECT_FALSE(c.name.empty());
    }
    EXPECT_LE(cpus.size(), 100u);
    EXPECT_EQ(CCpuUsage::GetCpuSum(), static_cast<int>(cpus.size()));
}

// The registry store's processor keys will be answered from this query, so
// it must describe the same processors the keys do, and be read only once.
TEST(SysInfo, CpuDescriptionIsReadOnceAndMatchesTheProcessorKeys)
{
    const std::vector<platform::CpuDescription>* fromThreads[2] = { nullptr, nullptr };
    std::thread a([&] { fromThreads[0] = &platform::cpuDescription(); });
    std::thread b([&] { fromThreads[1] = &platform::cpuDescription(); });
    a.join();
    b.join();
    const std::vector<platform::CpuDescription>& cpus = platform::cpuDescription();
    EXPECT_EQ(fromThreads[0], &cpus);
    EXPECT_EQ(fromThreads[1], &cpus);

    const int processors = vltest::processorCount();
    ASSERT_GT(processors, 0);
    EXPECT_EQ(cpus.size(), static_cast<std::size_t>(processors));

    const std::string base = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\";
    for (std::size_t i = 0; i < cpus.size() && i < 100; ++i) {
        std::string name;
        std::string vendor;
        ASSERT_EQ(GetRegKey(base + std::to_string(i) + "\\ProcessorNameString", name), 0u) << i;
        ASSERT_EQ(GetRegKey(base + std::to_string(i) + "\\VendorIdentifier", vendor), 0u) << i;
        EXPECT_EQ(cpus[i].name, name) << i;
        EXPECT_EQ(cpus[i].vendor, vendor) << i;
        EXPECT_FALSE(cpus[i].name.empty()) << i;
    }
}

#ifdef _WIN32
TEST(ModuleVersion, ReadFromTheVersionResource)
{
    EXPECT_EQ(GetDllVer(vltest::helperPath("versioned")), "4.2.0.17");
    vltest::TempDir tmp;
    std::ofstream(tmp.file("plain.txt")) << "no version\n";
    const std::string helper = vltest::readFile(vltest::helperPath("versioned"));
    std::ofstream(tmp.file("cut.exe"), std::ios::binary) << helper.substr(0, 200);
    EXPECT_EQ(GetDllVer(tmp.file("plain.txt")), "");
    EXPECT_EQ(GetDllVer(tmp.file("cut.exe")), "");
    EXPECT_EQ(GetDllVer(tmp.file("missing.dll")), "");
    EXPECT_EQ(GetDllVer(tmp.path()), "");
    EXPECT_EQ(GetDllVer(""), "");
}
#else
// POSIX only from here to the file-name rule: ELF notes, FIFOs and ".so.X.Y"
// names are how Linux carries versions; Windows has the version resource.

// Opening a FIFO for reading waits for a writer; a version query on one must
// answer at once instead.
TEST(ModuleVersion, AFifoIsNoModuleAndDoesNotBlock)
{
    vltest::TempDir tmp;
    const std::string fifo = tmp.file("libpipe.so.1.2");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto version = std::async(std::launch::async, [&] { return GetDllVer(fifo); });
    if (version.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Release the blocked open so that the test can end.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        FAIL() << "GetDllVer blocked on a FIFO";
    }
    EXPECT_EQ(version.get(), "");
}

TEST(ModuleVersion, ReadFromTheNoteOrTheFileName)
{
    Dl_info info {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&GetDllVer), &info), 0);
    EXPECT_EQ(GetDllVer(info.dli_fname), std::string(VLCOMMON_VERSION_STRING) + ".0");
    EXPECT_EQ(GetDllVer(vltest::helperPath("versioned")), "4.2.0.17");

    vltest::TempDir tmp;
    std::ofstream(tmp.file("libfake.so.4.2.0")) << "not an ELF file\n";
    fs::create_symlink(tmp.file("libfake.so.4.2.0"), tmp.file("libfake.so"));
    std::ofstream(tmp.file("plain.txt")) << "no version\n";
    const std::string helper = vltest::readFile(vltest::helperPath("versioned"));
    std::ofstream(tmp.file("cut"), std::ios::binary) << helper.substr(0, 200);
    std::ofstream(tmp.file("libcut.so.1.2"), std::ios::binary) << helper.substr(0, 200);

    EXPECT_EQ(GetDllVer(tmp.file("libfake.so.4.2.0")), "4.2.0.0");
    EXPECT_EQ(GetDllVer(tmp.file("libfake.so")), "4.2.0.0");
    EXPECT_EQ(GetDllVer(tmp.file("plain.txt")), "");
    EXPECT_EQ(GetDllVer(tmp.file("cut")), "");
    EXPECT_EQ(GetDllVer(tmp.file("libcut.so.1.2")), "1.2.0.0");
    EXPECT_EQ(GetDllVer(tmp.file("missing.so.1.0")), "");
    EXPECT_EQ(GetDllVer(tmp.path()), "");
    EXPECT_EQ(GetDllVer(""), "");
}

// A minimal 32-bit big-endian ELF image whose only way to its notes is a
// program header: a foreign note first, then ours.
std::string bigEndianElf32WithNote(std::uint32_t noteType)
{
    std::string img(52 + 32, '\0');
    auto put16 = [&](size_t at, std::uint32_t v) {
        img[at] = static_cast<char>(v >> 8);
        img[at + 1] = static_cast<char>(v);
    };
    auto put32 = [&](size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            img[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    auto append32 = [&](std::uint32_t v) {
        img.append(4, '\0');
        put32(img.size() - 4, v);
    };
    img.replace(0, 4,
        "\x7f"
        "ELF");
    img[4] = 1; // 32-bit
    img[5] = 2; // big-endian
    img[6] = 1;
    put32(28, 52); // program headers right after the header
    put16(42, 32);
    put16(44, 1);
    const size_t notes = img.size();
    append32(4); // GNU note: name "GNU\0", 4 bytes of data
    append32(4);
    append32(3);
    img += std::string("GNU\0", 4);
    append32(0xdeadbeef);
    append32(9);
    append32(16);
    append32(noteType);
    img += std::string("VLCommon\0\0\0\0", 12);
    for (std::uint32_t v : { 7u, 8u, 9u, 65535u })
        append32(v);
    put32(52, 4); // PT_NOTE
    put32(52 + 4, static_cast<std::uint32_t>(notes));
    put32(52 + 16, static_cast<std::uint32_t>(img.size() - notes));
    return img;
}

TEST(ModuleVersion, NotesOfEitherByteOrderAndWordSize)
{
    vltest::TempDir tmp;
    std::ofstream(tmp.file("be32"), std::ios::binary) << bigEndianElf32WithNote(1);
    std::ofstream(tmp.file("othertype"), std::ios::binary) << bigEndianElf32WithNote(2);
    EXPECT_EQ(GetDllVer(tmp.file("be32")), "7.8.9.65535");
    EXPECT_EQ(GetDllVer(tmp.file("othertype")), "");

    // The image with its note cut off halfway must give nothing, not garbage.
    const std::string whole = bigEndianElf32WithNote(1);
    for (size_t cut : { whole.size() - 1, whole.size() - 10, size_t(60) }) {
        std::ofstream(tmp.file("cut"), std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
        EXPECT_EQ(GetDllVer(tmp.file("cut")), "") << cut;
    }
}

TEST(ModuleVersion, FileNameRule)
{
    struct Case {
        const char* name;
        const char* version;
    };
    const Case cases[] = {
        { "libz.so.1.2.13", "1.2.13.0" },
        { "libx.so.1", "1.0.0.0" },
        { "liby.so.1.2.3.4", "1.2.3.4" },
        { "liby.so.1.2.3.4.5", "" },
        { "libx.so", "" },
        { "libx.so.", "" },
        { "libx.so.1.", "" },
        { "libx.so.1..2", "" },
        { "libx.so.1a", "" },
        { "libx.so.1.so.2", "2.0.0.0" },
        { "libx.so.1234567890", "" },
        { "plain", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::versionFromFileName(c.name), c.version) << c.name;
}
#endif

TEST(CpuUsage, MinusOneUntilTwoSamplesThenAPercentage)
{
    EXPECT_EQ(CCpuUsage::GetSysCpuUsage(), -1);
    EXPECT_EQ(CCpuUsage::GetAppCpuUsage(), -1);
    EXPECT_EQ(CCpuUsage::GetCpuTemperature(), 0);
    CCpuUsage::Sample();
    EXPECT_EQ(CCpuUsage::GetSysCpuUsage(), -1);

    // Keep one processor busy so that the process shows up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    volatile std::uint64_t spin = 0;
    while (std::chrono::steady_clock::now() < until)
        spin = spin + 1;
    CCpuUsage::Sample();
    const int sys = CCpuUsage::GetSysCpuUsage();
    const int app = CCpuUsage::GetAppCpuUsage();
    EXPECT_GE(sys, 1);
    EXPECT_LE(sys, 100);
    EXPECT_GE(app, 1);
    EXPECT_LE(app, 100);
    EXPECT_LE(app, sys + 5);
    EXPECT_EQ(CCpuUsage::GetCpuTemperature(), 0);
}

TEST(CpuUsage, ReadersSeeWholeValuesWhileSampling)
{
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    std::thread reader([&] {
        while (!stop.load()) {
            int s = CCpuUsage::GetSysCpuUsage();
            int a = CCpuUsage::GetAppCpuUsage();
            if (s < -1 || s > 100 || a < -1 || a > 100)
                ++bad;
        }
    });
    for (int i = 0; i < 20; ++i) {
        CCpuUsage::Sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(CpuUsage, TheStartedLibrarySamplesOnceASecond)
{
    ASSERT_EQ(CCpuUsage::GetSysCpuUsage(), -1);
    InitVLCommon();
    // Two ticks of the 1000 ms timer give the first figure.
    const bool sampled = vltest::waitUntil([] { return CCpuUsage::GetSysCpuUsage() != -1; }, 30000);
    UninitVLCommon();
    ASSERT_TRUE(sampled);
    EXPECT_GE(CCpuUsage::GetSysCpuUsage(), 0);
    EXPECT_LE(CCpuUsage::GetSysCpuUsage(), 100);
    EXPECT_GE(CCpuUsage::GetAppCpuUsage(), 0);
    EXPECT_LE(CCpuUsage::GetAppCpuUsage(), 100);
}
