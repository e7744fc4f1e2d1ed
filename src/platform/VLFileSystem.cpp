// The parts of the file system layer that need no system call of their own.
#include "platform/VLFileSystem.h"

#include <algorithm>
#include <cctype>

namespace VELLORA {
namespace platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool readWholeFile(const FileHandle& file, std::size_t maxSize, std::string& out)
{
    std::uint64_t size = 0;
    if (!regularFileSize(file, size) || size > maxSize)
        return false;
    // The size is a hint only: read until the end but never beyond the limit.
    out.assign(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == out.size()) {
            if (out.size() > maxSize)
                return false;
            out.resize(std::min(out.size() * 2 + 4096, maxSize + 1));
        }
        const std::ptrdiff_t n = readFull(file, &out[have], out.size() - have);
        if (n < 0)
            return false;
        have += static_cast<std::size_t>(n);
        if (have < out.size())
            break; // the end of the file
    }
    out.resize(have);
    return have <= maxSize;
}

bool isReplaceTemporary(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

} // namespace platform
} // namespace VELLORA
