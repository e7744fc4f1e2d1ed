// The part of the ini store that both sides share: reading a whole file,
// and the locked, atomic rewrite around each side's edit.
#include "platform/VLProfile.h"

#include "platform/VLFileSystem.h"
#include "platform/VLIniDocument.h"
#include "platform/VLSysError.h"

namespace VELLORA {
namespace platform {
namespace profile {
namespace detail {

namespace {

// Follows a symbolic link so that the link's target gets replaced, not the link.
std::string resolveTarget(const std::string& path)
{
    if (isSymbolicLink(path)) {
        const std::string real = canonicalPath(path);
        if (!real.empty())
            return real;
    }
    return path;
}

// The lock lives in a hidden file next to the ini file and is never removed:
// locking the ini file itself would not work, since every write replaces it
// with a new file.
std::string lockPathFor(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return "." + path + ".lock";
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock";
}

std::string cannot(const char* what, const std::string& path)
{
    return std::string("cannot ") + what + " " + path + ": " + errorText();
}

} // namespace

ReadResult loadFile(const std::string& file, std::string& bytes)
{
    const FileHandle handle = openRegularForRead(toFsPath(file));
    if (!handle.valid())
        return lastWinError() == kErrFileNotFound ? ReadResult::Missing : ReadResult::Failed;
    return readWholeFile(handle, ini::kMaxIniFileSize, bytes) ? ReadResult::Ok : ReadResult::Failed;
}

bool rewrite(const std::string& file, bool create, const Edit& edit, std::string& failure)
{
    const std::string path = resolveTarget(toFsPath(file));
    FileInfo info;
    if (!fileInfo(path, info)) {
        if (lastWinError() != kErrFileNotFound) {
            failure = cannot("open", path);
            return false;
        }
        if (!create)
            return true; // nothing to remove
    } else if (!info.isRegular) {
        return false;
    }
    const std::string lockPath = lockPathFor(path);
    const FileLock lock(lockPath);
    if (!lock.held()) {
        failure = cannot("open", lockPath);
        return false;
    }
    std::string before;
    bool fresh = false;
    {
        // Closed before the replacement: Windows renames no file over an open one.
        const FileHandle current = openRegularForRead(path, &info);
        if (!current.valid()) {
            if (lastWinError() != kErrFileNotFound) {
                failure = cannot("open", path);
                return false;
            }
            if (!create)
                return true;
            fresh = true;
        } else if (!readWholeFile(current, ini::kMaxIniFileSize, before)) {
            return false;
        }
    }
    std::string after;
    if (!edit(before, fresh, after, failure))
        return false;
    if (!fresh && after == before)
        return true;
    switch (replaceFile(path, after, fresh ? nullptr : &info.permissions)) {
    case ReplaceResult::Ok:
        return true;
    case ReplaceResult::NoTemporary:
        failure = cannot("create a temporary file for", path);
        return false;
    case ReplaceResult::WriteFailed:
        break;
    }
    failure = cannot("write", path);
    return false;
}

} // namespace detail
} // namespace profile
} // namespace platform
} // namespace VELLORA
