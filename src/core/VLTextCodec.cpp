// UTF-8 <-> UTF-16 (hand-written, validating) and GBK (code page 936, through
// the platform's converter).
#include "vlcommon/core/stdstring.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define VL_HAVE_SSSE3_PATH 1
#endif

#include "vlcommon/frame/VLlogger.h"

#include "core/VLTextCodec_p.h"
#include "platform/VLCodePage.h"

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

// Writes one unit, or one surrogate pair, to d. False for an unpaired
// surrogate. d needs room for 4 bytes.
inline bool encodeOne(const char16_t*& p, const char16_t* e, unsigned char*& d)
{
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
        if (c > 0xDBFF || p >= e || *p < 0xDC00 || *p > 0xDFFF)
            return false;
        const unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(*p++) - 0xDC00);
        d[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        d[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        d[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        d[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        d += 4;
    }
    return true;
}

// Bytes of output a block of units may need at most: 16 units of 3 bytes, a
// pair that starts on the last unit, and the 16-byte vector store.
constexpr std::ptrdiff_t kBlockRoom = 64;

// First guess at the output size, from the mix of a few samples spread over
// the text plus a quarter, so that ASCII text is not given (and cleared) three
// times the room it needs. The encoder grows the buffer at most once when the
// guess is short.
std::size_t estimateUtf8Size(const char16_t* p, std::size_t n)
{
    if (n == 0)
        return kBlockRoom;
    std::size_t sampled = 0;
    std::size_t bytes = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        const std::size_t from = n / 4 * part;
        const std::size_t to = from + 32 < n ? from + 32 : n;
        for (std::size_t i = from; i < to; ++i)
            bytes += p[i] < 0x80 ? 1 : (p[i] < 0x800 ? 2 : 3);
        sampled += to - from;
    }
    const std::size_t guess = n * bytes / sampled;
    const std::size_t padded = guess + guess / 4 + kBlockRoom;
    const std::size_t worst = 3 * n + kBlockRoom;
    return padded < worst ? padded : worst;
}

// Eight units that are not all ASCII, one at a time. Used where the vector
// forms below do not apply.
struct PlainBlocks {
    static bool encode8(const char16_t*& p, const char16_t* e, unsigned char*& d)
    {
        for (const char16_t* const stop = p + 8; p < stop;) {
            if (!encodeOne(p, e, d))
                return false;
        }
        return true;
    }
};

#if defined(VL_HAVE_SSSE3_PATH)

// Shuffles that drop the second byte of each ASCII unit from eight 2-byte
// encodings, indexed by the mask of ASCII units.
struct TwoByteShuffles {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char length[256];

    constexpr TwoByteShuffles() : shuffle(), length()
    {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned n = 0;
            for (unsigned i = 0; i < 8; ++i) {
                shuffle[m][n++] = static_cast<unsigned char>(2 * i);
                if (!(m & (1u << i)))
                    shuffle[m][n++] = static_cast<unsigned char>(2 * i + 1);
            }
            length[m] = static_cast<unsigned char>(n);
            while (n < 16)
                shuffle[m][n++] = 0x80;
        }
    }
};

constexpr TwoByteShuffles kTwoByte;

// Shuffles that keep 1, 2 or 3 of the four bytes of each of four 32-bit lanes,
// indexed by (units past ASCII) | (units from U+0800) << 4.
struct MixedShuffles {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char length[256];

    constexpr MixedShuffles() : shuffle(), length()
    {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned n = 0;
            for (unsigned i = 0; i < 4; ++i) {
                shuffle[m][n++] = static_cast<unsigned char>(4 * i);
                if (m & (1u << i))
                    shuffle[m][n++] = static_cast<unsigned char>(4 * i + 1);
                if (m & (16u << i))
                    shuffle[m][n++] = static_cast<unsigned char>(4 * i + 2);
            }
            length[m] = static_cast<unsigned char>(n);
            while (n < 16)
                shuffle[m][n++] = 0x80;
        }
    }
};

constexpr MixedShuffles kMixed;

