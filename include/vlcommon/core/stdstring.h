// String and text-encoding utilities: the static helpers of stdstring on
// narrow (byte) and wide (16-bit) standard strings, C-string helpers for fixed
// buffers, conversions between UTF-8, UTF-16 and GBK (code page 936), and
// small formatting and identity functions (time text, colour value, UUID,
// CRC-16, byte order).
//
// Everything here is stateless and reentrant: any thread may call any function
// at any time. Nothing throws for bad input; conversions give 0 or an empty
// string instead. Narrow text is UTF-8 unless a function says otherwise; the
// wide type is std::u16string (UTF-16, 16 bits per unit on every platform).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Static helpers only; the class has no state.
class VLCOMMON_EXPORT stdstring {
public:
    stdstring() = default;
    stdstring(const stdstring&) = default; // nothing to copy: no state
    // Nothing to copy: no state.
    stdstring& operator=(const stdstring&) { return *this; }

    // --- searching and comparing --------------------------------------------
    // caseSensitive = false folds the ASCII letters A-Z to a-z on both sides.
    // The string forms compare up to the first zero byte of either argument.

    // True when s begins with prefix. An empty s begins only with an empty
    // prefix; a prefix longer than s never matches.
    static bool startsWith(const std::string& s, const std::string& prefix, bool caseSensitive = true);
    // True when s ends with suffix (same rules as startsWith).
    static bool endsWith(const std::string& s, const std::string& suffix, bool caseSensitive = true);
    // True when the first (last) byte of s is c; false for an empty s.
    static bool startsWith(const std::string& s, char c, bool caseSensitive = true);
    static bool endsWith(const std::string& s, char c, bool caseSensitive = true); // the last byte

    // Position of the first occurrence of sub at or after from, or -1. A
    // negative from, or one beyond the end of s, finds nothing. Without
    // caseSensitive both strings are lower-cased with the C library's tolower.
    static int indexOf(const std::string& s, const std::string& sub, int from = 0, bool caseSensitive = true);
    // Position of the last occurrence of sub that begins at or before from
    // (-1 searches from the end), or -1.
    static int lastIndexOf(const std::string& s, const std::string& sub, int from = -1, bool caseSensitive = true);

    // Compares at most n bytes of two zero-terminated strings, folding ASCII
    // letters. n < 0 means no limit, n = 0 gives 0. A string that ends first
    // compares as smaller (-1 or 1); otherwise the difference of the first
    // differing folded bytes, taken as signed chars. Null counts as "".
    static int strnicmp(const char* a, const char* b, int n);

    // Bytes 9-13 and 32 are white space; zero and 0x80-0xFF are not.
    static bool ascii_isspace(char c);

    // --- building and editing ------------------------------------------------

    // Up to len characters from pos; empty when pos >= size.
    static std::string substr(const std::string& s, unsigned pos, unsigned len);
    static std::u16string substr(const std::u16string& s, unsigned pos, unsigned len); // in 16-bit units

    // Replaces, in place, every occurrence of from by to, left to right. The
    // search resumes after the inserted text, so replaced text is never
    // searched again. An empty from changes nothing.
    static void replace(std::string& s, const std::string& from, const std::string& to);
    static void replace(std::u16string& s, const std::u16string& from, const std::u16string& to); // wide form

    // Removes leading and trailing white space (ascii_isspace) in place and
    // returns s.
    static std::string& trimmed(std::string& s);

    // Case mapping per character with the current C locale's tolower/toupper
    // (narrow) or towlower/towupper (wide; a surrogate unit is left as it is).
    // The reference forms return a changed copy; the pointer forms change the
    // string in place (null is ignored).
    static std::string toLower(const std::string& s);
    static std::u16string toLower(const std::u16string& s); // lower-cased copy
    static void toLower(std::string* s); // in place; null is ignored
    static void toLower(std::u16string* s); // in place; null is ignored
    static std::string toUpper(const std::string& s); // upper-cased copy
    static std::u16string toUpper(const std::u16string& s); // upper-cased copy
    static void toUpper(std::string* s); // in place; null is ignored
    static void toUpper(std::u16string* s); // in place; null is ignored

