#include "platform/VLUtfWalk.h"

namespace VELLORA {
namespace utf {

Utf8Char nextUtf8(const std::string& s, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {c, 1};
    if (c < 0xC2 || c > 0xF4)
        return {kReplacement, 1};
    const std::size_t need = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
    char32_t v = c & (need == 2 ? 0x1F : (need == 3 ? 0x0F : 0x07));
    if (i + need > s.size())
        return {kReplacement, 1};
    for (std::size_t k = 1; k < need; ++k) {
        const unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return {kReplacement, 1};
        v = (v << 6) | (cc & 0x3F);
    }
    const char32_t minimum = need == 2 ? 0x80 : (need == 3 ? 0x800 : 0x10000);
    if (v < minimum || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return {kReplacement, 1};
    return {v, need};
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string utf8ToUtf16(const std::string& s)
{
    std::u16string out;
    out.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char ch = nextUtf8(s, i);
        if (ch.codePoint >= 0x10000) {
            const char32_t v = ch.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(ch.codePoint));
        }
        i += ch.length;
    }
    return out;
}

std::string utf8ToUtf16le(const std::string& s)
{
    const std::u16string units = utf8ToUtf16(s);
    std::string out;
    out.reserve(units.size() * 2 + 2);
    for (const char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* data, std::size_t units)
{
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t u = data[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = data[i + 1];
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = kReplacement;
        appendUtf8(out, u);
    }
    return out;
}

std::string utf16leToUtf8(const unsigned char* data, std::size_t units)
{
    std::u16string text(units, u'\0');
    for (std::size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return utf16ToUtf8(text.data(), text.size());
}

} // namespace utf
} // namespace VELLORA
