// Reads every item type of VLDataStream from arbitrary bytes, over a byte
// array and over a file. The first bytes choose the sequence of reads and
// seeks; the rest is the data.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <vlcommon/core/VLDataStream.h>
#include <vlcommon/storage/VLFile.h>

using namespace VELLORA;

namespace {

void readAll(VLDataStream& s, const std::uint8_t* ops, std::size_t nOps)
{
    for (std::size_t i = 0; i < nOps; ++i) {
        switch (ops[i] % 18) {
        case 0: { signed char v; s >> v; break; }
        case 1: { unsigned char v; s >> v; break; }
        case 2: { bool v; s >> v; break; }
        case 3: { short v; s >> v; break; }
        case 4: { unsigned short v; s >> v; break; }
        case 5: { int v; s >> v; break; }
        case 6: { unsigned v; s >> v; break; }
        case 7: { float v; s >> v; break; }
        case 8: { std::int64_t v; s >> v; break; }
        case 9: { std::uint64_t v; s >> v; break; }
        case 10: { double v; s >> v; break; }
        case 11: { std::string v; s >> v; break; }
        case 12: { VLByteArray v; s >> v; break; }
        case 13: { char buf[64]; s.readBytes(buf, ops[i] % 64); break; }
        case 14: s.resetStatus(); break;
        case 15: s.seek(static_cast<int>(ops[i]) - 128, VLDataStream::SEEK_FROM_CURRENT); break;
        case 16: s.seek(-static_cast<int>(ops[i] % 16), VLDataStream::SEEK_FROM_END); break;
        default: s.atEnd(); s.pos(); break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t nOps = data[0] % 48;
    if (size < 1 + nOps)
        return 0;
    const std::uint8_t* ops = data + 1;
    const char* payload = reinterpret_cast<const char*>(data + 1 + nOps);
    const int payloadLen = static_cast<int>(size - 1 - nOps);

    const VLByteArray bytes(payload, payloadLen);
    VLDataStream array(bytes);
    readAll(array, ops, nOps);

    // A writable stream reads the same way and may grow the array.
    VLByteArray copy(payload, payloadLen);
    VLDataStream writable(copy);
    readAll(writable, ops, nOps);
    writable << 1 << std::string("x");

    static int fd = memfd_create("fuzz_datastream", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, payload, static_cast<std::size_t>(payloadLen), 0) != payloadLen)
        return 0;
    VLFile file;
    if (file.Open("/proc/self/fd/" + std::to_string(fd), VLFile::OPEN_READ)) {
        VLDataStream fs(file);
        readAll(fs, ops, nOps);
    }
    return 0;
}
