// UTF-8 <-> UTF-16 (hand-written, validating) and GBK (code page 936, through
// the C library's iconv).
#include "vlcommon/core/stdstring.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vlcommon/frame/VLlogger.h"

namespace VELLORA {

namespace {

// --- UTF-8 -> UTF-16 --------------------------------------------------------------

inline bool isCont(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes [p, e) into out, which has room for e - p units. Returns the number
// of units written, or -1 on malformed input (overlong forms, encoded
// surrogates, code points above U+10FFFF, truncated or stray bytes).
std::ptrdiff_t decodeUtf8(const unsigned char* p, const unsigned char* e, char16_t* out)
{
    char16_t* d = out;
    while (p < e) {
        if (*p < 0x80) {
#if defined(__SSE2__)
            // ASCII runs are common even in CJK text (markup, digits, spaces):
            // widen 16 bytes at a time. The output always has room for 16
            // units here because it never runs ahead of the input.
            while (e - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const int mask = _mm_movemask_epi8(v);
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
                if (mask != 0) {
                    const int ascii = __builtin_ctz(static_cast<unsigned>(mask));
                    p += ascii;
                    d += ascii;
                    break;
                }
                p += 16;
                d += 16;
            }
#endif
            while (p < e && *p < 0x80)
                *d++ = *p++;
            continue;
        }
        const unsigned c0 = *p;
        if (c0 < 0xC2)
            return -1; // continuation byte without a lead, or overlong 2-byte form
        if (c0 < 0xE0) {
            if (e - p < 2 || !isCont(p[1]))
                return -1;
            *d++ = static_cast<char16_t>(((c0 & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c0 < 0xF0) {
            if (e - p < 3)
                return -1;
            const unsigned c1 = p[1];
            const unsigned lo = c0 == 0xE0 ? 0xA0 : 0x80; // overlong
            const unsigned hi = c0 == 0xED ? 0x9F : 0xBF; // surrogates
            if (c1 < lo || c1 > hi || !isCont(p[2]))
                return -1;
            *d++ = static_cast<char16_t>(((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else if (c0 < 0xF5) {
            if (e - p < 4)
                return -1;
            const unsigned c1 = p[1];
            const unsigned lo = c0 == 0xF0 ? 0x90 : 0x80; // overlong
            const unsigned hi = c0 == 0xF4 ? 0x8F : 0xBF; // above U+10FFFF
            if (c1 < lo || c1 > hi || !isCont(p[2]) || !isCont(p[3]))
                return -1;
            const unsigned cp = ((c0 & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            const unsigned v = cp - 0x10000;
            d[0] = static_cast<char16_t>(0xD800 | (v >> 10));
            d[1] = static_cast<char16_t>(0xDC00 | (v & 0x3FF));
            d += 2;
            p += 4;
        } else {
            return -1;
        }
    }
    return d - out;
}

// --- UTF-16 -> UTF-8 --------------------------------------------------------------

// Length in UTF-8 of [p, e), or -1 when it holds an unpaired surrogate.
std::ptrdiff_t utf8Length(const char16_t* p, const char16_t* e)
{
    std::ptrdiff_t n = 0;
#if defined(__SSE2__)
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
#endif
    while (p < e) {
#if defined(__SSE2__)
        if (e - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, notAscii), zero)) == 0xFFFF) {
                p += 8;
                n += 8;
                continue;
            }
        }
#endif
        const unsigned c = *p++;
        if (c < 0x80) {
            n += 1;
        } else if (c < 0x800) {
            n += 2;
        } else if (c < 0xD800 || c > 0xDFFF) {
            n += 3;
        } else if (c <= 0xDBFF && p < e && *p >= 0xDC00 && *p <= 0xDFFF) {
            ++p;
            n += 4;
        } else {
            return -1;
        }
    }
    return n;
}

// Encodes already validated UTF-16.
void encodeUtf8(const char16_t* p, const char16_t* e, unsigned char* d)
{
#if defined(__SSE2__)
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
#endif
    while (p < e) {
#if defined(__SSE2__)
        if (e - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            const __m128i any = _mm_and_si128(_mm_or_si128(a, b), notAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
                p += 16;
                d += 16;
                continue;
            }
        }
#endif
        const unsigned c = *p++;
        if (c < 0x80) {
            *d++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            d[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            d[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            d += 2;
        } else if (c < 0xD800 || c > 0xDFFF) {
            d[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            d[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            d[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            d += 3;
        } else {
            const unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(*p++) - 0xDC00);
            d[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            d[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            d[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            d[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            d += 4;
        }
    }
}

// --- GBK through iconv --------------------------------------------------------------

bool hostIsLittleEndian()
{
    const char16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

const char* hostUtf16Name()
{
    return hostIsLittleEndian() ? "UTF-16LE" : "UTF-16BE";
}

// iconv descriptors keep conversion state and are not safe to share, so each
// thread opens its own pair on first use and closes it when it ends.
class IconvPair {
public:
    IconvPair() = default;
    IconvPair(const IconvPair&) = delete;
    IconvPair& operator=(const IconvPair&) = delete;
    ~IconvPair()
    {
        if (m_toUnicode != invalid())
            iconv_close(m_toUnicode);
        if (m_fromUnicode != invalid())
            iconv_close(m_fromUnicode);
    }

    iconv_t toUnicode() { return get(m_toUnicode, hostUtf16Name(), "GBK"); }
    iconv_t fromUnicode() { return get(m_fromUnicode, "GBK", hostUtf16Name()); }

    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    static iconv_t get(iconv_t& cd, const char* to, const char* from)
    {
        if (cd == invalid()) {
            cd = iconv_open(to, from);
            if (cd == invalid())
                reportMissingConverter();
        } else {
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        }
        return cd;
    }

    static void reportMissingConverter()
    {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            VLSDKCommonLog(VLSDK_LOG_WARNING, "VLDebug", "GBK converter unavailable (iconv: %s)", std::strerror(errno));
    }

    iconv_t m_toUnicode = invalid();
    iconv_t m_fromUnicode = invalid();
};

IconvPair& threadIconv()
{
    thread_local IconvPair pair;
    return pair;
}

// Runs the whole of [in, in + inLen) through cd into out (outLen bytes).
// Returns the number of bytes written, or -1 when iconv refused any of it.
std::ptrdiff_t runIconv(iconv_t cd, const char* in, std::size_t inLen, char* out, std::size_t outLen)
{
    char* inPtr = const_cast<char*>(in); // iconv's signature; the input is not written
    char* outPtr = out;
    std::size_t outLeft = outLen;
    if (iconv(cd, &inPtr, &inLen, &outPtr, &outLeft) != 0 || inLen != 0)
        return -1;
    return outPtr - out;
}

bool isAscii(const unsigned char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x80)
            return false;
    }
    return true;
}

} // namespace

std::u16string UTF8ToUnicode(const std::string& utf8)
{
    if (utf8.empty())
        return std::u16string();
    std::u16string out(utf8.size(), u'\0');
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::ptrdiff_t n = decodeUtf8(p, p + utf8.size(), &out[0]);
    if (n < 0)
        return std::u16string();
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string UnicodeToUTF8(const std::u16string& text)
{
    if (text.empty())
        return std::string();
    const char16_t* p = text.data();
    const std::ptrdiff_t n = utf8Length(p, p + text.size());
    if (n < 0)
        return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    encodeUtf8(p, p + text.size(), reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

std::u16string GBKToUnicode(const std::string& gbk)
{
    if (gbk.empty())
        return std::u16string();
    const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
    if (isAscii(bytes, gbk.size()))
        return std::u16string(bytes, bytes + gbk.size());
    iconv_t cd = threadIconv().toUnicode();
    if (cd == IconvPair::invalid())
        return std::u16string();
    // Every GBK character is one or two bytes and one UTF-16 unit.
    std::u16string out(gbk.size(), u'\0');
    const std::ptrdiff_t n =
        runIconv(cd, gbk.data(), gbk.size(), reinterpret_cast<char*>(&out[0]), out.size() * sizeof(char16_t));
    if (n < 0 || n % 2 != 0)
        return std::u16string();
    out.resize(static_cast<std::size_t>(n) / 2);
    return out;
}

std::string UnicodeToGBK(const std::u16string& text)
{
    if (text.empty())
        return std::string();
    bool ascii = true;
    for (char16_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return std::string(text.begin(), text.end());
    iconv_t cd = threadIconv().fromUnicode();
    if (cd == IconvPair::invalid())
        return std::string();
    // At most two bytes per unit (a surrogate pair has no GBK form at all).
    std::string out(text.size() * 2, '\0');
    const std::ptrdiff_t n = runIconv(cd, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t),
                                      &out[0], out.size());
    if (n < 0)
        return std::string();
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string GBKToUtf8(const std::string& gbk)
{
    return UnicodeToUTF8(GBKToUnicode(gbk));
}

std::string Utf8ToGBK(const std::string& utf8)
{
    return UnicodeToGBK(UTF8ToUnicode(utf8));
}

} // namespace VELLORA
