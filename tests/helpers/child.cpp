// A child process for the process tests.
//   vlt_child exit N          exits with N
//   vlt_child sleep MS N      sleeps MS milliseconds, then exits with N
//   vlt_child fdopen ID       exits with 0 when the descriptor or handle ID
//                             (vltest::InheritableFile::id, or 2) is open, else 1
//   vlt_child showstate       exits with the show state it was started with
//                             (Windows), 100 when none was given
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "VLTestOs.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return std::atoi(argv[3]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "fdopen") == 0)
        return vltest::inheritedHandleOpen(argv[2]) ? 0 : 1;
    if (argc >= 2 && std::strcmp(argv[1], "showstate") == 0) {
        const int show = vltest::startupShowState();
        return show < 0 ? 100 : show;
    }
    return 99;
}
