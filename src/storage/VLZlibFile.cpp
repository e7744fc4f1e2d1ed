// File-to-file compression: 1 MiB streaming, never a whole file in memory.
#include "vlcommon/storage/VLZlib.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "storage/VLZlib_p.h"

namespace VELLORA {

namespace {

using zlibcore::kFileBuffer;

std::string nativePath(const std::string& path)
{
    std::string p(path);
    for (char& c : p) {
        if (c == '\\')
            c = '/';
    }
    return p;
}

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports whether the close (the last write-back) worked.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Opens a regular file for reading; size gets its length at open time.
int openSource(const std::string& path, std::int64_t& size, struct stat& st)
{
    const int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = st.st_size;
    return fd;
}

// Opens (creates, empties) the destination, but never the source itself: the
// truncation would destroy the data about to be read.
int openDestination(const std::string& path, const struct stat* source)
{
    const std::string p = nativePath(path);
    struct stat st;
    if (source && ::stat(p.c_str(), &st) == 0 && st.st_dev == source->st_dev && st.st_ino == source->st_ino) {
        errno = EINVAL;
        return -1;
    }
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// Reads up to len bytes; a short count only at the end of the file.
ssize_t readSome(int fd, unsigned char* buf, std::size_t len)
{
    std::size_t have = 0;
    while (have < len) {
        const ssize_t n = ::read(fd, buf + have, len - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

bool writeAll(int fd, const unsigned char* buf, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int zlib_fileCompress(const std::string& srcPath, const std::string& dstPath, int level)
{
    std::int64_t size = 0;
    struct stat srcStat;
    Fd src(openSource(srcPath, size, srcStat));
    if (src.get() < 0)
        return -1;
    Fd dst(openDestination(dstPath, &srcStat));
    if (dst.get() < 0)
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
        const ssize_t n = readSome(src.get(), in.get(), kFileBuffer);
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
            if (!writeAll(dst.get(), out.get(), produced)) {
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
    const std::string srcNative = nativePath(srcPath);
    struct stat srcStat;
    const bool haveSrc = ::stat(srcNative.c_str(), &srcStat) == 0;
    Fd dst(openDestination(dstPath, haveSrc ? &srcStat : nullptr));
    if (dst.get() < 0)
        return -1;
    std::int64_t size = 0;
    Fd src(openSource(srcPath, size, srcStat));
    if (src.get() < 0)
        return -2;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return -3;
    std::unique_ptr<unsigned char[]> in(new unsigned char[kFileBuffer]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[kFileBuffer]);
    int ret = Z_OK;
    bool failed = false;
    while (!failed && ret != Z_STREAM_END) {
        const ssize_t n = readSome(src.get(), in.get(), kFileBuffer);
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
            if (!writeAll(dst.get(), out.get(), produced)) {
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
