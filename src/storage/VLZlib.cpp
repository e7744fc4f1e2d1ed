#include "vlcommon/storage/VLZlib.h"

#include <climits>
#include <cstring>

#include <zlib.h>

#include "storage/VLZlib_p.h"

namespace VELLORA {

int zlib_compress(const VLByteArray& src, VLByteArray& dst, int level)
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

int zlib_uncompress(const VLByteArray& src, VLByteArray& dst, std::size_t maxOutput)
{
    if (src.isEmpty()) {
        dst.clear();
        return Z_OK;
    }
    // A byte array holds at most INT_MAX bytes.
    if (maxOutput > static_cast<std::size_t>(INT_MAX))
        maxOutput = static_cast<std::size_t>(INT_MAX);
    VLByteArray out;
    const int ret = zlibcore::uncompress(
        reinterpret_cast<const unsigned char*>(src.constData()), static_cast<std::size_t>(src.size()), maxOutput,
        [&out](std::size_t total, const zlibcore::Chunk* chunks, std::size_t count) {
            if (total == 0)
                return;
            out.resize(static_cast<int>(total));
            char* p = out.getData();
            for (std::size_t i = 0; i < count; ++i) {
                std::memcpy(p, chunks[i].data, chunks[i].size);
                p += chunks[i].size;
            }
        });
    if (ret == Z_OK)
        dst = std::move(out);
    return ret;
}

} // namespace VELLORA
