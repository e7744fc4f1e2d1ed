// vltool: a command-line front end to the library.
//
//   vltool [demo]                 the road of one request, end to end on loopback
//   vltool get URL                a GET through the HTTP manager
//   vltool post URL [JSON]        a POST of a JSON body
//   vltool select "h1;h2" [--https] [--no-dns]
//                                 pings the candidates and prints the chosen one
//   vltool about                  version and what the library does
// get, post and select take --cacert FILE: the CAs that secure requests trust.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <vlcommon/vlcommon.h>

#include "VLToolCommon.h"

int main(int argc, char** argv)
{
    // "--cacert FILE" may stand anywhere after the command.
    std::vector<std::string> args;
    std::string caFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cacert") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vltool: --cacert needs a file\n");
                return 2;
            }
            caFile = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    const std::size_t n = args.size();
    std::string cmd = n >= 1 ? args[0] : "demo";
    if (cmd == "demo")
        return vltool::runDemo();
    if (cmd == "about")
        return vltool::describe();
    if (cmd == "get" && n == 2)
        return vltool::runRequest("GET", args[1], "", caFile);
    if (cmd == "post" && (n == 2 || n == 3))
        return vltool::runRequest("POST", args[1], n == 3 ? args[2] : "{}", caFile);
    if (cmd == "select" && n >= 2) {
        bool https = false, dns = true;
        for (std::size_t i = 2; i < n; ++i) {
            if (args[i] == "--https")
                https = true;
            else if (args[i] == "--no-dns")
                dns = false;
        }
        return vltool::runSelect(args[1], https, dns, caFile);
    }
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        vltool::usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "vltool: unknown command or arguments\n");
    vltool::usage(stderr);
    return 2;
}
