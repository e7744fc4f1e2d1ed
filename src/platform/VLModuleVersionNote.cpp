// The parsers behind the module version, free of system calls: the ELF
// version note and the ".so.X.Y.Z" of a file name. The tests and the fuzz
// target use them on every platform.
#include "platform/VLModuleVersion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace VELLORA {
namespace platform {

namespace {

constexpr std::uint32_t kShtNote = 7;
constexpr std::uint32_t kPtNote = 4;
// Notes are small; a larger "note" section is not ours.
constexpr std::uint64_t kMaxNoteBytes = 1u << 20;

struct ElfReader {
    bool is64 = false;
    bool little = true;

    std::uint64_t get(const unsigned char* p, int bytes) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            int shift = little ? 8 * i : 8 * (bytes - 1 - i);
            v |= static_cast<std::uint64_t>(p[i]) << shift;
        }
        return v;
    }
    std::uint32_t u16(const unsigned char* p) const { return static_cast<std::uint32_t>(get(p, 2)); }
    std::uint32_t u32(const unsigned char* p) const { return static_cast<std::uint32_t>(get(p, 4)); }
    std::uint64_t addr(const unsigned char* p) const { return get(p, is64 ? 8 : 4); }
};

std::uint64_t align4(std::uint64_t v)
{
    return (v + 3) & ~std::uint64_t(3);
}

bool scanNotes(const ReadAt& read, std::uint64_t fileSize, const ElfReader& elf, std::uint64_t offset,
    std::uint64_t size, std::uint32_t version[4])
{
    if (offset > fileSize || size > fileSize - offset || size > kMaxNoteBytes || size < 12)
        return false;
    std::vector<unsigned char> buf(static_cast<size_t>(size));
    if (!read(offset, buf.data(), buf.size()))
        return false;
    std::uint64_t pos = 0;
    while (pos + 12 <= size) {
        const std::uint64_t nameSize = elf.u32(&buf[pos]);
        const std::uint64_t descSize = elf.u32(&buf[pos + 4]);
        const std::uint32_t type = elf.u32(&buf[pos + 8]);
        const std::uint64_t name = pos + 12;
        const std::uint64_t desc = name + align4(nameSize);
        if (desc > size || descSize > size - desc)
            return false;
        if (nameSize == 9 && type == 1 && descSize >= 16 && std::memcmp(&buf[name], "VLCommon", 9) == 0) {
            for (int i = 0; i < 4; ++i)
                version[i] = elf.u32(&buf[desc + 4 * i]);
            return true;
        }
        pos = desc + align4(descSize);
    }
    return false;
}

} // namespace

bool readVersionNote(const ReadAt& read, std::uint64_t fileSize, std::uint32_t version[4])
{
    unsigned char h[64];
    if (fileSize < 52 || !read(0, h, std::min<std::uint64_t>(fileSize, sizeof h)))
        return false;
    if (std::memcmp(h,
            "\x7f"
            "ELF",
            4)
            != 0
        || (h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2))
        return false;
    ElfReader elf;
    elf.is64 = h[4] == 2;
    elf.little = h[5] == 1;
    if (elf.is64 && fileSize < 64)
        return false;
    const std::uint64_t phoff = elf.is64 ? elf.addr(h + 32) : elf.addr(h + 28);
    const std::uint64_t shoff = elf.is64 ? elf.addr(h + 40) : elf.addr(h + 32);
    const std::uint32_t phentsize = elf.u16(h + (elf.is64 ? 54 : 42));
    const std::uint32_t phnum = elf.u16(h + (elf.is64 ? 56 : 44));
    const std::uint32_t shentsize = elf.u16(h + (elf.is64 ? 58 : 46));
    const std::uint32_t shnum = elf.u16(h + (elf.is64 ? 60 : 48));

    // Sections first: they name every note even when several share a segment.
    const std::uint32_t shMin = elf.is64 ? 64 : 40;
    if (shoff != 0 && shentsize >= shMin) {
        for (std::uint32_t i = 0; i < shnum; ++i) {
            const std::uint64_t at = shoff + static_cast<std::uint64_t>(i) * shentsize;
            if (at > fileSize || fileSize - at < shMin)
                break;
            unsigned char s[64];
            if (!read(at, s, shMin))
                break;
            if (elf.u32(s + 4) != kShtNote)
                continue;
            const std::uint64_t off = elf.is64 ? elf.addr(s + 24) : elf.addr(s + 16);
            const std::uint64_t size = elf.is64 ? elf.addr(s + 32) : elf.addr(s + 20);
            if (scanNotes(read, fileSize, elf, off, size, version))
                return true;
        }
    }
    const std::uint32_t phMin = elf.is64 ? 56 : 32;
    if (phoff != 0 && phentsize >= phMin) {
        for (std::uint32_t i = 0; i < phnum; ++i) {
            const std::uint64_t at = phoff + static_cast<std::uint64_t>(i) * phentsize;
            if (at > fileSize || fileSize - at < phMin)
                break;
            unsigned char p[56];
            if (!read(at, p, phMin))
                break;
            if (elf.u32(p) != kPtNote)
                continue;
            const std::uint64_t off = elf.is64 ? elf.addr(p + 8) : elf.addr(p + 4);
            const std::uint64_t size = elf.is64 ? elf.addr(p + 32) : elf.addr(p + 16);
            if (scanNotes(read, fileSize, elf, off, size, version))
                return true;
        }
    }
    return false;
}

std::string versionFromFileName(const std::string& name)
{
    for (size_t at = name.find(".so."); at != std::string::npos; at = name.find(".so.", at + 1)) {
        const std::string rest = name.substr(at + 4);
        unsigned long parts[4] = { 0, 0, 0, 0 };
        int count = 0;
        size_t i = 0;
        bool ok = !rest.empty();
        while (ok && i < rest.size()) {
            size_t end = rest.find('.', i);
            if (end == std::string::npos)
                end = rest.size();
            const std::string piece = rest.substr(i, end - i);
            ok = count < 4 && !piece.empty() && piece.size() <= 9
                && piece.find_first_not_of("0123456789") == std::string::npos;
            if (ok)
                parts[count++] = std::strtoul(piece.c_str(), nullptr, 10);
            if (end == rest.size() - 1)
                ok = false; // a trailing dot
            i = end + 1;
        }
        if (ok && count > 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%lu.%lu.%lu.%lu", parts[0], parts[1], parts[2], parts[3]);
            return buf;
        }
    }
    return std::string();
}

} // namespace platform
} // namespace VELLORA
