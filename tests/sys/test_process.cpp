#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VLTestSupport.h"
#include "platform/VLProcessSpawn.h"
#include "sys/VLProcess_p.h"
#include "vlcommon/sys/VLClock.h"
#include "vlcommon/sys/VLProcess.h"

namespace fs = std::filesystem;
using VELLORA::process::splitAdminCommandLine;
using VELLORA::process::splitCommandLine;

namespace {

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

// A copy of the argdump helper at dir/name (plus the platform's program
// suffix); it records its arguments in dir/args.out.
std::string placeArgDump(const std::string& dir, const std::string& name)
{
    fs::create_directories(dir);
    std::string target = dir + "/" + name + VLT_EXE_SUFFIX;
    fs::copy_file(vltest::helperPath("argdump"), target, fs::copy_options::overwrite_existing);
    return target;
}

std::vector<std::string> readArgs(const std::string& dir)
{
    std::ifstream in(dir + "/args.out", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string data = ss.str();
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\0') {
            args.push_back(data.substr(start, i - start));
            start = i + 1;
        }
    }
    return args;
}

// Runs a line to its end; returns the child's exit code, or -1000 - error.
int runToEnd(const std::string& line, bool asAdmin = false)
{
    int code = -12345;
    int rc = RunAndWaitForExeResult(code, line.c_str(), 1, asAdmin);
    return rc == 0 ? code : -1000 - rc;
}

std::string child(const std::string& args)
{
    return quoted(vltest::helperPath("child")) + " " + args;
}

} // namespace

