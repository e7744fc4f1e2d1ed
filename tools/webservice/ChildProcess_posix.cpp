/*
 * POSIX side of ChildProcess: posix_spawn starts the program with the caller's environment, and
 * waitpid collects it. m_handle holds the pid until the child has been reaped, which is what
 * running() tests.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vlweb {

namespace {

// Turns a waitpid status into one exit code. A normal exit keeps its code, and a signal N gives
// 128 + N, so SIGKILL (9) gives 137, the code the Windows side uses. Anything else gives -1.
int decode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::uintptr_t>& /*passOn*/)
{
    // A second start while a child is still tracked is refused.
    if (running())
        return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn takes program as a path and does not search PATH. passOn is not used here
    // because descriptors are inherited unless they are marked close-on-exec.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    m_handle = pid;
    return true;
}

bool ChildProcess::wait(int timeoutMs, int* exitCode)
{
    if (!running())
        return false;
    const pid_t pid = static_cast<pid_t>(m_handle);
    int status = 0;
    if (timeoutMs < 0) {
        pid_t done;
        do
            done = waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        if (done != pid)
            return false;
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // WNOHANG polls every 5 ms until the deadline. On timeout the pid stays tracked, so
            // wait or kill can still be called.
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (done < 0 || std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Cleared only after a successful reap, so a failed wait leaves the child tracked.
    m_handle = kNone;
    if (exitCode)
        *exitCode = decode(status);
    return true;
}

void ChildProcess::terminate()
{
    ::kill(static_cast<pid_t>(m_handle), SIGKILL);
}

} // namespace vlweb
