// nginx on a loopback port with a configuration generated in a temporary
// directory, for the HTTP benchmarks: serves /1k (1024 bytes) and the server
// selection's ping answer with keep-alive connections, and is stopped when the
// program ends. A benchmark-only peer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace benchnginx {

inline int freePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline bool listening(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// nginx on 127.0.0.1 serving /1k (1024 bytes), stopped when the program ends.
class Nginx {
public:
    Nginx()
    {
        char templ[] = "/tmp/vlbench-nginx-XXXXXX";
        if (!mkdtemp(templ))
            return;
        m_dir = templ;
        std::filesystem::create_directories(m_dir + "/www");
        std::ofstream(m_dir + "/www/1k") << std::string(1024, 'x');
        std::filesystem::create_directories(m_dir + "/www/servlet");
        std::ofstream(m_dir + "/www/servlet/httpping") << "{\"RspCode\":0,\"Data\":{\"apiVersion\":1}}";
        m_port = freePort();
        std::ofstream conf(m_dir + "/nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << m_dir << "/error.log;\npid " << m_dir << "/nginx.pid;\n"
             << "events { worker_connections 1024; }\n"
             << "http {\n  access_log off;\n  keepalive_requests 100000000;\n  keepalive_timeout 300s;\n"
             << "  client_body_temp_path " << m_dir << "/body;\n"
             << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    root " << m_dir << "/www;\n  }\n}\n";
        conf.close();
        const char* exe = "/usr/sbin/nginx";
        if (access(exe, X_OK) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            execl(exe, "nginx", "-p", m_dir.c_str(), "-e", (m_dir + "/error.log").c_str(), "-c",
                  (m_dir + "/nginx.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            if (listening(m_port)) {
                m_ok = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~Nginx()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }
    bool ok() const { return m_ok; }
    std::string url() const { return "http://" + hostPort() + "/1k"; }
    // "127.0.0.1:port", an entry for the server selection.
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_ok = false;
};

inline Nginx& nginx()
{
    static Nginx server;
    return server;
}

} // namespace benchnginx
