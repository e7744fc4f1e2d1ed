#include "VLTestTlsServer.h"

#include <filesystem>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vltest {

namespace {

const char* const kOpenssl = "/usr/bin/openssl";

// Starts openssl with args in dir, its standard input from stdinFd (or
// /dev/null), its output dropped; the process id, or -1.
pid_t spawnOpenssl(const std::vector<std::string>& args, const std::string& dir, int stdinFd)
{
    std::vector<std::string> all = {"openssl"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, kOpenssl, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool runOpenssl(const std::vector<std::string>& args, const std::string& dir)
{
    const pid_t pid = spawnOpenssl(args, dir, -1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool TlsTestServer::supported()
{
    return true;
}

bool TlsTestServer::start()
{
    const auto commands = certificateCommands();
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        if (!runOpenssl(commands[i], m_dir.path()))
            return false;
    }
    std::error_code err;
    std::filesystem::copy_file(caFile(), caDir() + "/ca.pem", err);
    if (err || !runOpenssl(commands.back(), m_dir.path()))
        return false;

    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return false;
    m_process = spawnOpenssl(serverArguments(), m_dir.file("www"), in[0]);
    ::close(in[0]);
    m_stdin = in[1];
    return m_process > 0;
}

void TlsTestServer::stop()
{
    if (m_process > 0) {
        ::kill(static_cast<pid_t>(m_process), SIGTERM);
        ::waitpid(static_cast<pid_t>(m_process), nullptr, 0);
        m_process = -1;
    }
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

} // namespace vltest
