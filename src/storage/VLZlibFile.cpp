// File-to-file compression: 1 MiB streaming, never a whole file in memory.
#include "vlcommon/storage/VLZlib.h"

#include <cerrno>
#include <memory>

#include <zlib.h>

#include "platform/VLFileSystem.h"
#include "storage/VLZlib_p.h"

namespace VELLORA {

namespace {

using platform::FileHandle;
using zlibcore::kFileBuffer;

// Opens a regular file for reading; info gets its facts at open time.
FileHandle openSource(const std::string& path, platform::FileInfo& info)
{
    return platform::openRegularForRead(platform::toFsPath(path), &info);
}

// Opens (creates, empties) the destination, but never the source itself: the
// truncation would destroy the data about to be read.
FileHandle openDestination(const std::string& path, const platform::FileInfo* source)
{
    const std::string p = platform::toFsPath(path);
    platform::FileInfo info;
    if (source && platform::fileInfo(p, info) && info.id == source->id) {
        errno = EINVAL;
        return FileHandle();
    }
    return platform::openForWrite(p, true);
}

} // namespace

int zlib_fileCompress(const std::string& srcPath, const std::string& dstPath, int level)
{
    platform::FileInfo srcInfo;
    FileHandle src = openSource(srcPath, srcInfo);
    if (!src.valid())
        return -1;
    const std::int64_t size = srcInfo.size;
    FileHandle dst = openDestination(dstPath, &srcInfo);
    if (!dst.valid())
        return -2;
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK)
        return -3;
    std::unique_ptr<unsigned char[]> in(new unsigned char[kFileBuffer]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kFileBuffer]);
    std::int64_t pos = 0;
    int ret = Z_OK;
    bool failed = false;
    // One pass even for an empty file, so that it still gets a complete stream.
    do {
        const std::ptrdiff_t n = platform::readFull(src, in.get(), kFileBuffer);
        if (n < 0 || (n == 0 && pos < size)) {
            failed = true;
            break;
        }
        pos += n;
        const int flush = pos >= size ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = in.get();
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = out.get();
            zs.avail_out = static_cast<uInt>(kFileBuffer);
            ret = deflate(&zs, flush);
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
                failed = true;
                break;
            }
            const std::size_t produced = kFileBuffer - zs.avail_out;
            if (!platform::writeAll(dst, out.get(), produced)) {
                failed = true;
                break;
            }
        } while (zs.avail_out == 0);
    } while (!failed && pos < size);
    deflateEnd(&zs);
    const bool closed = dst.close();
    return (!failed && closed && ret == Z_STREAM_END) ? 0 : -4;
}

int zlib_fileUncompress(const std::string& srcPath, const std::string& dstPath)
{
    // This one opens the destination first; the result codes follow that order.
    platform::FileInfo srcInfo;
    const bool haveSrc = platform::fileInfo(platform::toFsPath(srcPath), srcInfo);
    FileHandle dst = openDestination(dstPath, haveSrc ? &srcInfo : nullptr);
    if (!dst.valid())
        return -1;
    FileHandle src = openSource(srcPath, srcInfo);
    if (!src.valid())
        return -2;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return -3;
    std::unique_ptr<unsigned char[]> in(new unsigned char[kFileBuffer]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kFileBuffer]);
    int ret = Z_OK;
    bool failed = false;
    while (!failed && ret != Z_STREAM_END) {
        const std::ptrdiff_t n = platform::readFull(src, in.get(), kFileBuffer);
        // Input used up before the stream's end: a truncated file.
        if (n <= 0) {
            failed = true;
            break;
        }
        zs.next_in = in.get();
        zs.avail_in = static_cast<uInt>(n);
        do {
            zs.next_out = out.get();
            zs.avail_out = static_cast<uInt>(kFileBuffer);
            ret = inflate(&zs, Z_NO_FLUSH);
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
                failed = true;
                break;
            }
            const std::size_t produced = kFileBuffer - zs.avail_out;
            if (!platform::writeAll(dst, out.get(), produced)) {
                failed = true;
                break;
            }
        } while (zs.avail_out == 0 && ret != Z_STREAM_END);
    }
    inflateEnd(&zs);
    const bool closed = dst.close();
    return (!failed && closed && ret == Z_STREAM_END) ? 0 : -4;
}

} // namespace VELLORA
