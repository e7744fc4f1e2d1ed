#include <cstdlib>
#include <fstream>
#include <string>

#include "vlcommon/sys/VLSysInfo.h"

namespace VELLORA {

namespace {

std::string valueOf(const std::string& line)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos)
        return std::string();
    size_t b = line.find_first_not_of(" \t", colon + 1);
    return b == std::string::npos ? std::string() : line.substr(b);
}

} // namespace

void GetCpuInfo(std::list<t_CPU_INFO>& out)
{
    out.clear();
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    t_CPU_INFO cpu;
    bool haveName = false;
    bool haveMhz = false;
    auto flush = [&] {
        if (haveName && haveMhz && out.size() < 100) {
            cpu.index = static_cast<int>(out.size());
            out.push_back(cpu);
        }
        cpu = t_CPU_INFO();
        haveName = haveMhz = false;
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
        } else if (line.compare(0, 10, "model name") == 0) {
            cpu.name = valueOf(line);
            haveName = true;
        } else if (line.compare(0, 7, "cpu MHz") == 0) {
            cpu.mhz = static_cast<std::uint32_t>(std::strtod(valueOf(line).c_str(), nullptr) + 0.5);
            haveMhz = true;
        }
    }
    flush();
}

} // namespace VELLORA
