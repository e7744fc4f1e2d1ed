// The errno table, on every platform: the C library reports through errno on
// Windows too.
#include "platform/VLSysError.h"

#include <cerrno>

namespace VELLORA {
namespace platform {

int winErrorFromErrno(int err)
{
    switch (err) {
    case 0:
        return kErrSuccess;
    case ENOENT:
        return kErrFileNotFound;
    case ENOTDIR:
        return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
        return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: // opening a directory as a file is refused as access denied
        return kErrAccessDenied;
    case EBADF:
        return kErrInvalidHandle;
    case ENOMEM:
        return kErrNotEnoughMemory;
    case EROFS:
        return kErrWriteProtect;
    case EBUSY:
        return kErrBusy;
    case ETXTBSY:
        return kErrSharingViolation;
    case ENOSYS:
    case ENOTSUP:
        return kErrNotSupported;
    case EEXIST:
        return kErrAlreadyExists;
    case EINVAL:
    case ERANGE:
        return kErrInvalidParameter;
    case EPIPE:
        return kErrBrokenPipe;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return kErrDiskFull;
    case ENAMETOOLONG:
        return kErrFilenameTooLong;
    case ENOTEMPTY:
        return kErrDirNotEmpty;
    case ETIMEDOUT:
        return kErrTimeout;
    case EILSEQ:
        return kErrInvalidName;
    case EIO:
        return kErrNotReady;
    default:
        return 31;
    }
}

} // namespace platform
} // namespace VELLORA
