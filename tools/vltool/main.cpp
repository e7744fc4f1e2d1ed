// vltool: a command-line front end to the library.
//
//   vltool [demo]                 the road of one request, end to end on loopback
//   vltool get URL                a GET through the HTTP manager
//   vltool post URL [JSON]        a POST of a JSON body
//   vltool select "h1;h2" [--https] [--no-dns]
//                                 pings the candidates and prints the chosen one
//   vltool about                  version and what the library does
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <vlcommon/vlcommon.h>

#include "VLToolCommon.h"

int main(int argc, char** argv)
{
    std::string cmd = argc >= 2 ? argv[1] : "demo";
    if (cmd == "demo")
        return vltool::runDemo();
    if (cmd == "about")
        return vltool::describe();
    if (cmd == "get" && argc == 3)
        return vltool::runRequest("GET", argv[2], "");
    if (cmd == "post" && (argc == 3 || argc == 4))
        return vltool::runRequest("POST", argv[2], argc == 4 ? argv[3] : "{}");
    if (cmd == "select" && argc >= 3) {
        bool https = false, dns = true;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--https") == 0)
                https = true;
            else if (std::strcmp(argv[i], "--no-dns") == 0)
                dns = false;
        }
        return vltool::runSelect(argv[2], https, dns);
    }
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        vltool::usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "vltool: unknown command or arguments\n");
    vltool::usage(stderr);
    return 2;
}