// Eight units with the vector forms of two common cases: text below U+0800
// (ASCII mixed with Latin, Greek, Cyrillic, Hebrew, Arabic) and text of 3-byte
// characters only (CJK). Other mixes take the plain path.
struct Ssse3Blocks {
    __attribute__((target("ssse3"))) static bool encode8(const char16_t*& p, const char16_t* e, unsigned char*& d)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i zero = _mm_setzero_si128();
        const __m128i top5 = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800)));
        const __m128i below800 = _mm_cmpeq_epi16(top5, zero);
        const __m128i low6 = _mm_and_si128(v, _mm_set1_epi16(0x3F));
        if (_mm_movemask_epi8(below800) == 0xFFFF) {
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
            // Lane = first byte in the low half, second byte in the high half.
            const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0)),
                                             _mm_slli_epi16(_mm_or_si128(low6, _mm_set1_epi16(0x80)), 8));
            const __m128i lanes = _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, two));
            const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, zero))) & 0xFF;
            const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kTwoByte.shuffle[m]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(lanes, shuffle));
            d += kTwoByte.length[m];
            p += 8;
            return true;
        }
        const __m128i surrogate = _mm_cmpeq_epi16(top5, _mm_set1_epi16(static_cast<short>(0xD800)));
        if (_mm_movemask_epi8(_mm_or_si128(below800, surrogate)) == 0) {
            const __m128i x = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
            const __m128i y =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
            const __m128i z = _mm_or_si128(low6, _mm_set1_epi16(0x80));
            const __m128i xy = _mm_unpacklo_epi8(_mm_packus_epi16(x, x), _mm_packus_epi16(y, y)); // x0 y0 x1 y1 ...
            const __m128i zz = _mm_packus_epi16(z, z);                                           // z0 z1 ...
            const __m128i s1 = _mm_setr_epi8(0, 1, -128, 2, 3, -128, 4, 5, -128, 6, 7, -128, 8, 9, -128, 10);
            const __m128i s2 = _mm_setr_epi8(-128, -128, 0, -128, -128, 1, -128, -128, 2, -128, -128, 3, -128, -128, 4,
                                             -128);
            const __m128i s3 = _mm_setr_epi8(11, -128, 12, 13, -128, 14, 15, -128, -128, -128, -128, -128, -128, -128,
                                             -128, -128);
            const __m128i s4 = _mm_setr_epi8(-128, 5, -128, -128, 6, -128, -128, 7, -128, -128, -128, -128, -128, -128,
                                             -128, -128);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                             _mm_or_si128(_mm_shuffle_epi8(xy, s1), _mm_shuffle_epi8(zz, s2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                             _mm_or_si128(_mm_shuffle_epi8(xy, s3), _mm_shuffle_epi8(zz, s4)));
            d += 24;
            p += 8;
            return true;
        }
        if (_mm_movemask_epi8(surrogate) == 0) {
            // Any mix of 1-, 2- and 3-byte units: each unit's bytes go to a
            // 32-bit lane, then the unused bytes of four lanes are squeezed out.
            const __m128i notAscii =
                _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero),
                              _mm_set1_epi16(-1));
            const __m128i from800 = _mm_xor_si128(below800, _mm_set1_epi16(-1));
            const __m128i x2 = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
            const __m128i x3 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
            const __m128i y =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
            const __m128i z = _mm_or_si128(low6, _mm_set1_epi16(0x80));
            const __m128i lead = _mm_or_si128(_mm_andnot_si128(notAscii, v),
                                              _mm_and_si128(notAscii, _mm_or_si128(_mm_andnot_si128(from800, x2),
                                                                                    _mm_and_si128(from800, x3))));
            const __m128i second = _mm_or_si128(_mm_andnot_si128(from800, z), _mm_and_si128(from800, y));
            const __m128i firstTwo = _mm_or_si128(_mm_and_si128(lead, _mm_set1_epi16(0xFF)), _mm_slli_epi16(second, 8));
            const unsigned m1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(notAscii, zero)));
            const unsigned m2 = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(from800, zero)));
            const unsigned lowIndex = (m1 & 0xF) | (m2 & 0xF) << 4;
            const unsigned highIndex = (m1 >> 4 & 0xF) | (m2 >> 4 & 0xF) << 4;
            const __m128i lanesLow = _mm_unpacklo_epi16(firstTwo, z);
            const __m128i lanesHigh = _mm_unpackhi_epi16(firstTwo, z);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                             _mm_shuffle_epi8(lanesLow, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                            kMixed.shuffle[lowIndex]))));
            d += kMixed.length[lowIndex];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                             _mm_shuffle_epi8(lanesHigh, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                             kMixed.shuffle[highIndex]))));
            d += kMixed.length[highIndex];
            p += 8;
            return true;
        }
        return PlainBlocks::encode8(p, e, d);
    }
};

