#include "vlcommon/crypto/VLBase64.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr unsigned char kPad = 254; // "="
constexpr unsigned char kInvalid = 255; // any other byte outside the alphabet

// Marks bit 24 of a decoded group: the group holds "=" or an invalid byte and
// goes through the careful path.
constexpr std::uint32_t kSpecial = 0x01000000u;

struct Tables {
    // Encoding: the two characters of every 12-bit value, in output order.
    std::uint16_t pair[4096];
    // Decoding: each character's 6-bit value (kPad, kInvalid for the rest).
    unsigned char value[256];
    // Decoding: the value of a character at position i of a group, already
    // shifted to its place in the three output bytes as they lie in memory
    // (first output byte lowest), or kSpecial.
    std::uint32_t place[4][256];

    Tables()
    {
        for (int i = 0; i < 4096; ++i) {
            const unsigned char two[2]
                = { static_cast<unsigned char>(kAlphabet[i >> 6]), static_cast<unsigned char>(kAlphabet[i & 63]) };
            std::memcpy(&pair[i], two, 2);
        }
        std::memset(value, kInvalid, sizeof value);
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        value[static_cast<unsigned char>('=')] = kPad;
        for (int c = 0; c < 256; ++c) {
            const std::uint32_t v = value[c];
            if (v >= 64) {
                for (auto& row : place)
                    row[c] = kSpecial;
                continue;
            }
            // Bytes b0 b1 b2 of the group's 24 bits v0 v1 v2 v3 (6 bits each).
            const std::uint32_t b[4][3] = {
                { v << 2, 0, 0 },
                { v >> 4, (v & 15) << 4, 0 },
                { 0, v >> 2, (v & 3) << 6 },
                { 0, 0, v },
            };
            for (int pos = 0; pos < 4; ++pos)
                place[pos][c] = b[pos][0] | (b[pos][1] << 8) | (b[pos][2] << 16);
        }
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

inline std::uint32_t lookupGroup(const Tables& t, const unsigned char* s)
{
    return t.place[0][s[0]] | t.place[1][s[1]] | t.place[2][s[2]] | t.place[3][s[3]];
}

inline void store3(unsigned char* d, std::uint32_t x)
{
    d[0] = static_cast<unsigned char>(x);
    d[1] = static_cast<unsigned char>(x >> 8);
    d[2] = static_cast<unsigned char>(x >> 16);
}

// Writes all four bytes of x; the caller makes sure the fourth is inside the
// buffer and is overwritten by the next group.
inline void store4(unsigned char* d, std::uint32_t x)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(d, &x, 4);
#else
    store3(d, x);
#endif
}

// One group by the rules for "=": the first output byte always, the second
// unless the third character is "=", the third unless the fourth is "=". An
// "=" in the first two places takes part with its mark value. Returns the
// number of bytes written, or -1 for a byte outside the alphabet.
inline int decodeGroupCarefully(const unsigned char* value, const unsigned char* s, unsigned char* d)
{
    const unsigned v0 = value[s[0]], v1 = value[s[1]], v2 = value[s[2]], v3 = value[s[3]];
    if (v0 == kInvalid || v1 == kInvalid || v2 == kInvalid || v3 == kInvalid)
        return -1;
    int n = 0;
    d[n++] = static_cast<unsigned char>((v0 << 2) | (v1 >> 4));
    if (s[2] != '=')
        d[n++] = static_cast<unsigned char>((v1 << 4) | (v2 >> 2));
    if (s[3] != '=')
        d[n++] = static_cast<unsigned char>((v2 << 6) | v3);
    return n;
}

} // namespace

int VLBase64::getEncodeDstLen(int len)
{
    if (len < 0)
        return -1;
    const long long need = (static_cast<long long>(len) + 2) / 3 * 4;
    return need > INT_MAX ? -1 : static_cast<int>(need);
}

int VLBase64::getdecodeDstLen(int len)
{
    if (len < 0)
        return -1;
    return len / 4 * 3;
}

