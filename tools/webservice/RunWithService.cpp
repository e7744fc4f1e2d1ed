// vlweb_run: runs a program beside a loopback status service, for the
// examples' tests. Every "@SERVER@" in the arguments becomes the service's
// "127.0.0.1:port"; a second "@DEAD@" a loopback port where nothing listens.
// Exits with the program's exit code (124 when it ran longer than 120 s).
//
//   vlweb_run status_poller "@DEAD@;@SERVER@" out.ini 3
//
// The service answers the server selection's ping and /api/status with a
// small JSON status; every other path gets 404.
#include <cstdio>
#include <string>
#include <vector>

#include "ChildProcess.h"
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
    const std::string program = args.front();
    args.erase(args.begin());
    vlweb::ChildProcess child;
    if (!child.start(program, args)) {
        std::fprintf(stderr, "vlweb_run: cannot start %s\n", program.c_str());
        return 127;
    }
    int code = -1;
    if (!child.wait(120000, &code)) {
        child.kill();
        return 124;
    }
    std::printf("vlweb_run: %d requests served\n", service.requests());
    return code;
}