#endif

// The encoder proper. Blocks::encode8 writes eight units that are not all
// ASCII; it needs e - p >= 8 and at most 32 bytes of room (24 of output, the
// rest overwritten later).
template <typename Blocks>
__attribute__((always_inline)) inline std::string encodeUtf16(const std::u16string& text)
{
    const char16_t* p = text.data();
    const char16_t* const e = p + text.size();
    std::string out(estimateUtf8Size(p, text.size()), '\0');
    auto* base = reinterpret_cast<unsigned char*>(&out[0]);
    unsigned char* d = base;
    unsigned char* limit = base + out.size();
#if defined(__SSE2__)
    const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
#endif
    while (p < e) {
        if (limit - d < kBlockRoom) {
            // Room for the worst case of everything left: no second growth.
            const std::size_t written = static_cast<std::size_t>(d - base);
            out.resize(written + 3 * static_cast<std::size_t>(e - p) + kBlockRoom);
            base = reinterpret_cast<unsigned char*>(&out[0]);
            d = base + written;
            limit = base + out.size();
        }
#if defined(__SSE2__)
        if (e - p >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
            const unsigned ascii =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, notAscii), zero))) |
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(b, notAscii), zero))) << 16;
            if (ascii == 0xFFFFFFFFu) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, b));
                p += 16;
                d += 16;
                continue;
            }
            if ((ascii & 0xFFFF) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(a, a));
                p += 8;
                d += 8;
            }
            if (!Blocks::encode8(p, e, d))
                return std::string();
            continue;
        }
        if (e - p >= 8) {
            if (!Blocks::encode8(p, e, d))
                return std::string();
            continue;
        }
#endif
        if (!encodeOne(p, e, d))
            return std::string();
    }
    out.resize(static_cast<std::size_t>(d - base));
    return out;
}

// --- GBK through the platform ---------------------------------------------------------

// Reports a missing converter once per process; the conversions then give
// empty results.
void reportUnavailable()
{
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        VLSDKCommonLog(VLSDK_LOG_WARNING, "VLDebug", "GBK converter unavailable (%s)",
                       platform::codePageError().c_str());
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

namespace detail {

std::string encodeUtf16Plain(const std::u16string& text)
{
    return encodeUtf16<PlainBlocks>(text);
}

#if defined(VL_HAVE_SSSE3_PATH)
__attribute__((target("ssse3"))) std::string encodeUtf16Ssse3(const std::u16string& text)
{
    return encodeUtf16<Ssse3Blocks>(text);
}

bool hasSsse3()
{
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return ssse3;
}
#else
std::string encodeUtf16Ssse3(const std::u16string& text)
{
    return encodeUtf16Plain(text);
}

bool hasSsse3()
{
    return false;
}
#endif

} // namespace detail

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
    return detail::hasSsse3() ? detail::encodeUtf16Ssse3(text) : detail::encodeUtf16Plain(text);
}

std::u16string GBKToUnicode(const std::string& gbk)
{
    if (gbk.empty())
        return std::u16string();
    const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
    if (isAscii(bytes, gbk.size()))
        return std::u16string(bytes, bytes + gbk.size());
    std::u16string out;
    const platform::Conversion result = platform::gbkToUtf16(gbk, out);
    if (result == platform::Conversion::Unavailable)
        reportUnavailable();
    if (result != platform::Conversion::Done)
        return std::u16string();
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
    std::string out;
    const platform::Conversion result = platform::utf16ToGbk(text, out);
    if (result == platform::Conversion::Unavailable)
        reportUnavailable();
    if (result != platform::Conversion::Done)
        return std::string();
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
