// Sequential keep-alive GETs of a 1 KiB body from a local nginx: VLHttp
// (transport thread, messages to the owner thread's loop) against a plain
// libcurl easy-handle loop on the calling thread. nginx runs on a loopback
// port with a configuration generated in a temporary directory.
#include <benchmark/benchmark.h>

#include <curl/curl.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;

namespace {

int freePort()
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

bool listening(int port)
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
        m_port = freePort();
        std::ofstream conf(m_dir + "/nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "error_log " << m_dir << "/error.log;\npid " << m_dir << "/nginx.pid;\n"
             << "events { worker_connections 64; }\n"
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
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/1k"; }

private:
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_ok = false;
};

Nginx& nginx()
{
    static Nginx server;
    return server;
}

class Getter : public VLMsgObj {
public:
    explicit Getter(VLHttpSession& s) : http(s, "bench-http")
    {
        connect(&http, VLHttp::REQUEST_SUCCESS, new VLMsgHander<Getter>(&Getter::onEnd));
        connect(&http, VLHttp::REQUEST_ERROR, new VLMsgHander<Getter>(&Getter::onEnd));
    }
    void onEnd(const VLMsgPtr& msg, const VLMsgObj*)
    {
        const VLVariantMap& m = msg->varMap;
        ok = msg->msgID == VLHttp::REQUEST_SUCCESS && m["_var"].toByteArray().size() == 1024;
        done = true;
    }
    VLHttp http;
    bool done = false;
    bool ok = false;
};

void HttpGet1K_VL(benchmark::State& state)
{
    if (!nginx().ok()) {
        state.SkipWithError("nginx could not be started");
        return;
    }
    InitVLCommon();
    {
        VLHttpSession session;
        Getter g(session);
        const std::string url = nginx().url();
        pollfd p{VLMessageLoopWakeFd(), POLLIN, 0};
        for (auto _ : state) {
            g.done = false;
            g.http.StartReq1("GET", url, VLByteArray(), {});
            while (!g.done) {
                ::poll(&p, 1, 1000);
                VLProcessPendingMessages();
            }
            g.http.FinishReq();
            if (!g.ok) {
                state.SkipWithError("request failed");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    UninitVLCommon();
}
BENCHMARK(HttpGet1K_VL)->UseRealTime();

size_t collect(char* p, size_t size, size_t n, void* user)
{
    static_cast<std::string*>(user)->append(p, size * n);
    return size * n;
}

void HttpGet1K_Curl(benchmark::State& state)
{
    if (!nginx().ok()) {
        state.SkipWithError("nginx could not be started");
        return;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* e = curl_easy_init();
    std::string body;
    const std::string url = nginx().url();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    for (auto _ : state) {
        body.clear();
        if (curl_easy_perform(e) != CURLE_OK || body.size() != 1024) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    curl_easy_cleanup(e);
}
BENCHMARK(HttpGet1K_Curl)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
