#include "vlcommon/sys/VLProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/VLSysError.h"
#include "sys/VLProcess_p.h"
#include "vlcommon/core/stdstring.h"
#include "vlcommon/sys/VLClock.h"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

extern char** environ;

struct VLProcessHandle {
    pid_t pid = 0;
    int pidfd = -1; // -1 when the kernel has no pidfds; we then poll
    std::mutex mutex;
    bool ended = false;
    int exitCode = 0;
};

namespace VELLORA {
namespace process {

namespace {

using platform::kErrAccessDenied;
using platform::kErrFileNotFound;
using platform::kErrInvalidHandle;
using platform::kErrInvalidParameter;
using platform::kErrWaitTimeout;
constexpr int kErrBadFormat = 11;
constexpr int kErrBadExeFormat = 193;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isTrimSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(std::string s)
{
    return stdstring::trimmed(s);
}

// Parses the arguments of line from position i on (C runtime rules).
void appendArguments(const std::string& line, size_t i, std::vector<std::string>& out)
{
    const size_t n = line.size();
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            return;
        std::string arg;
        bool inQuotes = false;
        while (i < n) {
            char c = line[i];
            if (isBlank(c) && !inQuotes)
                break;
            if (c == '\\') {
                size_t k = 0;
                while (i + k < n && line[i + k] == '\\')
                    ++k;
                if (i + k < n && line[i + k] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2 == 1) {
                        arg += '"';
                        i += k + 1;
                    } else {
                        i += k; // the quote opens or closes a quoted part
                    }
                } else {
                    arg.append(k, '\\');
                    i += k;
                }
            } else if (c == '"') {
                if (inQuotes && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        out.push_back(std::move(arg));
    }
}

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until fd is readable or timeoutMs passes (VL_WAIT_INFINITE: no limit).
// True when readable.
bool waitReadable(int fd, unsigned long timeoutMs)
{
    const bool infinite = timeoutMs == VL_WAIT_INFINITE;
    const std::int64_t deadline = GetTickCount_64() + static_cast<std::int64_t>(timeoutMs);
    for (;;) {
        int chunk = -1;
        if (!infinite) {
            std::int64_t left = deadline - GetTickCount_64();
            if (left < 0)
                left = 0;
            chunk = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        }
        pollfd p { fd, POLLIN, 0 };
        int r = ::poll(&p, 1, chunk);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (!infinite && GetTickCount_64() >= deadline)
            return false;
    }
}

// Exit code of a wait status: the code, or 128 + signal as shells report it.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// One non-blocking collection attempt. True once the child's status is known.
bool tryCollect(VLProcessHandle* h)
{
    if (h->ended)
        return true;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(h->pid, &status, WNOHANG);
        if (r == h->pid) {
            h->ended = true;
            h->exitCode = exitCodeOf(status);
            return true;
        }
        if (r == 0)
            return false;
        if (errno == EINTR)
            continue;
        // ECHILD: someone else collected it (or ignores SIGCHLD); it is gone.
        h->ended = true;
        h->exitCode = -1;
        return true;
    }
}

// Collects the status of children whose handle was closed before they ended,
// so that none stays a zombie. Started on first use, stopped with the library.
class Reaper {
public:
    static Reaper& instance()
    {
        static Reaper reaper;
        return reaper;
    }

    void adopt(pid_t pid, int pidfd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) {
            // Only during shutdown: the process or library goes away anyway.
            if (pidfd >= 0)
                ::close(pidfd);
            return;
        }
        m_entries.push_back(Entry { pid, pidfd });
        if (m_wakeFd < 0)
            m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        wake();
    }

    ~Reaper()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            wake();
        }
        if (m_thread.joinable())
            m_thread.join();
        for (const Entry& e : m_entries) {
            if (e.pidfd >= 0)
                ::close(e.pidfd);
        }
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
    }

private:
    struct Entry {
        pid_t pid;
        int pidfd;
    };

    Reaper() = default;

    void wake()
    {
        if (m_wakeFd >= 0) {
            std::uint64_t one = 1;
            ssize_t w = ::write(m_wakeFd, &one, sizeof one);
            (void)w; // a full counter already wakes the thread
        }
    }