TEST(CommandLineSplit, FollowsTheWindowsRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        { "prog a b", { "prog", "a", "b" } },
        { "  prog \t a  ", { "", "prog", "a" } },
        { R"( "arg"one argtwo)", { "", "argone", "argtwo" } },
        { "\t", { "" } },
        { R"("C:\Program Files\x.exe" -a 1)", { R"(C:\Program Files\x.exe)", "-a", "1" } },
        { R"(prog "a b" c)", { "prog", "a b", "c" } },
        { R"(prog a\b c\\d)", { "prog", R"(a\b)", R"(c\\d)" } },
        { R"(prog a\"b)", { "prog", R"(a"b)" } },
        { R"(prog a\\\"b)", { "prog", R"(a\"b)" } },
        { R"(prog a\\"b c")", { "prog", R"(a\b c)" } },
        { R"(prog "a""b" "")", { "prog", R"(a"b)", "" } },
        { R"(prog x"y z"w)", { "prog", "xy zw" } },
        { R"("unclosed prog a)", { "unclosed prog a" } },
        { R"(prog ;|&$(id)`id`>f)", { "prog", ";|&$(id)`id`>f" } },
        { "", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

TEST(CommandLineSplit, AdminSplitTakesQuotedProgramAndTrimmedParameters)
{
    struct Case {
        const char* line;
        bool ok;
        const char* program;
        const char* params;
    };
    const Case cases[] = {
        { R"("/opt/my dir/app"  -a 1  )", true, "/opt/my dir/app", "-a 1" },
        { "app  -x y ", true, "app", "-x y" },
        { "app", true, "app", "" },
        { R"("" x)", true, "", "x" },
        { R"("/opt/app -a 1)", false, "", "" },
        { "\"", false, "", "" },
    };
    for (const Case& c : cases) {
        std::string program = "?";
        std::string params = "?";
        EXPECT_EQ(splitAdminCommandLine(c.line, program, params), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(program, c.program) << c.line;
            EXPECT_EQ(params, c.params) << c.line;
        }
    }
}

TEST(RunProcess, ReportsTheChildsExitCode)
{
    EXPECT_EQ(runToEnd(child("exit 7")), 7);
    EXPECT_EQ(runToEnd(child("exit 0")), 0);
    // Leading blanks before the program are skipped, as CreateProcess does.
    EXPECT_EQ(runToEnd(" \t" + child("exit 5")), 5);
    if (vltest::isElevated()) {
        EXPECT_EQ(runToEnd(child("exit 7"), true), 7);
    }
}

TEST(RunProcess, QuotedProgramPathWithBlanksGetsTwoArguments)
{
    vltest::TempDir tmp;
    const std::string dir = tmp.path() + "/my dir";
    const std::string prog = placeArgDump(dir, "arg dump");
    ASSERT_EQ(runToEnd(quoted(prog) + " -a 1"), 0);
    EXPECT_EQ(readArgs(dir), (std::vector<std::string> { prog, "-a", "1" }));

    if (!vltest::isElevated())
        GTEST_SKIP() << "elevated start needs administrator rights here";
    fs::remove(dir + "/args.out");
    ASSERT_EQ(runToEnd(quoted(prog) + "   -a 1  ", true), 0);
    std::vector<std::string> args = readArgs(dir);
    std::string expected = prog;
    if (kWindows && !args.empty()) {
        // The shell (ShellExecuteExW) writes the program's own path first.
        std::replace(args[0].begin(), args[0].end(), '/', '\\');
        std::replace(expected.begin(), expected.end(), '/', '\\');
    }
    EXPECT_EQ(args, (std::vector<std::string> { expected, "-a", "1" }));
}

TEST(RunProcess, BackslashesInTheProgramPathAreSeparators)
{
    vltest::TempDir tmp;
    const std::string prog = placeArgDump(tmp.path() + "/sub", "argdump");
    std::string winPath = prog;
    std::replace(winPath.begin(), winPath.end(), '/', '\\');
    ASSERT_EQ(runToEnd(winPath + " x"), 0);
    // Windows hands the child its command line as written.
    EXPECT_EQ(readArgs(tmp.path() + "/sub"), (std::vector<std::string> { kWindows ? winPath : prog, "x" }));
}

TEST(RunProcess, MissingClosingQuoteStartsNothing)
{
    vltest::TempDir tmp;
    const std::string prog = placeArgDump(tmp.path(), "argdump");
    VLProcessHandle* h = nullptr;
    EXPECT_EQ(RunAsAdmin(("\"" + prog + " -a 1").c_str(), 1, &h), 11);
    EXPECT_EQ(h, nullptr);
    VELLORA::mSleep(200);
    EXPECT_FALSE(fs::exists(tmp.path() + "/args.out"));
}

TEST(RunProcess, ShellCharactersArrivePlain)
{
    vltest::TempDir tmp;
    const std::string prog = placeArgDump(tmp.path(), "argdump");
    const std::string p1 = tmp.file("p1");
    const std::string p2 = tmp.file("p2");
    const std::string p3 = tmp.file("p3");
    const std::string line = quoted(prog) + " a;touch " + p1 + " \"x|y\" $(touch " + p2 + ") `touch " + p3
        + "` '$HOME' >" + tmp.file("out") + " &&";
    ASSERT_EQ(runToEnd(line), 0);
    EXPECT_EQ(readArgs(tmp.path()),
        (std::vector<std::string> { prog, "a;touch", p1, "x|y", "$(touch", p2 + ")", "`touch", p3 + "`", "'$HOME'",
            ">" + tmp.file("out"), "&&" }));
    EXPECT_FALSE(fs::exists(p1));
    EXPECT_FALSE(fs::exists(p2));
    EXPECT_FALSE(fs::exists(p3));
    EXPECT_FALSE(fs::exists(tmp.file("out")));
}

TEST(RunProcess, StartFailuresGiveWindowsCodes)
{
    vltest::TempDir tmp;
    std::ofstream(tmp.file("plain.txt")) << "not a program\n";
    std::ofstream(tmp.file("noexec")) << "garbage\n";
    fs::permissions(tmp.file("noexec"), fs::perms::owner_all);
    struct Case {
        std::string line;
        int code;
        int windowsCode; // no execute permission there: any file that is no program gives 193
    };
    const Case cases[] = {
        { tmp.file("missing") + " a", 2, 2 },
        { "vlcommon-no-such-program-anywhere", 2, 2 },
        { tmp.file("plain.txt"), 5, 193 },
        { tmp.file("noexec"), 193, 193 },
        { tmp.path(), 5, 5 },
        { "", 87, 87 },
        { "  \t ", 87, 87 },
    };
    for (const Case& c : cases) {
        VLProcessHandle* h = nullptr;
        EXPECT_EQ(RunExe(c.line.c_str(), 1, &h), kWindows ? c.windowsCode : c.code) << c.line;
        EXPECT_EQ(h, nullptr) << c.line;
    }
    EXPECT_EQ(RunExe(nullptr, 1, nullptr), 87);
    EXPECT_EQ(RunAsAdmin(nullptr, 1, nullptr), 87);
    int code = -5;
    EXPECT_EQ(RunAndWaitForExeResult(code, (tmp.file("missing")).c_str(), 1, false), 2);
    EXPECT_EQ(code, -5);
}

// A descriptor (handle) that a child would inherit unless the start stops it:
// the helper runner passes it on, the library does not.
TEST(RunProcess, ChildGetsNoDescriptorsOfOurs)
{
    vltest::InheritableFile file;
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(vltest::runProcess(vltest::helperPath("child"), { "fdopen", file.id() }, &file), 0);
    EXPECT_EQ(runToEnd(child("fdopen " + file.id())), 1);
    if (!kWindows) {
        EXPECT_EQ(runToEnd(child("fdopen 2")), 0);
    }
}

TEST(RunProcess, PathLookupFindsProgramsByName)
{
    const char* oldPath = std::getenv("PATH");
    vltest::EnvVar path("PATH",
        (fs::path(vltest::helperPath("child")).parent_path().string() + vltest::kPathListSeparator
         + (oldPath ? oldPath : ""))
            .c_str());
    EXPECT_EQ(runToEnd("vlt_child exit 3"), 3);
#ifndef _WIN32
    EXPECT_EQ(runToEnd("true"), 0);
    EXPECT_EQ(runToEnd("false"), 1);
#endif
}

// Sets PATH for one scope and changes into a directory; both are restored.
class PathAndCwd {
public:
    PathAndCwd(const std::string& dir)
        : m_path("PATH", std::getenv("PATH"))
        , m_cwd(fs::current_path())
    {
        fs::current_path(dir);
    }
    ~PathAndCwd() { fs::current_path(m_cwd); }
    void setPath(const std::string& value) { m_path.set(value.c_str()); }
    PathAndCwd(const PathAndCwd&) = delete;
    PathAndCwd& operator=(const PathAndCwd&) = delete;

private:
    vltest::EnvVar m_path;
    fs::path m_cwd;
};

// A program in the current directory (or in a directory named relative to
// it) is never found through PATH, whatever empty or relative entries PATH
// holds; the same program is found through an absolute entry.
TEST(RunProcess, PathLookupNeverSearchesTheCurrentDirectory)
{
    vltest::TempDir tmp;
    const std::string name = "vlcommon-evilprog";
    for (const std::string& dir : { tmp.path(), tmp.path() + "/bin" }) {
        fs::create_directories(dir);
#ifdef _WIN32
        // The child helper, which exits with 99 when started without arguments.
        fs::copy_file(vltest::helperPath("child"), dir + "/" + name + VLT_EXE_SUFFIX);
#else
        std::ofstream(dir + "/" + name) << "#!/bin/sh\nexit 42\n";
        fs::permissions(dir + "/" + name, fs::perms::owner_all);
#endif
    }
    const int found = kWindows ? 99 : 42;
    // Where the found program gets its DLLs on Windows: the PATH it had.
    const char* oldPath = std::getenv("PATH");
    const std::string dllPath = kWindows && oldPath ? std::string(1, vltest::kPathListSeparator) + oldPath : "";
    // Two absolute directories without the program.
    vltest::TempDir otherA, otherB;
    const std::string a = kWindows ? otherA.path() : "/usr/bin";
    const std::string b = kWindows ? otherB.path() : "/bin";
    const std::string sep(1, vltest::kPathListSeparator);
    PathAndCwd scope(tmp.path());
    const std::string paths[] = { a + sep, sep + a, a + sep + sep + b, sep + sep, ".", a + sep + ".",
                                  "./", "bin", a + sep + "bin" + sep + b, "" };
    for (const std::string& path : paths) {
        SCOPED_TRACE("PATH=" + path);
        scope.setPath(path);
        VLProcessHandle* h = nullptr;
        EXPECT_EQ(RunExe(name.c_str(), 1, &h), 2);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(runToEnd(name), -1002);
        // As root RunAsAdmin starts the program directly: the same lookup.
        if (vltest::isElevated()) {
            EXPECT_EQ(runToEnd(name, true), -1002);
        }
    }
    scope.setPath(a + sep + tmp.path() + dllPath);
    EXPECT_EQ(runToEnd(name), found);
    // An explicit relative path is the caller's choice and still works.
    EXPECT_EQ(runToEnd("./" + name + VLT_EXE_SUFFIX), found);
#ifndef _WIN32
    // A name found only without execute permission is refused as such.
    fs::permissions(tmp.path() + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
    scope.setPath(tmp.path());
    EXPECT_EQ(runToEnd(name), -1005);
#endif
}

#ifndef _WIN32
namespace {

using VELLORA::platform::ChildProcess;
using VELLORA::platform::spawnElevatedVia;

// Runs an elevated start to its end; returns the child's exit code, or -1000 - error.
int elevatedToEnd(const std::string& file, const std::vector<std::string>& argv, bool privileged,
    const std::string& tool)
{
    ChildProcess* child = nullptr;
    const int rc = spawnElevatedVia(file, argv, privileged, tool, &child);
    if (rc != 0)
        return -1000 - rc;
    int code = -12345;
    EXPECT_EQ(VELLORA::platform::waitChild(child, 30000, &code), 0ul);
    VELLORA::platform::releaseChild(child);
    return code;
}

} // namespace

// POSIX only: elevation goes through pkexec there; Windows asks for it with
// ShellExecuteExW "runas", which shows a prompt.
TEST(Elevation, GoesThroughPkexecWithAnAbsoluteProgram)
{
    vltest::TempDir tmp;
    const std::string fakePkexec = placeArgDump(tmp.path(), "pkexec");
    const std::string program = vltest::helperPath("child");
    EXPECT_EQ(elevatedToEnd(program, { program, "-a", "b c" }, false, fakePkexec), 0);
    EXPECT_EQ(readArgs(tmp.path()), (std::vector<std::string> { fakePkexec, program, "-a", "b c" }));

    // A bare name is resolved through PATH before pkexec sees it.
    fs::remove(tmp.path() + "/args.out");
    EXPECT_EQ(elevatedToEnd("true", { "true" }, false, fakePkexec), 0);
    std::vector<std::string> args = readArgs(tmp.path());
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1].front(), '/');
    EXPECT_EQ(fs::path(args[1]).filename(), "true");

    // Already privileged: the program itself, no pkexec.
    fs::remove(tmp.path() + "/args.out");
    const std::string direct = placeArgDump(tmp.path() + "/direct", "argdump");
    EXPECT_EQ(elevatedToEnd(direct, { direct, "x" }, true, fakePkexec), 0);
    EXPECT_FALSE(fs::exists(tmp.path() + "/args.out"));
    EXPECT_EQ(readArgs(tmp.path() + "/direct"), (std::vector<std::string> { direct, "x" }));
}

TEST(Elevation, WithoutRootOrPkexecAccessIsDenied)
{
    EXPECT_EQ(elevatedToEnd(vltest::helperPath("child"), { "child", "exit", "0" }, false, ""), -1005);
    EXPECT_EQ(elevatedToEnd("/no/such/program", { "/no/such/program" }, false, "/usr/bin/true"), -1002);
    EXPECT_EQ(elevatedToEnd("", { "" }, false, "/usr/bin/true"), -1002);
}
#endif

TEST(ProcessHandle, WaitTimesOutThenReportsTheEnd)
{
    VLProcessHandle* h = nullptr;
    ASSERT_EQ(RunExe(child("sleep 300 5").c_str(), 1, &h), 0);
    int code = -1;
    EXPECT_EQ(WaitForProcessHandle(h, 0, &code), 258ul);
    EXPECT_EQ(WaitForProcessHandle(h, 30000, &code), 0ul);
    EXPECT_EQ(code, 5);
    code = -1;
    EXPECT_EQ(WaitForProcessHandle(h, 0, &code), 0ul);
    EXPECT_EQ(code, 5);
    CloseProcessHandle(h);
    EXPECT_EQ(WaitForProcessHandle(nullptr, 0, &code), 6ul);
    EXPECT_EQ(GetProcessHandleId(nullptr), 0ul);
    CloseProcessHandle(nullptr);
}

TEST(ProcessHandle, ClosedChildrenAreReapedInTheBackground)
{
    // Both a closed handle and a start without one: neither may stay a zombie.
    VLProcessHandle* h = nullptr;
    ASSERT_EQ(RunExe(child("sleep 200 0").c_str(), 1, &h), 0);
    const unsigned long pid = GetProcessHandleId(h);
    CloseProcessHandle(h);
    EXPECT_TRUE(vltest::waitUntil([&] { return !IsProcessExist(pid); }, 30000));

    vltest::TempDir tmp;
    const std::string prog = placeArgDump(tmp.path(), "argdump");
    ASSERT_EQ(RunExe(quoted(prog).c_str(), 1, nullptr), 0);
    ASSERT_TRUE(vltest::waitUntil([&] { return fs::exists(tmp.path() + "/args.out"); }, 30000));
#ifndef _WIN32
    // Our children are the only ones; once the reaper has them none is left
    // (Windows has no zombies: a process object goes with its last handle).
    EXPECT_TRUE(vltest::waitUntil(
        [] {
            for (const auto& e : fs::directory_iterator("/proc")) {
                const std::string name = e.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                std::ifstream stat(e.path() / "stat");
                std::string line;
                std::getline(stat, line);
                size_t close = line.rfind(')');
                if (close == std::string::npos || close + 2 >= line.size())
                    continue;
                std::istringstream rest(line.substr(close + 2));
                std::string state;
                long ppid = 0;
                rest >> state >> ppid;
                if (static_cast<unsigned long>(ppid) == vltest::processId() && state == "Z")
                    return false;
            }
            return true;
        },
        30000));
#endif
}

TEST(Terminate, KillsASleepingChildAfterTheTimeout)
{
    VLProcessHandle* h = nullptr;
    ASSERT_EQ(RunExe(child("sleep 120000 0").c_str(), 1, &h), 0);
    const unsigned long pid = GetProcessHandleId(h);
    const std::int64_t start = VELLORA::GetTickCount_64();
    EXPECT_EQ(TerminateProcessByID(pid, 3, 200), 0ul);
    const std::int64_t took = VELLORA::GetTickCount_64() - start;
    EXPECT_GE(took, 190);
    EXPECT_LT(took, 60000);
    int code = -1;
    EXPECT_EQ(WaitForProcessHandle(h, 30000, &code), 0ul);
    // Windows ends it with the code given; Linux cannot impose one (SIGKILL).
    EXPECT_EQ(code, kWindows ? 3 : 128 + 9);
    CloseProcessHandle(h);
}

TEST(Terminate, LeavesAChildThatEndsInTime)
{
    VLProcessHandle* h = nullptr;
    ASSERT_EQ(RunExe(child("sleep 100 4").c_str(), 1, &h), 0);
    EXPECT_EQ(TerminateProcessByID(GetProcessHandleId(h), 3, 60000), 0ul);
    int code = -1;
    EXPECT_EQ(WaitForProcessHandle(h, 30000, &code), 0ul);
    EXPECT_EQ(code, 4);
    CloseProcessHandle(h);
}

TEST(Terminate, MissingProcessIsAnInvalidParameter)
{
    VLProcessHandle* h = nullptr;
    ASSERT_EQ(RunExe(child("exit 0").c_str(), 1, &h), 0);
    const unsigned long pid = GetProcessHandleId(h);
    ASSERT_EQ(WaitForProcessHandle(h, 30000, nullptr), 0ul);
    CloseProcessHandle(h);
    EXPECT_EQ(TerminateProcessByID(pid, 1, 0), 87ul);
    EXPECT_EQ(TerminateProcessByID(0, 1, 0), 87ul);
    EXPECT_EQ(TerminateProcessByID(0xFFFFFFFFul, 1, 0), 87ul);
}

TEST(Existence, ProcessesAndThreads)
{
    EXPECT_TRUE(IsProcessExist(vltest::processId()));
    EXPECT_FALSE(IsProcessExist(0));
    EXPECT_FALSE(IsProcessExist(0xFFFFFFFFul));

    VLProcessHandle* h = nullptr;
    ASSERT_EQ(RunExe(child("exit 0").c_str(), 1, &h), 0);
    const unsigned long pid = GetProcessHandleId(h);
    // Ended but not collected while the handle is open: still there.
    VELLORA::mSleep(300);
    EXPECT_TRUE(IsProcessExist(pid));
    ASSERT_EQ(WaitForProcessHandle(h, 30000, nullptr), 0ul);
    CloseProcessHandle(h);

    EXPECT_TRUE(IsThreadExist(static_cast<unsigned long>(VELLORA::GetNactiveCurrentThreadID())));
    int otherTid = 0;
    std::thread t([&] { otherTid = VELLORA::GetNactiveCurrentThreadID(); });
    t.join();
    // The kernel lets go of the id a moment after join returns.
    EXPECT_TRUE(vltest::waitUntil([&] { return !IsThreadExist(static_cast<unsigned long>(otherTid)); }));
    EXPECT_FALSE(IsThreadExist(0));
    EXPECT_FALSE(IsThreadExist(0xFFFFFFFFul));
}

TEST(Existence, ACollectedChildIsGoneOnceClosed)
{
    VLProcessHandle* h = nullptr;
    ASSERT_EQ(RunExe(child("exit 0").c_str(), 1, &h), 0);
    const unsigned long pid = GetProcessHandleId(h);
    ASSERT_EQ(WaitForProcessHandle(h, 30000, nullptr), 0ul);
    CloseProcessHandle(h);
    EXPECT_FALSE(IsProcessExist(pid));
}

TEST(ProcessHandle, ManyThreadsStartAndReapAtOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                VLProcessHandle* h = nullptr;
                if (RunExe(child("exit " + std::to_string(t * 10 + i)).c_str(), 1, &h) != 0) {
                    ++failures;
                    continue;
                }
                if (i % 2 == 0) {
                    CloseProcessHandle(h); // left to the reaper
                    continue;
                }
                int code = -1;
                if (WaitForProcessHandle(h, 30000, &code) != 0 || code != t * 10 + i)
                    ++failures;
                CloseProcessHandle(h);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
