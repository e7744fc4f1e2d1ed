// C-string helpers, time text, colour value, UUID, CRC-16 and byte order.
#include "vlcommon/core/stdstring.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/VLClock.h"
#include "platform/VLRandom.h"

namespace VELLORA {

// --- C-string helpers -----------------------------------------------------------

int BufToHex(const unsigned char* buf, unsigned len, char* out)
{
    if (buf == nullptr || out == nullptr)
        return 0;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < len; ++i) {
        out[2 * i] = digits[buf[i] >> 4];
        out[2 * i + 1] = digits[buf[i] & 0x0F];
    }
    return static_cast<int>(2 * len);
}

namespace {

unsigned hexValue(char ch)
{
    // Deliberately unvalidated: any character maps to some nibble value.
    const int c = static_cast<unsigned char>(ch);
    int v;
    if (c < 'A')
        v = c - '0';
    else if (c < 'a')
        v = c - 55;
    else
        v = c - 87;
    return static_cast<unsigned>(v);
}

} // namespace

int HexToBuf(const char* hex, unsigned len, unsigned char* out)
{
    if (hex == nullptr || out == nullptr || len < 2)
        return 0;
    const unsigned n = len / 2;
    for (unsigned i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((hexValue(hex[2 * i]) << 4) | hexValue(hex[2 * i + 1]));
    return static_cast<int>(n);
}

char* FindStr(char* hay, char* needle, int len)
{
    if (hay == nullptr || needle == nullptr)
        return nullptr;
    if (len < 0)
        return std::strstr(hay, needle);
    // Searching a bounded window directly gives the same answer as cutting the
    // haystack at len, without writing to the caller's buffer.
    const auto* nul = static_cast<const char*>(std::memchr(hay, '\0', static_cast<std::size_t>(len)));
    const std::string_view window(hay, nul ? static_cast<std::size_t>(nul - hay) : static_cast<std::size_t>(len));
    const std::size_t at = window.find(needle);
    return at == std::string_view::npos ? nullptr : hay + at;
}

bool MatchSubString(const char* s, const char* begin, const char* end, char* out, int& size)
{
    if (s == nullptr || begin == nullptr || end == nullptr)
        return false;
    const char* open = std::strstr(s, begin);
    if (open == nullptr)
        return false;
    const char* textBegin = open + std::strlen(begin);
    const char* close = std::strstr(textBegin, end);
    if (close == nullptr)
        return false;
    const auto length = static_cast<std::size_t>(close - textBegin);
    if (length >= 0x7FFFFFFF)
        return false;
    const int needed = static_cast<int>(length) + 1;
    const int given = size;
    size = needed;
    if (out == nullptr)
        return true;
    if (given < needed)
        return false;
    std::memcpy(out, textBegin, length);
    out[length] = '\0';
    return true;
}

int NStrCpy(char* dst, const char* src, int size)
{
    if (dst == nullptr || size <= 0)
        return 0;
    int n = 0;
    if (src != nullptr) {
        for (; n < size - 1 && src[n] != '\0'; ++n)
            dst[n] = src[n];
    }
    dst[n] = '\0';
    return n;
}

int NVSprintf(char* buf, int size, const char* fmt, va_list args)
{
    if (buf == nullptr || size < 1)
        return 0;
    if (fmt == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    const int n = std::vsnprintf(buf, static_cast<std::size_t>(size), fmt, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return n >= size ? size - 1 : n;
}

int NSprintf(char* buf, int size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = NVSprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

int SplitString(std::vector<std::string>& list, const std::string& s, char sep, bool keepEmpty)
{
    if (s.empty()) {
        list.clear();
        if (keepEmpty)
            list.emplace_back();
        return static_cast<int>(list.size());
    }
    return stdstring::SplitString(list, s, sep, keepEmpty);
}

void StringReplace(char* s, char from, char to)
{
    if (s == nullptr)
        return;
    const std::size_t n = std::strlen(s);
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] == from)
            s[i] = to;
    }
}

// --- formatting and identity ------------------------------------------------------

std::string FormatTimeStr(int seconds, bool local)
{
    if (seconds < 0)
        return std::string();
    std::tm parts{};
    if (!platform::calendarTime(seconds, local, parts))
        return std::string();
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &parts);
    if (n != 19)
        return std::string();
    return std::string(buf, n);
}

unsigned getColorValue(const std::string& text)
{
    std::vector<std::string> pieces;
    stdstring::SplitString(pieces, text, ',', false);
    unsigned rgb[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3 && i < pieces.size(); ++i)
        rgb[i] = static_cast<unsigned>(stdstring::stoi(pieces[i])) & 0xFFu;
    return 0xFF000000u | rgb[2] << 16 | rgb[1] << 8 | rgb[0];
}

std::string CreateUUID()
{
    unsigned char b[16];
    if (!platform::randomBytes(b, sizeof b))
        return std::string();
    const unsigned data1 = static_cast<unsigned>(b[0]) << 24 | static_cast<unsigned>(b[1]) << 16 |
                           static_cast<unsigned>(b[2]) << 8 | b[3];
    const unsigned data2 = static_cast<unsigned>(b[4]) << 8 | b[5];
    // RFC 4122 version 4 (random) and variant 10xx.
    const unsigned data3 = ((static_cast<unsigned>(b[6]) << 8 | b[7]) & 0x0FFFu) | 0x4000u;
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", data1, data2,
                                data3, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    if (n != 36)
        return std::string();
    return std::string(text, 36);
}

namespace {

// Slicing-by-8 tables of the reflected CRC-16 polynomial 0x1021 (0x8408).
struct Crc16Tables {
    std::array<std::array<std::uint16_t, 256>, 8> t{};

    constexpr Crc16Tables()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned crc = i;
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? (crc >> 1) ^ 0x8408u : crc >> 1;
            t[0][i] = static_cast<std::uint16_t>(crc);
        }
        for (unsigned i = 0; i < 256; ++i) {
            for (unsigned s = 1; s < 8; ++s) {
                const unsigned prev = t[s - 1][i];
                t[s][i] = static_cast<std::uint16_t>((prev >> 8) ^ t[0][prev & 0xFF]);
            }
        }
    }
};

constexpr Crc16Tables kCrc16;

} // namespace

unsigned short Checksum(const char* data, unsigned len)
{
    if (data == nullptr || len == 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto& t = kCrc16.t;
    unsigned crc = 0xFFFF;
    while (len >= 8) {
        // Bytes are combined explicitly, so the result does not depend on
        // the host's byte order.
        const unsigned b0 = p[0] ^ (crc & 0xFF);
        const unsigned b1 = p[1] ^ (crc >> 8);
        crc = t[7][b0] ^ t[6][b1] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        len -= 8;
    }
    while (len-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return static_cast<unsigned short>(crc ^ 0xFFFF);
}

namespace {

bool hostIsBigEndian()
{
    const std::uint32_t probe = 0x12345678;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0x12;
}

} // namespace

unsigned short ToBigEndianInt16(unsigned short value)
{
    return hostIsBigEndian() ? value : __builtin_bswap16(value);
}

unsigned ToBigEndianInt32(unsigned value)
{
    return hostIsBigEndian() ? value : __builtin_bswap32(value);
}

std::uint64_t ToBigEndianInt64(std::uint64_t value)
{
    return hostIsBigEndian() ? value : __builtin_bswap64(value);
}

} // namespace VELLORA
