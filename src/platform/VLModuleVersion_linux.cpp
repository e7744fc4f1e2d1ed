#include "platform/VLModuleVersion.h"

#include <cstdio>

#include "platform/VLFileSystem.h"

namespace VELLORA {
namespace platform {

std::string moduleFileVersion(const std::string& p)
{
    FileInfo info;
    const FileHandle file = openRegularForRead(p, &info);
    if (!file.valid())
        return std::string();
    std::uint32_t v[4] = { 0, 0, 0, 0 };
    const bool found = readVersionNote(
        [&file](std::uint64_t offset, void* buf, std::size_t len) {
            return readAt(file, buf, len, static_cast<std::int64_t>(offset)) == len;
        },
        static_cast<std::uint64_t>(info.size), v);
    if (found) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v[0], v[1], v[2], v[3]);
        return buf;
    }
    // A link such as libz.so.1 names less than the file it points to.
    const std::string r = canonicalPath(p);
    if (!r.empty()) {
        std::string version = versionFromFileName(r.substr(r.rfind('/') + 1));
        if (!version.empty())
            return version;
    }
    size_t slash = p.rfind('/');
    return versionFromFileName(slash == std::string::npos ? p : p.substr(slash + 1));
}

} // namespace platform
} // namespace VELLORA
