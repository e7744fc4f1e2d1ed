// Round trips of the UTF-8, UTF-16 and GBK converters on arbitrary bytes.
// Besides not crashing, every conversion that succeeds must convert back to
// its input, and UTF-8 / UTF-16 validity must match a plain reference check.
#include <vlcommon/core/stdstring.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/VLTextCodec_p.h"

namespace {

// Straightforward reading of the well-formed UTF-8 table (RFC 3629).
bool referenceValidUtf8(const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        std::size_t len;
        unsigned cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3F);
        }
        const unsigned minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool referenceValidUtf16(const std::u16string& s)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace VELLORA;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The bytes as UTF-8.
    const std::u16string wide = UTF8ToUnicode(bytes);
    check(wide.size() <= bytes.size());
    check(wide.empty() == (bytes.empty() || !referenceValidUtf8(data, size)));
    if (!wide.empty())
        check(UnicodeToUTF8(wide) == bytes);

    // The bytes as UTF-16 in host order.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    const std::string narrow = UnicodeToUTF8(units);
    // Both builds of the encoder give the same bytes.
    check(detail::encodeUtf16Plain(units) == narrow);
    if (detail::hasSsse3())
        check(detail::encodeUtf16Ssse3(units) == narrow);
    check(narrow.empty() == (units.empty() || !referenceValidUtf16(units)));
    if (!narrow.empty())
        check(UTF8ToUnicode(narrow) == units);

    // The bytes as GBK, and the units towards GBK. The code page maps one to
    // one, so a successful conversion always converts back.
    const std::u16string fromGbk = GBKToUnicode(bytes);
    check(fromGbk.size() <= bytes.size());
    if (!fromGbk.empty()) {
        check(UnicodeToGBK(fromGbk) == bytes);
        check(Utf8ToGBK(GBKToUtf8(bytes)) == bytes);
    }
    const std::string toGbk = UnicodeToGBK(units);
    if (!toGbk.empty()) {
        check(referenceValidUtf16(units));
        check(GBKToUnicode(toGbk) == units);
    }
    return 0;
}