    // printf-style formatting; an empty string when the result would be empty
    // or the format is invalid (or fmt is null).
    static std::string FormatString(const char* fmt, ...) VLCOMMON_PRINTF_FORMAT(1, 2);

    // Concatenates the elements in order, inserting sep before an element only
    // when the text joined so far is non-empty.
    static std::string JoinString(const std::vector<std::string>& list, const std::string& sep);

    // Clears list, then cuts s (up to its first zero byte) at every sep and
    // appends each piece that is non-empty, or every piece when keepEmpty.
    // An empty s gives no piece. Returns the number of elements of list.
    static int SplitString(std::vector<std::string>& list, const std::string& s, char sep, bool keepEmpty);

    // Clears list, then cuts s at every match of the ECMAScript regular
    // expression pattern; pieces before, between and after the matches are
    // appended when non-empty or when keepEmpty (a final piece after the last
    // match only when non-empty). A pattern that matches nowhere gives s
    // itself. An invalid pattern, or one too complex to run, leaves list
    // empty. Returns the number of elements of list.
    static int SplitStringRgx(std::vector<std::string>& list, const std::string& s, const std::string& pattern,
                              bool keepEmpty);

    // --- number and truth conversions ---------------------------------------
    // Leading white space is skipped, then an optional sign and decimal
    // digits up to the first other byte. No leading number, or a value out of
    // range of the result, gives 0.

    static int stoi(const std::string& s);
    // The same range as stoi (32 bits), whatever the width of long.
    static long stol(const std::string& s);
    static std::int64_t stoll(const std::string& s); // the full 64-bit range
    // Decimal floating point with '.' as decimal point and an optional
    // exponent, whatever the locale. No number, overflow or underflow
    // (including subnormal results) gives 0.0.
    static double stod(const std::string& s);
    // stod narrowed to float; 0.0 also when the value is outside float's range.
    static float stof(const std::string& s);
    // def for an empty s; otherwise true exactly when the first byte is 't',
    // 'T' or a digit 1-9.
    static bool stob(const std::string& s, bool def);
};

// --- C-string helpers --------------------------------------------------------
// Buffer sizes are the caller's duty, as each function states.

// Writes 2 * len upper-case hex digits (high nibble first) to out, without a
// terminator. Returns 2 * len.
VLCOMMON_EXPORT int BufToHex(const unsigned char* buf, unsigned len, char* out);

// Writes len / 2 bytes decoded from pairs of hex digits to out; an odd last
// character is ignored. Digits are not validated (anything below 'A' counts as
// c - '0', 'A'..'`' as c - 55, from 'a' up as c - 87). Returns len / 2.
VLCOMMON_EXPORT int HexToBuf(const char* hex, unsigned len, unsigned char* out);

// First occurrence of needle in hay, or null. With len >= 0 only the first len
// bytes of hay (or fewer, up to its zero byte) are searched. hay is not
// written to.
VLCOMMON_EXPORT char* FindStr(char* hay, char* needle, int len);

// Finds begin in s and then end after it; the L bytes between them are the
// match. False (size unchanged) when either is missing. Otherwise size is set
// to L + 1 and: out null gives true (a size query); a size passed in below
// L + 1 gives false; else out receives the L bytes and a zero byte, true.
VLCOMMON_EXPORT bool MatchSubString(const char* s, const char* begin, const char* end, char* out, int& size);

// Copies at most size - 1 bytes of src (up to its zero byte) and a zero byte.
// Returns the number of bytes copied; size <= 0 writes nothing and gives 0.
VLCOMMON_EXPORT int NStrCpy(char* dst, const char* src, int size);

