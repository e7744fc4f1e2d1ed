#include "vlcommon/storage/VLZlib.h"

#include <climits>
#include <cstring>
#include <new>

#include <zlib.h>

#include "storage/VLZlib_p.h"

namespace VELLORA {

static int compressImpl(const VLByteArray& src, VLByteArray& dst, int level)
{
    const std::size_t size = src.size() > 0 ? static_cast<std::size_t>(src.size()) : 0;
    if (compressBound(static_cast<uLong>(size)) > static_cast<uLong>(INT_MAX)) {
        dst.clear();
        return Z_MEM_ERROR; // the stream would not fit in a byte array
    }
    // Built in a fresh array, so src may be dst.
    VLByteArray out;
    std::size_t outSize = 0;
    const int ret = zlibcore::compress(
        reinterpret_cast<const unsigned char*>(src.constData()), size, level,
        [&out](std::size_t n) {
            out.resize(static_cast<int>(n));
            return reinterpret_cast<unsigned char*>(out.getData());
        },
        outSize);
    if (ret != Z_OK) {
        dst.clear();
        return ret;
    }
    const int n = static_cast<int>(outSize);
    if (out.capacity() > 2 * n + 4096) {
        // The worst-case buffer is far too big for what came out: keep only
        // what is needed instead of pinning the whole bound.
        dst = VLByteArray(out.constData(), n);
    } else {
        out.resize(n);
        dst = std::move(out);
    }
    return Z_OK;
}

static int uncompressImpl(const VLByteArray& src, VLByteArray& dst, std::size_t maxOutput)
{
    if (src.isEmpty()) {
        dst.clear();
        return Z_OK;
    }
    // A byte array holds at most INT_MAX bytes.
    if (maxOutput > static_cast<std::size_t>(INT_MAX))
        maxOutput = static_cast<std::size_t>(INT_MAX);
    VLByteArray out;
    std::size_t outSize = 0;
    const int ret = zlibcore::uncompress(
        reinterpret_cast<const unsigned char*>(src.constData()), static_cast<std::size_t>(src.size()), maxOutput,
        [&out](std::size_t, std::size_t capacity) {
            // Growing keeps the bytes written so far; new bytes are not cleared.
            out.resize(static_cast<int>(capacity));
            return reinterpret_cast<unsigned char*>(out.getData());
        },
        outSize);
    if (ret != Z_OK)
        return ret;
    const int n = static_cast<int>(outSize);
    if (n == 0) {
        dst.clear();
    } else if (n <= 8 * 1024 * 1024 && out.capacity() > 2 * n + 4096) {
        // Mostly unused room and a cheap copy: keep only what is needed. A
        // large buffer keeps its room, as its untouched pages cost address
        // space only, while a copy would cost as much as a good part of the
        // decompression.
        dst = VLByteArray(out.constData(), n);
    } else {
        out.resize(n);
        dst = std::move(out);
    }
    return Z_OK;
}

// Running out of memory for the output is zlib's memory error, like running
// out inside zlib.
int zlib_compress(const VLByteArray& src, VLByteArray& dst, int level)
{
    try {
        return compressImpl(src, dst, level);
    } catch (const std::bad_alloc&) {
        dst.clear();
        return Z_MEM_ERROR;
    }
}

int zlib_uncompress(const VLByteArray& src, VLByteArray& dst, std::size_t maxOutput)
{
    try {
        return uncompressImpl(src, dst, maxOutput);
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
}

} // namespace VELLORA
