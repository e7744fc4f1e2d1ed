// What this build of the library is: version and build type, as compiled
// into the shared object (which may differ from the headers a host uses).
#pragma once

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// "1.2.3"
VLCOMMON_EXPORT const char* VLCommonVersion();
// The CMake build type the library was compiled with, e.g. "Release".
VLCOMMON_EXPORT const char* VLCommonBuildType();

} // namespace VELLORA
