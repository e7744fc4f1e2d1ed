#include <string>

#include "vlcommon/storage/VLRegistry.h"
#include "vlcommon/sys/VLSysInfo.h"

namespace VELLORA {

void GetCpuInfo(std::list<t_CPU_INFO>& out)
{
    out.clear();
    for (int i = 0; i < 100; ++i) {
        const std::string key
            = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_string(i);
        t_CPU_INFO cpu;
        unsigned int mhz = 0;
        if (GetRegKey(key + "\\ProcessorNameString", cpu.name) != 0 || GetRegKey(key + "\\~MHz", mhz) != 0)
            break;
        cpu.index = i;
        cpu.mhz = mhz;
        out.push_back(std::move(cpu));
    }
}

} // namespace VELLORA
