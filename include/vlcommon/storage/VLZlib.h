// zlib compression over byte arrays and from file to file. The data is a
// plain zlib stream (RFC 1950 around deflate data) with nothing of ours
// added, so the in-memory and the file functions read each other's output and
// any zlib implementation reads it too.
//
// No shared state: every call owns its streams and buffers, so any thread may
// call at any time. Paths are UTF-8 and accept '\' and '/'.
#pragma once

#include <cstddef>
#include <string>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Largest output zlib_uncompress produces unless told otherwise: 1 GiB. A
// stream that would expand beyond its limit (a decompression bomb) is refused.
constexpr std::size_t kZlibDefaultMaxOutput = std::size_t(1) << 30;

// Compresses src in one call at level (-1 default, 0 to 9). Returns 0 with dst
// holding the stream, or zlib's error code (Z_STREAM_ERROR -2 for a bad
// level, Z_MEM_ERROR -4) with dst empty. src and dst may be the same object.
VLCOMMON_EXPORT int zlib_compress(const VLByteArray& src, VLByteArray& dst, int level);

// Decompresses one whole zlib stream; bytes behind its end are ignored. An
// empty src gives an empty dst and 0. Otherwise 0 with dst holding the data,
// or zlib's error code with dst unchanged: Z_DATA_ERROR (-3) for damaged data
// (also for a stream that needs a preset dictionary), Z_BUF_ERROR (-5) for a
// truncated stream or for output beyond maxOutput, Z_MEM_ERROR (-4).
// Output is produced in 102400-byte steps straight into one buffer (first
// sized at four times the input, doubled as needed), never copied at the end
// unless most of that buffer went unused.
VLCOMMON_EXPORT int zlib_uncompress(const VLByteArray& src, VLByteArray& dst,
                                    std::size_t maxOutput = kZlibDefaultMaxOutput);

// Compresses the regular file srcPath into dstPath (created or emptied),
// streaming in 1 MiB pieces. 0 success; -1 the source cannot be opened for
// reading; -2 the destination cannot be opened for writing (also when it is
// the source file itself); -3 the compressor cannot be initialised (a bad
// level); -4 any later failure (read, write or zlib error). On -4 a partly
// written destination stays on disk.
VLCOMMON_EXPORT int zlib_fileCompress(const std::string& srcPath, const std::string& dstPath, int level);

// Decompresses srcPath into dstPath (created or emptied, opened first). 0
// success; -1 the destination cannot be opened for writing (also when it is
// the source file itself); -2 the source cannot be opened for reading; -3 the
// decompressor cannot be initialised; -4 any later failure: read or write
// error, damaged data, or a file that ends before the stream does. A partly
// written destination stays on disk.
VLCOMMON_EXPORT int zlib_fileUncompress(const std::string& srcPath, const std::string& dstPath);

} // namespace VELLORA
