// A program started directly (no shell) with a list of arguments, for
// vlweb_run and the tests' helpers: waited for with a limit, killed when
// needed. Not part of the library. POSIX side in ChildProcess_posix.cpp,
// Windows side (CreateProcessW, arguments quoted by the C runtime's rules) in
// ChildProcess_win32.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vlweb {

class ChildProcess {
public:
    ChildProcess() = default;
    // Kills a child that still runs and collects it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program (a path) with args; the child inherits the environment
    // and the working directory. POSIX: it keeps every descriptor not marked
    // close-on-exec. Windows: it gets the standard handles (where they are
    // inheritable) and the inheritable handles of passOn, nothing else.
    // False when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::uintptr_t>& passOn = {});

    // Waits up to timeoutMs (negative: without limit). True once the child
    // has ended; *exitCode then holds its exit code (POSIX: 128 + N when
    // signal N ended it).
    bool wait(int timeoutMs, int* exitCode);

    // Ends the child at once (SIGKILL, TerminateProcess with code 137) and
    // collects it; *exitCode as for wait.
    void kill(int* exitCode = nullptr);

    bool running() const { return m_handle != kNone; }

    // Runs program to its end: its exit code, or -1 when it could not be started.
    static int run(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::uintptr_t>& passOn = {});

private:
    void terminate(); // the platform's kill, without the wait
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_handle = kNone; // process id on POSIX, process HANDLE on Windows
};

} // namespace vlweb
