#include "platform/VLSysError.h"

#include <cerrno>

namespace VELLORA {
namespace platform {

int lastWinError()
{
    return winErrorFromErrno(errno);
}

} // namespace platform
} // namespace VELLORA
