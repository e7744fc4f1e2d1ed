// The command-line splitters of RunExe and RunAsAdmin on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sys/VLProcess_p.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args = VELLORA::process::splitCommandLine(line);
    // No argument can be longer than the line it came from.
    for (const std::string& a : args) {
        if (a.size() > line.size())
            __builtin_trap();
    }
    std::string program;
    std::string params;
    if (VELLORA::process::splitAdminCommandLine(line, program, params)) {
        if (program.size() + params.size() > line.size())
            __builtin_trap();
        VELLORA::process::splitArguments(params);
    }
    return 0;
}