    void run()
    {
        pthread_setname_np(pthread_self(), "VLReaper");
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            for (size_t i = 0; i < m_entries.size();) {
                int status = 0;
                pid_t r = ::waitpid(m_entries[i].pid, &status, WNOHANG);
                if (r == 0 || (r < 0 && errno == EINTR)) {
                    ++i;
                    continue;
                }
                if (m_entries[i].pidfd >= 0)
                    ::close(m_entries[i].pidfd);
                m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
            }
            std::vector<pollfd> fds;
            fds.push_back(pollfd { m_wakeFd, POLLIN, 0 });
            // Without an eventfd nobody can wake us for a new child: poll.
            bool needTick = m_wakeFd < 0;
            for (const Entry& e : m_entries) {
                if (e.pidfd >= 0)
                    fds.push_back(pollfd { e.pidfd, POLLIN, 0 });
                else
                    needTick = true;
            }
            lock.unlock();
            ::poll(fds.data(), fds.size(), needTick ? 200 : -1);
            std::uint64_t count = 0;
            ssize_t r = ::read(m_wakeFd, &count, sizeof count);
            (void)r; // nothing to read just means a child woke us
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int m_wakeFd = -1;
    std::thread m_thread;
    bool m_stopping = false;
};

std::string withSlashes(std::string s)
{
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool isExecutableFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable regular file called name in an absolute PATH entry,
// or empty with err set (5 when only non-executable files of that name were
// found, else 2). Empty and relative entries (".", "bin", "::") would search
// the current directory: they are skipped, unlike execvp and posix_spawnp.
std::string searchPath(const std::string& name, int& err)
{
    const char* path = ::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    err = kErrFileNotFound;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            const std::string candidate = dir + "/" + name;
            if (isExecutableFile(candidate))
                return candidate;
            struct stat st { };
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                err = kErrAccessDenied;
        }
        start = end + 1;
    }
    return std::string();
}

// An absolute path for program (pkexec runs it from another directory), or
// empty with err set when it cannot be found.
std::string resolveProgram(const std::string& program, int& err)
{
    std::string p = withSlashes(program);
    if (p.find('/') != std::string::npos) {
        if (p[0] != '/') {
            char cwd[PATH_MAX];
            if (!::getcwd(cwd, sizeof cwd)) {
                err = winErrorFromErrno(errno);
                return std::string();
            }
            p = std::string(cwd) + "/" + p;
        }
        if (::access(p.c_str(), F_OK) != 0) {
            err = winErrorFromErrno(errno);
            return std::string();
        }
        return p;
    }
    return searchPath(p, err);
}

std::string findPkexec()
{
    for (const char* p : { "/usr/bin/pkexec", "/bin/pkexec" }) {
        if (isExecutableFile(p))
            return p;
    }
    return std::string();
}

bool isBlankLine(const char* line)
{
    for (const char* p = line; *p; ++p) {
        if (!isTrimSpace(*p))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> splitCommandLine(const std::string& line)
{
    std::vector<std::string> out;
    const size_t n = line.size();
    if (n == 0)
        return out;
    // A line that begins with a blank has an empty program name, as
    // CommandLineToArgvW gives: the name ends at the first blank.
    size_t i = 0;
    std::string program;
    if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
            program = line.substr(i + 1);
            i = n;
        } else {
            program = line.substr(i + 1, close - i - 1);
            i = close + 1;
        }
    } else {
        size_t end = i;
        while (end < n && !isBlank(line[end]))
            ++end;
        program = line.substr(i, end - i);
        i = end;
    }
    out.push_back(std::move(program));
    appendArguments(line, i, out);
    return out;
}

std::vector<std::string> splitArguments(const std::string& params)
{
    std::vector<std::string> out;
    appendArguments(params, 0, out);
    return out;
}

