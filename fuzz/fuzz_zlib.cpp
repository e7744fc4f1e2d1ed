// zlib_uncompress on arbitrary bytes: a result code, never a crash or a hang,
// and whatever decompresses must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vlcommon/storage/VLZlib.h>

using VELLORA::VLByteArray;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const VLByteArray src(reinterpret_cast<const char*>(data), static_cast<int>(size));
    VLByteArray out("keep", 4);
    // A small limit keeps bombs from eating the fuzzer's memory.
    const int rc = VELLORA::zlib_uncompress(src, out, 16 * 1024 * 1024);
    if (rc != 0) {
        if (out.size() != 4 || std::memcmp(out.constData(), "keep", 4) != 0)
            std::abort(); // a failure must leave the output alone
        return 0;
    }
    VLByteArray packed;
    VLByteArray back;
    if (VELLORA::zlib_compress(out, packed, 1) != 0 || VELLORA::zlib_uncompress(packed, back) != 0 || back != out)
        std::abort();
    return 0;
}
