// Not part of the public interface.
//
// The file version of a module, as modules built with VLCOMMON_MODULE_VERSION
// carry it: on Linux an ELF note (owner "VLCommon", type 1, four 32-bit
// numbers), with the ".so.X.Y.Z" of the file name as the fallback; on Windows
// the version resource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace VELLORA {
namespace platform {

// "major.minor.build.revision" of the module file at fsPath; empty for a
// missing file, one that is not a regular file, or one with no version.
std::string moduleFileVersion(const std::string& fsPath);

// The parsers behind moduleFileVersion, on their own for the tests and the
// fuzz target.

// Reads bytes of a module file; false when the range cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* buf, std::size_t len)>;

// Finds our version note in an ELF file of fileSize bytes (32 or 64 bit,
// either byte order). True with the four numbers in version.
bool readVersionNote(const ReadAt& read, std::uint64_t fileSize, std::uint32_t version[4]);

// "X.Y.Z.W" from a file name ending in ".so.X[.Y[.Z[.W]]]"; empty otherwise.
std::string versionFromFileName(const std::string& name);

} // namespace platform
} // namespace VELLORA
