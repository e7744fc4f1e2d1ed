#include "platform/VLSysError.h"

#include <windows.h>

namespace VELLORA {
namespace platform {

int lastWinError()
{
    return static_cast<int>(GetLastError());
}

} // namespace platform
} // namespace VELLORA
