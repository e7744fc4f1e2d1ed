#include "VLTestOs.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vltest {

void exitAfter(int seconds, int exitCode)
{
    std::thread([seconds, exitCode] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::_Exit(exitCode);
    }).detach();
}

} // namespace vltest