// printf into a buffer of size bytes, always terminated (size < 1 writes
// nothing and gives 0). Returns the length written, or size - 1 when the text
// was cut; an invalid format writes "" and gives 0.
VLCOMMON_EXPORT int NSprintf(char* buf, int size, const char* fmt, ...) VLCOMMON_PRINTF_FORMAT(3, 4);
// NSprintf with a va_list, which it uses up: va_copy it to use it again;
// va_end stays the caller's. A null buf writes nothing and gives 0.
VLCOMMON_EXPORT int NVSprintf(char* buf, int size, const char* fmt, va_list args) VLCOMMON_PRINTF_FORMAT(3, 0);

// As stdstring::SplitString, except that an empty s with keepEmpty gives one
// empty element.
VLCOMMON_EXPORT int SplitString(std::vector<std::string>& list, const std::string& s, char sep, bool keepEmpty);

// Replaces every byte from by to, up to the zero byte; null is ignored.
VLCOMMON_EXPORT void StringReplace(char* s, char from, char to);

// --- text encodings ----------------------------------------------------------
// Each returns a new string, and an empty one when the input cannot be
// converted (malformed UTF-8, an unpaired surrogate, invalid or truncated GBK,
// a character without a GBK form). Characters outside the Basic Multilingual
// Plane travel as UTF-16 surrogate pairs. GBK is Windows code page 936
// (0x80 is the euro sign).

VLCOMMON_EXPORT std::u16string UTF8ToUnicode(const std::string& utf8);
VLCOMMON_EXPORT std::string UnicodeToUTF8(const std::u16string& text); // a surrogate pair gives 4 bytes
// Through the system's iconv GBK converter, opened once per thread; without
// that converter only pure ASCII text converts, anything else gives "".
VLCOMMON_EXPORT std::u16string GBKToUnicode(const std::string& gbk);
VLCOMMON_EXPORT std::string UnicodeToGBK(const std::u16string& text); // iconv as GBKToUnicode
VLCOMMON_EXPORT std::string GBKToUtf8(const std::string& gbk); // GBKToUnicode, then UnicodeToUTF8
VLCOMMON_EXPORT std::string Utf8ToGBK(const std::string& utf8); // UTF8ToUnicode, then UnicodeToGBK

// --- formatting and identity -------------------------------------------------

// "YYYY-MM-DD hh:mm:ss" (19 characters) of seconds since 1970-01-01 00:00:00
// UTC, as local time when local is true and as UTC otherwise. A time that
// cannot be broken down (negative) gives an empty string.
VLCOMMON_EXPORT std::string FormatTimeStr(int seconds, bool local);

// "r,g,b" (pieces read with stdstring::stoi, empty fields dropped, missing
// ones 0) to 0xFF000000 | b << 16 | g << 8 | r, each component cut to 8 bits.
VLCOMMON_EXPORT unsigned getColorValue(const std::string& text);

// A new random (version 4) UUID from the operating system's random source, as
// "XXXXXXXX-XXXX-4xxx-XXXX-XXXXXXXXXXXX" (36 characters, third group in lower
// case, the others upper case). Empty when the system gives no randomness.
VLCOMMON_EXPORT std::string CreateUUID();

// CRC-16/X-25 (ISO 3309 / HDLC FCS) of len bytes: reflected polynomial 0x1021,
// initial value and final XOR 0xFFFF. "123456789" gives 0x906E; len 0 (or a
// null data) gives 0.
VLCOMMON_EXPORT unsigned short Checksum(const char* data, unsigned len);

// Network (big-endian) byte order: the bytes reversed on a little-endian host,
// unchanged on a big-endian one. The same call converts both ways.
VLCOMMON_EXPORT unsigned short ToBigEndianInt16(unsigned short value);
VLCOMMON_EXPORT unsigned ToBigEndianInt32(unsigned value); // 32-bit form
VLCOMMON_EXPORT std::uint64_t ToBigEndianInt64(std::uint64_t value); // 64-bit form

} // namespace VELLORA
