// Not part of the public interface.
//
// The parsers behind the system descriptions, reachable on their own for the
// tests and the fuzz targets (hence exported, though no public header
// declares them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {
namespace sysinfo {

// Windows language identifier of a POSIX locale name such as "zh_CN.UTF-8",
// "de_DE@euro" or "sr_RS@latin"; a known language in an unknown country gives
// the language's main identifier; "C" and "POSIX" give 1033; 0 when unknown.
unsigned int lcidForLocale(const std::string& locale);

// English name of a language identifier; "Undef" outside the table.
const char* languageName(unsigned int lcid);

// The value of KEY in os-release text (quotes and backslash escapes removed);
// empty when absent.
std::string osReleaseValue(const std::string& content, const std::string& key);

// Reads bytes of a module file; false when the range cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* buf, std::size_t len)>;

// Finds our version note in an ELF file of fileSize bytes (32 or 64 bit,
// either byte order). True with the four numbers in version.
bool readVersionNote(const ReadAt& read, std::uint64_t fileSize, std::uint32_t version[4]);

// "X.Y.Z.W" from a file name ending in ".so.X[.Y[.Z[.W]]]"; empty otherwise.
std::string versionFromFileName(const std::string& name);

} // namespace sysinfo
} // namespace VELLORA
