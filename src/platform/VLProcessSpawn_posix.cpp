// Processes on POSIX: posix_spawn, pidfds where the kernel has them (waits and
// kills that cannot hit a recycled id), and a reaper thread for children
// whose handle went before they ended.
#include "platform/VLProcessSpawn.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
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

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

extern char** environ;

namespace VELLORA {
namespace platform {

class ChildProcess {
public:
    pid_t pid = 0;
    int pidfd = -1; // -1 when the kernel has no pidfds; we then poll
    std::mutex mutex;
    bool ended = false;
    int exitCode = 0;
};

namespace {

std::int64_t tickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Windows error code for an errno value of a failed start.
int spawnError(int err)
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

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until fd is readable or timeoutMs passes (kWaitForever: no limit).
// True when readable.
bool waitReadable(int fd, unsigned long timeoutMs)
{
    const bool infinite = timeoutMs == kWaitForever;
    const std::int64_t deadline = tickMs() + static_cast<std::int64_t>(timeoutMs);
    for (;;) {
        int chunk = -1;
        if (!infinite) {
            std::int64_t left = deadline - tickMs();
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
        if (!infinite && tickMs() >= deadline)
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
bool tryCollect(ChildProcess* h)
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

bool isExecutableFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isPrivileged()
{
    return ::geteuid() == 0;
}

// The program that runs another one as root after asking the user; empty
// when there is none.
std::string elevationTool()
{
    for (const char* p : { "/usr/bin/pkexec", "/bin/pkexec" }) {
        if (isExecutableFile(p))
            return p;
    }
    return std::string();
}

// path made absolute against the current directory when it is relative;
// empty with err set when it does not exist.
std::string absoluteExistingPath(const std::string& path, int& err)
{
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            err = spawnError(errno);
            return std::string();
        }
        p = std::string(cwd) + "/" + p;
    }
    if (::access(p.c_str(), F_OK) != 0) {
        err = spawnError(errno);
        return std::string();
    }
    return p;
}

} // namespace

int spawnProcess(const std::string& file, const std::vector<std::string>& args, const std::string& /*commandLine*/,
                 int /*showCmd*/, ChildProcess** child)
{
    const std::string& program = file;
    // Our own lookup, not posix_spawnp: that one searches the current
    // directory for empty or relative PATH entries.
    std::string path = program;
    if (program.find('/') == std::string::npos) {
        int err = 0;
        path = searchPath(program, err);
        if (path.empty())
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
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return spawnError(rc);

    auto* h = new ChildProcess;
    h->pid = pid;
    h->pidfd = openPidfd(pid);
    if (h->pidfd >= 0)
        ::fcntl(h->pidfd, F_SETFD, FD_CLOEXEC);
    *child = h;
    return 0;
}

int spawnElevatedVia(const std::string& file, const std::vector<std::string>& argv, bool privileged,
                     const std::string& tool, ChildProcess** child)
{
    if (privileged)
        return spawnProcess(file, argv, std::string(), 0, child);
    if (tool.empty())
        return kErrAccessDenied;
    if (file.empty())
        return kErrFileNotFound;
    // Absolute, so that it can neither be taken for one of pkexec's options
    // nor depend on the directory pkexec changes to.
    int err = 0;
    const std::string program = file.find('/') != std::string::npos ? absoluteExistingPath(file, err)
                                                                      : searchPath(file, err);
    if (program.empty())
        return err;
    std::vector<std::string> args { tool, program };
    args.insert(args.end(), argv.begin() + (argv.empty() ? 0 : 1), argv.end());
    return spawnProcess(tool, args, std::string(), 0, child);
}

int spawnElevated(const std::string& file, const std::vector<std::string>& argv, const std::string& /*parameters*/,
                  ChildProcess** child)
{
    const bool privileged = isPrivileged();
    return spawnElevatedVia(file, argv, privileged, privileged ? std::string() : elevationTool(), child);
}

unsigned long terminateProcess(unsigned long pid, unsigned long /*exitCode*/, unsigned long timeoutMs)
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
        const std::int64_t deadline = tickMs() + static_cast<std::int64_t>(timeoutMs);
        while (timeoutMs == kWaitForever || tickMs() < deadline) {
            if (::kill(p, 0) != 0 && errno == ESRCH)
                return 0;
            sleepMs(10);
        }
        if (::kill(p, SIGKILL) != 0)
            return errno == ESRCH ? 0 : static_cast<unsigned long>(spawnError(errno));
        return 0;
    }
    unsigned long rc = 0;
    if (!waitReadable(fd, timeoutMs)) {
        // Through the pidfd: a recycled id can never be hit by mistake.
        if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) {
            if (errno != ESRCH)
                rc = static_cast<unsigned long>(spawnError(errno));
        } else {
            // The kill is asynchronous; give it a moment so the caller sees
            // the process gone when we return.
            waitReadable(fd, 2000);
        }
    }
    ::close(fd);
    return rc;
}

bool processExists(unsigned long pid)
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

bool threadExists(unsigned long tid)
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

unsigned long waitChild(ChildProcess* h, unsigned long timeoutMs, int* exitCode)
{
    std::lock_guard<std::mutex> lock(h->mutex);
    const bool infinite = timeoutMs == kWaitForever;
    const std::int64_t deadline = tickMs() + static_cast<std::int64_t>(timeoutMs);
    while (!tryCollect(h)) {
        std::int64_t left = deadline - tickMs();
        if (!infinite && left <= 0)
            return kErrWaitTimeout;
        if (h->pidfd >= 0)
            waitReadable(h->pidfd, infinite ? kWaitForever : static_cast<unsigned long>(left));
        else
            sleepMs(infinite ? 10 : static_cast<int>(std::min<std::int64_t>(left, 10)));
    }
    if (exitCode)
        *exitCode = h->exitCode;
    return 0;
}

unsigned long childId(const ChildProcess* h)
{
    return static_cast<unsigned long>(h->pid);
}

void releaseChild(ChildProcess* h)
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
        // Empty and relative entries (".", "bin", "::") would search the
        // current directory: they are skipped, unlike execvp and posix_spawnp.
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

} // namespace platform
} // namespace VELLORA