bool splitAdminCommandLine(const std::string& line, std::string& program, std::string& params)
{
    if (!line.empty() && line[0] == '"') {
        size_t close = line.find('"', 1);
        if (close == std::string::npos)
            return false;
        program = line.substr(1, close - 1);
        params = trimmed(line.substr(close + 1));
        return true;
    }
    size_t blank = line.size() > 1 ? line.find(' ', 1) : std::string::npos;
    if (blank == std::string::npos) {
        program = line;
        params.clear();
    } else {
        program = line.substr(0, blank);
        params = trimmed(line.substr(blank + 1));
    }
    return true;
}

int winErrorFromErrno(int err)
{
    // The few codes that only starting a program produces; the rest are the
    // library's usual mapping.
    switch (err) {
    case ENOEXEC:
    case ELIBBAD:
        return kErrBadExeFormat;
    case ELOOP:
        return platform::kErrPathNotFound;
    case EAGAIN:
        return platform::kErrNotEnoughMemory;
    case E2BIG:
    case ESRCH:
        return platform::kErrInvalidParameter;
    default:
        return platform::winErrorFromErrno(err);
    }
}

int spawnArgs(const std::vector<std::string>& args, VLProcessHandle** handle)
{
    if (args.empty() || args[0].empty())
        return kErrFileNotFound;
    const std::string program = withSlashes(args[0]);
    // Our own lookup, not posix_spawnp: that one searches the current
    // directory for empty or relative PATH entries.
    std::string file = program;
    if (program.find('/') == std::string::npos) {
        int err = 0;
        file = searchPath(program, err);
        if (file.empty())
            return err;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (size_t i = 1; i < args.size(); ++i)
        argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Our descriptors stay ours: the child gets only 0, 1 and 2.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A caller's blocked or ignored signals (SIGPIPE, say) must not leak into
    // an unrelated program.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return winErrorFromErrno(rc);

    auto* h = new VLProcessHandle;
    h->pid = pid;
    h->pidfd = openPidfd(pid);
    if (h->pidfd >= 0)
        ::fcntl(h->pidfd, F_SETFD, FD_CLOEXEC);
    if (handle)
        *handle = h;
    else
        CloseProcessHandle(h);
    return 0;
}

int runElevated(const std::string& program, const std::string& params, bool privileged, const std::string& pkexec,
    VLProcessHandle** handle)
{
    std::vector<std::string> args = splitArguments(params);
    if (privileged) {
        args.insert(args.begin(), program);
        return spawnArgs(args, handle);
    }
    if (pkexec.empty())
        return kErrAccessDenied;
    if (program.empty())
        return kErrFileNotFound;
    int err = 0;
    // Absolute, so it can neither be taken for one of pkexec's options nor
    // depend on the directory pkexec changes to.
    std::string resolved = resolveProgram(program, err);
    if (resolved.empty())
        return err;
    args.insert(args.begin(), resolved);
    args.insert(args.begin(), pkexec);
    return spawnArgs(args, handle);
}

} // namespace process
} // namespace VELLORA

using namespace VELLORA::process;

int RunExe(const char* cmdLine, int /*showCmd*/, VLProcessHandle** process)
{
    if (!cmdLine || isBlankLine(cmdLine))
        return kErrInvalidParameter;
    // The program is the first word, wherever it starts.
    while (isBlank(*cmdLine))
        ++cmdLine;
    return spawnArgs(splitCommandLine(cmdLine), process);
}

int RunAsAdmin(const char* cmdLine, int /*showCmd*/, VLProcessHandle** process)
{
    if (!cmdLine || isBlankLine(cmdLine))
        return kErrInvalidParameter;
    std::string program;
    std::string params;
    if (!splitAdminCommandLine(cmdLine, program, params))
        return kErrBadFormat;
    const bool privileged = ::geteuid() == 0;
    return runElevated(program, params, privileged, privileged ? std::string() : findPkexec(), process);
}

int RunAndWaitForExeResult(int& exitCode, const char* cmdLine, int showCmd, bool asAdmin)
{
    VLProcessHandle* h = nullptr;
    int rc = asAdmin ? RunAsAdmin(cmdLine, showCmd, &h) : RunExe(cmdLine, showCmd, &h);
    if (rc != 0)
        return rc;
    int code = 0;
    WaitForProcessHandle(h, VL_WAIT_INFINITE, &code);
    CloseProcessHandle(h);
    exitCode = code;
    return 0;
}

