// Base64: decoding arbitrary bytes never fails badly, and encoding arbitrary
// bytes decodes back to them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vlcommon/crypto/VLBase64.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int len = static_cast<int>(size);
    const char* text = reinterpret_cast<const char*>(data);

    // Decode into a string and into an exactly sized buffer; both must agree.
    std::string out;
    const bool ok = VLBase64::decode(text, len, out);
    const int cap = VLBase64::getdecodeDstLen(len);
    std::vector<unsigned char> buf(static_cast<std::size_t>(cap) + 1);
    const int n = VLBase64::decode(text, len, buf.data(), cap);
    if (ok != (n >= 0))
        std::abort();
    if (ok) {
        if (out.size() != static_cast<std::size_t>(n) || n > cap
            || std::memcmp(out.data(), buf.data(), out.size()) != 0)
            std::abort();
    } else if (out.size() != static_cast<std::size_t>(cap)) {
        std::abort();
    }

    // Round trip of the raw bytes.
    std::string encoded;
    if (!VLBase64::encode(data, len, encoded)
        || encoded.size() != static_cast<std::size_t>(VLBase64::getEncodeDstLen(len)))
        std::abort();
    std::string back;
    if (!VLBase64::decode(encoded, back) || back.size() != size || std::memcmp(back.data(), data, size) != 0)
        std::abort();
    return 0;
}
