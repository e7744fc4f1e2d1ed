#include <algorithm>
#include <climits>

#include <zlib.h>

#include "storage/VLZlib_p.h"

namespace VELLORA {
namespace zlibcore {

int compress(const unsigned char* src, std::size_t size, int level,
             const std::function<unsigned char*(std::size_t)>& reserve, std::size_t& outSize)
{
    outSize = 0;
    uLongf destLen = compressBound(static_cast<uLong>(size));
    unsigned char* dest = reserve(static_cast<std::size_t>(destLen));
    // zlib wants a valid pointer even for no input.
    static const unsigned char kNothing = 0;
    const int ret = compress2(dest, &destLen, size ? src : &kNothing, static_cast<uLong>(size), level);
    if (ret == Z_OK)
        outSize = static_cast<std::size_t>(destLen);
    return ret;
}

int uncompress(const unsigned char* src, std::size_t size, std::size_t maxOutput,
               const std::function<unsigned char*(std::size_t, std::size_t)>& grow, std::size_t& outSize)
{
    outSize = 0;
    z_stream zs{};
    int ret = inflateInit(&zs);
    if (ret != Z_OK)
        return ret;
    std::size_t remaining = size;
    // zlib counts input in 32 bits; larger inputs are fed in slices.
    auto feed = [&]() {
        if (zs.avail_in == 0 && remaining > 0) {
            const std::size_t slice = remaining > UINT_MAX ? UINT_MAX : remaining;
            zs.next_in = const_cast<unsigned char*>(src + (size - remaining));
            zs.avail_in = static_cast<uInt>(slice);
            remaining -= slice;
        }
    };
    // A first guess that fits most streams without growing; one byte past the
    // limit is room enough to notice a stream that goes beyond it.
    const std::size_t hardCap = maxOutput + 1;
    std::size_t capacity = size > hardCap / 4 ? hardCap : std::max<std::size_t>(size * 4, 4 * kChunk);
    capacity = std::min(capacity, hardCap);
    // The buffer may fail to grow (bad_alloc); the stream must not leak then.
    auto growOrEnd = [&](std::size_t used, std::size_t cap) {
        try {
            return grow(used, cap);
        } catch (...) {
            inflateEnd(&zs);
            throw;
        }
    };
    unsigned char* out = growOrEnd(0, capacity);
    std::size_t total = 0;
    for (;;) {
        feed();
        if (total == capacity) {
            if (capacity == hardCap) {
                ret = Z_BUF_ERROR; // the stream goes on beyond the limit
                break;
            }
            capacity = capacity > hardCap / 2 ? hardCap : capacity * 2;
            out = growOrEnd(total, capacity);
        }
        const std::size_t step = std::min(kChunk, capacity - total);
        zs.next_out = out + total;
        zs.avail_out = static_cast<uInt>(step);
        const uInt inBefore = zs.avail_in;
        ret = inflate(&zs, Z_FINISH);
        if (ret == Z_NEED_DICT)
            ret = Z_DATA_ERROR; // no dictionary to give: the data is unusable to us
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            break;
        const std::size_t produced = step - zs.avail_out;
        total += produced;
        if (ret == Z_STREAM_END)
            break;
        // Input used up and nothing more came out: the stream is truncated.
        // (No progress at all would otherwise loop forever.)
        if (produced == 0 && ((zs.avail_in == 0 && remaining == 0) || zs.avail_in == inBefore)) {
            ret = Z_BUF_ERROR;
            break;
        }
    }
    inflateEnd(&zs);
    if (ret != Z_STREAM_END)
        return ret;
    if (total > maxOutput)
        return Z_BUF_ERROR;
    outSize = total;
    return Z_OK;
}

} // namespace zlibcore
} // namespace VELLORA
