// vlweb_run: runs a program beside a loopback status service, for the
// examples' tests. Every "@SERVER@" in the arguments becomes the service's
// "127.0.0.1:port"; a second "@DEAD@" a loopback port where nothing listens.
// Exits with the program's exit code (124 when it ran longer than 120 s).
//
//   vlweb_run status_poller "@DEAD@;@SERVER@" out.ini 3
//
// The service answers the server selection's ping and /api/status with a
// small JSON status; every other path gets 404.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "LocalWebService.h"

namespace {

std::string substitute(std::string arg, const std::string& marker, const std::string& value)
{
    for (std::size_t at = arg.find(marker); at != std::string::npos; at = arg.find(marker, at + value.size()))
        arg.replace(at, marker.size(), value);
    return arg;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vlweb_run <program> [args...]\n");
        return 2;
    }
    vlweb::LocalWebService service([](const vlweb::Request& r) {
        vlweb::Response rsp;
        if (r.target == "/servlet/httpping") {
            rsp.body = "{\"RspCode\":0,\"Data\":{\"apiVersion\":7,\"curTime\":1700000000}}";
        } else if (r.target == "/api/status") {
            rsp.body = "{\"RspCode\":0,\"Data\":{\"state\":\"up\",\"load\":{\"cpu\":12,\"mem\":40},"
                       "\"services\":[{\"name\":\"media\",\"ok\":true},{\"name\":\"chat\",\"ok\":true}]}}";
        } else {
            rsp.status = 404;
            rsp.body = "{}";
        }
        return rsp;
    });
    if (!service.start()) {
        std::fprintf(stderr, "vlweb_run: cannot listen on the loopback interface\n");
        return 2;
    }
    const std::string dead = "127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort());
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(substitute(substitute(argv[i], "@SERVER@", service.hostPort()), "@DEAD@", dead));
    std::vector<char*> argvOut;
    for (std::string& a : args)
        argvOut.push_back(&a[0]);
    argvOut.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        execv(argvOut[0], argvOut.data());
        std::perror("vlweb_run: exec");
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
            return 2;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 124;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("vlweb_run: %d requests served\n", service.requests());
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
