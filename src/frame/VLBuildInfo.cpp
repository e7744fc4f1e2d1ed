#include "vlcommon/frame/VLBuildInfo.h"

#include "vlcommon/frame/VLVersion.h"

#ifndef VLCOMMON_BUILD_TYPE
#define VLCOMMON_BUILD_TYPE "unknown"
#endif

namespace VELLORA {

const char* VLCommonVersion()
{
    return VLCOMMON_VERSION_STRING;
}

const char* VLCommonBuildType()
{
    return VLCOMMON_BUILD_TYPE;
}

} // namespace VELLORA
