#include "VLTestTlsServer.h"

#include <filesystem>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VLTestHttpServer.h"

extern char** environ;

namespace vltest {

namespace {

const char* const kOpenssl = "/usr/bin/openssl";

int openssl(const std::vector<std::string>& args)
{
    return runProcess(kOpenssl, args);
}

} // namespace

TlsTestServer::TlsTestServer()
{
    const std::string caKey = m_dir.file("ca.key"), key = m_dir.file("key.pem"), cert = m_dir.file("cert.pem");
    const std::string csr = m_dir.file("leaf.csr"), ext = m_dir.file("leaf.ext");
    writeFile(ext, "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n");
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> caArgs = {"req", "-x509"};
    caArgs.insert(caArgs.end(), ec.begin(), ec.end());
    caArgs.insert(caArgs.end(), {"-subj", "/CN=VLCommon Test CA", "-days", "2", "-keyout", caKey, "-out", caFile()});
    std::vector<std::string> leafArgs = {"req"};
    leafArgs.insert(leafArgs.end(), ec.begin(), ec.end());
    leafArgs.insert(leafArgs.end(), {"-subj", "/CN=localhost", "-keyout", key, "-out", csr});
    std::error_code err;
    std::filesystem::create_directories(caDir(), err);
    if (openssl(caArgs) != 0 || openssl(leafArgs) != 0 ||
        openssl({"x509", "-req", "-in", csr, "-CA", caFile(), "-CAkey", caKey, "-CAcreateserial", "-days", "2",
                 "-extfile", ext, "-out", cert}) != 0)
        return;
    std::filesystem::copy_file(caFile(), caDir() + "/ca.pem", err);
    if (err || openssl({"rehash", caDir()}) != 0)
        return;

    m_port = freeLoopbackPort();
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    const std::string accept = "127.0.0.1:" + std::to_string(m_port);
    const std::string root = m_dir.file("www");
    std::filesystem::create_directories(root, err);
    std::vector<std::string> args = {"openssl", "s_server", "-quiet", "-accept", accept, "-cert", cert,
                                     "-key", key, "-WWW"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
    const bool started = posix_spawn(&m_pid, kOpenssl, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    m_stdin = in[1];
    if (!started) {
        m_pid = -1;
        return;
    }
    m_ok = waitForListener(m_port, 20000);
}

TlsTestServer::~TlsTestServer()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_stdin >= 0)
        ::close(m_stdin);
}

std::string TlsTestServer::url(const std::string& path) const
{
    return "https://localhost:" + std::to_string(m_port) + path;
}

void TlsTestServer::addFile(const std::string& path, const std::string& content)
{
    const std::filesystem::path file = std::filesystem::path(m_dir.file("www")) / path.substr(path.find_first_not_of('/'));
    std::error_code err;
    std::filesystem::create_directories(file.parent_path(), err);
    writeFile(file.string(), content);
}

} // namespace vltest
