#include "vlcommon/core/stdstring.h"
#include "vlcommon/storage/VLIniFile.h"
#include "vlcommon/sys/VLProcess.h"

namespace VELLORA {

std::string GetUsrPCID_Common(const std::string& iniFile)
{
    std::string id = GetInifileString("CFG", "UsrID", iniFile.c_str());
    if (!id.empty())
        return id;
    const std::string fresh = CreateUUID();
    if (fresh.empty() || !SetInifileString("CFG", "UsrID", fresh.c_str(), iniFile.c_str()))
        return std::string();
    // Read back: when another process made an id at the same moment, the one
    // in the file is the one everybody keeps.
    return GetInifileString("CFG", "UsrID", iniFile.c_str());
}

} // namespace VELLORA