unsigned long TerminateProcessByID(unsigned long pid, unsigned long /*exitCode*/, unsigned long timeoutMs)
{
    // 0 and negative values would address process groups with kill().
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX))
        return kErrInvalidParameter;
    const pid_t p = static_cast<pid_t>(pid);
    int fd = openPidfd(p);
    if (fd < 0) {
        if (errno == ESRCH || errno == EINVAL)
            return kErrInvalidParameter; // no such process, or a thread id rather than a process
        // No pidfd (old kernel, no descriptors left): poll for the end, then kill by id.
        if (::kill(p, 0) != 0 && errno == ESRCH)
            return kErrInvalidParameter;
        const std::int64_t deadline = VELLORA::GetTickCount_64() + static_cast<std::int64_t>(timeoutMs);
        while (timeoutMs == VL_WAIT_INFINITE || VELLORA::GetTickCount_64() < deadline) {
            if (::kill(p, 0) != 0 && errno == ESRCH)
                return 0;
            VELLORA::mSleep(10);
        }
        if (::kill(p, SIGKILL) != 0)
            return errno == ESRCH ? 0 : static_cast<unsigned long>(winErrorFromErrno(errno));
        return 0;
    }
    unsigned long rc = 0;
    if (!waitReadable(fd, timeoutMs)) {
        // Through the pidfd: a recycled id can never be hit by mistake.
        if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) {
            if (errno != ESRCH)
                rc = static_cast<unsigned long>(winErrorFromErrno(errno));
        } else {
            // The kill is asynchronous; give it a moment so the caller sees
            // the process gone when we return.
            waitReadable(fd, 2000);
        }
    }
    ::close(fd);
    return rc;
}

bool IsProcessExist(unsigned long pid)
{
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX))
        return false;
    const pid_t p = static_cast<pid_t>(pid);
    int fd = openPidfd(p);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == ESRCH || errno == EINVAL)
        return false;
    return ::kill(p, 0) == 0 || errno == EPERM;
}

bool IsThreadExist(unsigned long tid)
{
    if (tid == 0 || tid > static_cast<unsigned long>(INT_MAX))
        return false;
    // /proc answers for thread ids too, though it lists only processes.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lu", tid);
    struct stat st { };
    if (::stat(path, &st) == 0)
        return true;
    if (errno == ENOENT && ::access("/proc/self", F_OK) == 0)
        return false;
    // No /proc: a signal 0 to a thread id reaches its process.
    return ::kill(static_cast<pid_t>(tid), 0) == 0 || errno == EPERM;
}

unsigned long WaitForProcessHandle(VLProcessHandle* h, unsigned long timeoutMs, int* exitCode)
{
    if (!h)
        return kErrInvalidHandle;
    std::lock_guard<std::mutex> lock(h->mutex);
    const bool infinite = timeoutMs == VL_WAIT_INFINITE;
    const std::int64_t deadline = VELLORA::GetTickCount_64() + static_cast<std::int64_t>(timeoutMs);
    while (!tryCollect(h)) {
        std::int64_t left = deadline - VELLORA::GetTickCount_64();
        if (!infinite && left <= 0)
            return kErrWaitTimeout;
        if (h->pidfd >= 0)
            waitReadable(h->pidfd, infinite ? VL_WAIT_INFINITE : static_cast<unsigned long>(left));
        else
            VELLORA::mSleep(infinite ? 10 : static_cast<int>(std::min<std::int64_t>(left, 10)));
    }
    if (exitCode)
        *exitCode = h->exitCode;
    return 0;
}

unsigned long GetProcessHandleId(const VLProcessHandle* h)
{
    return h ? static_cast<unsigned long>(h->pid) : 0;
}

void CloseProcessHandle(VLProcessHandle* h)
{
    if (!h)
        return;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        if (!tryCollect(h)) {
            Reaper::instance().adopt(h->pid, h->pidfd);
            h->pidfd = -1;
        }
        if (h->pidfd >= 0)
            ::close(h->pidfd);
    }
    delete h;
}
