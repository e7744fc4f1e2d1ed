// GetDllVer, and the version note of this library that it reads.
#include "platform/VLFsPath.h"
#include "platform/VLModuleVersion.h"
#include "vlcommon/frame/VLVersion.h"
#include "vlcommon/sys/VLSysInfo.h"

VLCOMMON_MODULE_VERSION(VLCOMMON_VERSION_MAJOR, VLCOMMON_VERSION_MINOR, VLCOMMON_VERSION_PATCH, 0);

namespace VELLORA {

std::string GetDllVer(const std::string& path)
{
    return platform::moduleFileVersion(platform::toFsPath(path));
}

} // namespace VELLORA
