#include <climits>
#include <memory>
#include <vector>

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
               const std::function<void(std::size_t, const Chunk*, std::size_t)>& join)
{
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
    std::vector<std::unique_ptr<unsigned char[]>> owned;
    std::vector<Chunk> chunks;
    std::size_t total = 0;
    for (;;) {
        feed();
        std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);
        zs.next_out = buf.get();
        zs.avail_out = static_cast<uInt>(kChunk);
        const uInt inBefore = zs.avail_in;
        ret = inflate(&zs, Z_FINISH);
        if (ret == Z_NEED_DICT)
            ret = Z_DATA_ERROR; // no dictionary to give: the data is unusable to us
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            break;
        const std::size_t produced = kChunk - zs.avail_out;
        if (produced > 0) {
            total += produced;
            if (total > maxOutput) {
                ret = Z_BUF_ERROR;
                break;
            }
            chunks.push_back({buf.get(), produced});
            owned.push_back(std::move(buf));
        }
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
    join(total, chunks.data(), chunks.size());
    return Z_OK;
}

} // namespace zlibcore
} // namespace VELLORA
