// Not part of the public interface.
//
// The one lenient walk over UTF-8 and UTF-16 text, for the stores that must
// take whatever bytes a caller or a file hands them (ini values, registry
// strings): a byte that starts no well-formed sequence (overlong, surrogate,
// above U+10FFFF, cut short) stands for one U+FFFD, as the system's
// converters replace it, and so does an unpaired surrogate. The strict codec
// (UTF8ToUnicode, UnicodeToUTF8) refuses such text instead.
#pragma once

#include <cstddef>
#include <string>

namespace VELLORA {
namespace utf {

constexpr char32_t kReplacement = 0xFFFD;

// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
    char32_t codePoint;
    std::size_t length;
};

// The character at s[i] (i < s.size()).
Utf8Char nextUtf8(const std::string& s, std::size_t i);

// UTF-16 units a code point takes: 2 above U+FFFF, else 1.
inline std::size_t utf16Units(char32_t cp)
{
    return cp >= 0x10000 ? 2 : 1;
}

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

// UTF-8 -> UTF-16 code units, without a terminator.
std::u16string utf8ToUtf16(const std::string& s);
// UTF-8 -> UTF-16 little-endian bytes, without a terminator.
std::string utf8ToUtf16le(const std::string& s);

// units UTF-16 code units at data -> UTF-8.
std::string utf16ToUtf8(const char16_t* data, std::size_t units);
// units UTF-16 little-endian units at data -> UTF-8.
std::string utf16leToUtf8(const unsigned char* data, std::size_t units);

} // namespace utf
} // namespace VELLORA
