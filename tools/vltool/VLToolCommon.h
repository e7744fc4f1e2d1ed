// The commands of vltool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <vlcommon/msg/VLMessageLoop.h>

namespace vltool {

void usage(FILE* out);
int describe();
int runDemo();
// caFile: the CAs that secure requests trust; empty: the default.
int runRequest(const char* verb, const std::string& url, const std::string& json, const std::string& caFile);
int runSelect(const std::string& servers, bool https, bool resolveDomains, const std::string& caFile);

// Ends the main loop with code 3 after a limit, whatever happens.
class Watchdog {
public:
    explicit Watchdog(int ms)
        : m_thread([this, ms] {
              for (int waited = 0; waited < ms && !m_done; waited += 50)
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              if (!m_done)
                  VELLORA::VLQuitMessageLoop(3);
          })
    {
    }
    ~Watchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A plain-language reading of the library's HTTP error codes.
const char* errorText(unsigned long code);

} // namespace vltool
