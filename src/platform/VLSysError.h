// Not part of the public interface.
//
// The Windows error codes that callers of the library test (2 file not found,
// 5 access denied, 183 already exists, ...), and the one place where POSIX
// errno values become them.
#pragma once

namespace VELLORA {
namespace platform {

// Windows error codes the library reports.
enum WinError : int {
    kErrSuccess = 0,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyOpenFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrBadFormat = 11,
    kErrInvalidData = 13,
    kErrOutOfMemory = 14,
    kErrWriteProtect = 19,
    kErrNotReady = 21,
    kErrSharingViolation = 32,
    kErrHandleEof = 38,
    kErrNotSupported = 50,
    kErrFileExists = 80,
    kErrInvalidParameter = 87,
    kErrBrokenPipe = 109,
    kErrDiskFull = 112,
    kErrInsufficientBuffer = 122,
    kErrInvalidName = 123,
    kErrDirNotEmpty = 145,
    kErrBadPathname = 161,
    kErrBusy = 170,
    kErrAlreadyExists = 183,
    kErrBadExeFormat = 193,
    kErrFilenameTooLong = 206,
    kErrMoreData = 234,
    kErrWaitTimeout = 258,
    kErrNoMoreItems = 259,
    kErrDirectory = 267,
    kErrNotOwner = 288,
    kErrRegistryCorrupt = 1015,
    kErrRegistryIoFailed = 1016,
    kErrTimeout = 1460,
};

// Maps an errno value to the nearest Windows error code; unknown values map
// to 31 (a device does not function), never to 0.
int winErrorFromErrno(int err);

// The error of the failed call just made, as a Windows code: GetLastError()
// on Windows, winErrorFromErrno(errno) elsewhere.
int lastWinError();

} // namespace platform
} // namespace VELLORA
