// Opens arbitrary bytes as an encrypted file and reads it through a
// VLDataStream. With the low bit of the first byte clear the bytes get a
// valid header in front, so the content path is reached as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <vlcommon/core/VLDataStream.h>
#include <vlcommon/storage/VLCryptFileDevice.h>

using namespace VELLORA;

namespace {

std::string fdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

bool setContent(int fd, const std::string& bytes)
{
    return ftruncate(fd, 0) == 0 &&
           pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

// A valid header for the default key, made by the device itself.
std::string validHeader(int fd)
{
    if (!setContent(fd, std::string()))
        return std::string();
    {
        VLCryptFileDevice dev;
        if (!dev.Open(fdPath(fd), VLFile::OPEN_READ | VLFile::OPEN_WRITE))
            return std::string();
    }
    std::string header(36, '\0');
    if (pread(fd, &header[0], header.size(), 0) != 36)
        return std::string();
    return header;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static int fd = memfd_create("fuzz_cryptfile", MFD_CLOEXEC);
    static const std::string header = validHeader(fd);
    if (fd < 0 || header.empty())
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!(data[0] & 1))
        bytes = header + bytes;
    if (!setContent(fd, bytes))
        return 0;

    VLCryptFileDevice dev;
    const int mode = (data[0] & 2) ? VLFile::OPEN_READ | VLFile::OPEN_WRITE : VLFile::OPEN_READ;
    if (!dev.Open(fdPath(fd), mode))
        return 0;
    VLDataStream s(dev);
    for (int round = 0; round < 64 && !s.atEnd(); ++round) {
        std::string str;
        VLByteArray arr;
        int i;
        std::int64_t l;
        double d;
        bool b;
        s >> i >> str >> l >> arr >> d >> b;
        if (s.status() != VLDataStream::STATUS_OK) {
            s.resetStatus();
            unsigned char c;
            s >> c;
        }
    }
    dev.Seek(data[0] >> 2, VLFile::SEEK_FROM_BEGIN);
    char buf[256];
    dev.ReadData(buf, sizeof buf);
    if (mode & VLFile::OPEN_WRITE)
        dev.WriteData(buf, 17, static_cast<std::int64_t>(data[0]));
    return 0;
}
