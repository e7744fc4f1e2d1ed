// The ELF version-note reader behind GetDllVer, and the os-release and locale
// parsers, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/VLModuleVersion.h"
#include "sys/VLSysInfo_p.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t version[4];
    VELLORA::platform::readVersionNote(
        [&](std::uint64_t offset, void* buf, std::size_t len) {
            if (offset > size || len > size - offset)
                return false;
            std::memcpy(buf, data + offset, len);
            return true;
        },
        size, version);
    const std::string text(reinterpret_cast<const char*>(data), size);
    VELLORA::sysinfo::osReleaseValue(text, "PRETTY_NAME");
    VELLORA::platform::versionFromFileName(text);
    VELLORA::sysinfo::languageName(VELLORA::sysinfo::lcidForLocale(text));
    return 0;
}