int VLBase64::encode(const unsigned char* src, int srcLen, char* dst, int dstLen)
{
    const int need = getEncodeDstLen(srcLen);
    if (need < 0 || dstLen < need)
        return -1;
    const Tables& t = tables();
    const std::size_t len = static_cast<std::size_t>(srcLen);
    std::size_t i = 0;
    char* out = dst;

    // Six input bytes at a time, read as one 64-bit load: four 12-bit lookups
    // give eight characters.
    while (i + 8 <= len) {
        std::uint64_t v;
        std::memcpy(&v, src + i, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap64(v);
#endif
        const std::uint16_t p[4] = { t.pair[(v >> 52) & 0xfff], t.pair[(v >> 40) & 0xfff], t.pair[(v >> 28) & 0xfff],
            t.pair[(v >> 16) & 0xfff] };
        std::memcpy(out, p, 8);
        out += 8;
        i += 6;
    }
    while (i + 3 <= len) {
        const std::uint32_t v = (std::uint32_t(src[i]) << 16) | (std::uint32_t(src[i + 1]) << 8) | src[i + 2];
        std::memcpy(out, &t.pair[v >> 12], 2);
        std::memcpy(out + 2, &t.pair[v & 0xfff], 2);
        out += 4;
        i += 3;
    }
    const std::size_t rest = len - i;
    if (rest) {
        const std::uint32_t b0 = src[i];
        const std::uint32_t b1 = rest > 1 ? src[i + 1] : 0;
        out[0] = kAlphabet[b0 >> 2];
        out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[2] = rest > 1 ? kAlphabet[(b1 & 15) << 2] : '=';
        out[3] = '=';
        out += 4;
    }
    return static_cast<int>(out - dst);
}

bool VLBase64::encode(const unsigned char* src, int srcLen, std::string& out)
{
    const int need = getEncodeDstLen(srcLen);
    if (need < 0) {
        out.clear();
        return false;
    }
    out.resize(static_cast<std::size_t>(need));
    return encode(src, srcLen, &out[0], need) == need;
}

bool VLBase64::encode(const std::string& src, std::string& out)
{
    if (src.size() > static_cast<std::size_t>(INT_MAX)) {
        out.clear();
        return false;
    }
    return encode(reinterpret_cast<const unsigned char*>(src.data()), static_cast<int>(src.size()), out);
}

int VLBase64::decode(const char* src, int srcLen, unsigned char* dst, int dstLen)
{
    if (srcLen < 0 || srcLen % 4 != 0 || dstLen < getdecodeDstLen(srcLen))
        return -1;
    const Tables& t = tables();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    const unsigned char* const end = s + srcLen;
    unsigned char* d = dst;

    for (;;) {
        // Four plain groups at a time: three 4-byte stores whose stray fourth
        // byte the next group overwrites, and an exact one for the last.
        while (end - s >= 16) {
            const std::uint32_t x0 = lookupGroup(t, s);
            const std::uint32_t x1 = lookupGroup(t, s + 4);
            const std::uint32_t x2 = lookupGroup(t, s + 8);
            const std::uint32_t x3 = lookupGroup(t, s + 12);
            if ((x0 | x1 | x2 | x3) & kSpecial)
                break;
            store4(d, x0);
            store4(d + 3, x1);
            store4(d + 6, x2);
            store3(d + 9, x3);
            s += 16;
            d += 12;
        }
        if (s == end)
            break;
        // Up to four groups one by one: the remainder, or a block that holds
        // "=" or an invalid byte.
        for (int g = 0; g < 4 && s != end; ++g) {
            const std::uint32_t x = lookupGroup(t, s);
            if (x & kSpecial) {
                const int n = decodeGroupCarefully(t.value, s, d);
                if (n < 0)
                    return -1;
                d += n;
            } else {
                store3(d, x);
                d += 3;
            }
            s += 4;
        }
        if (s == end)
            break;
    }
    return static_cast<int>(d - dst);
}

bool VLBase64::decode(const char* src, int srcLen, std::string& out)
{
    const int cap = getdecodeDstLen(srcLen);
    if (cap < 0) {
        out.clear();
        return false;
    }
    out.assign(static_cast<std::size_t>(cap), '\0');
    const int n = decode(src, srcLen, reinterpret_cast<unsigned char*>(&out[0]), cap);
    if (n < 0)
        return false;
    out.resize(static_cast<std::size_t>(n));
    return true;
}

bool VLBase64::decode(const std::string& src, std::string& out)
{
    if (src.size() > static_cast<std::size_t>(INT_MAX)) {
        out.clear();
        return false;
    }
    return decode(src.data(), static_cast<int>(src.size()), out);
}
