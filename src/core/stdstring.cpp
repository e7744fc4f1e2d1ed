#include "vlcommon/core/stdstring.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <exception>
#include <limits>
#include <regex>

#include "platform/VLLargeStack.h"

namespace VELLORA {

namespace {

inline char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Comparisons take at most an int's worth of bytes; longer strings are
// compared in int-sized steps.
bool equalPrefix(const char* a, const char* b, std::size_t n, bool caseSensitive)
{
    if (caseSensitive)
        return std::strncmp(a, b, n) == 0;
    while (n > 0) {
        const int step = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
        if (stdstring::strnicmp(a, b, step) != 0)
            return false;
        // strnicmp stops early at a zero byte only when both strings end there.
        if (std::memchr(a, 0, static_cast<std::size_t>(step)) != nullptr)
            return true;
        a += step;
        b += step;
        n -= static_cast<std::size_t>(step);
    }
    return true;
}

std::string lowerCopy(const std::string& s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

int toIntPos(std::size_t pos)
{
    if (pos == std::string::npos || pos > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;
    return static_cast<int>(pos);
}

// The leading decimal integer of s, or 0 when there is none or it lies
// outside [minValue, maxValue].
std::int64_t parseInteger(const std::string& s, std::int64_t minValue, std::int64_t maxValue)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n && stdstring::ascii_isspace(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= n || !isDigit(s[i]))
        return 0;
    // Accumulate the magnitude unsigned so that the most negative value fits.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(minValue + 1)) + 1
                                         : static_cast<std::uint64_t>(maxValue);
    std::uint64_t magnitude = 0;
    for (; i < n && isDigit(s[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        if (magnitude > (limit - digit) / 10)
            return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    if (magnitude == 0)
        return 0;
    return -static_cast<std::int64_t>(magnitude - 1) - 1;
}

} // namespace

// --- searching and comparing --------------------------------------------------

bool stdstring::startsWith(const std::string& s, const std::string& prefix, bool caseSensitive)
{
    if (s.empty())
        return prefix.empty();
    if (prefix.size() > s.size())
        return false;
    return equalPrefix(s.c_str(), prefix.c_str(), prefix.size(), caseSensitive);
}

bool stdstring::endsWith(const std::string& s, const std::string& suffix, bool caseSensitive)
{
    if (s.empty())
        return suffix.empty();
    if (suffix.size() > s.size())
        return false;
    return equalPrefix(s.c_str() + (s.size() - suffix.size()), suffix.c_str(), suffix.size(), caseSensitive);
}

bool stdstring::startsWith(const std::string& s, char c, bool caseSensitive)
{
    if (s.empty())
        return false;
    return caseSensitive ? s.front() == c : foldAscii(s.front()) == foldAscii(c);
}

bool stdstring::endsWith(const std::string& s, char c, bool caseSensitive)
{
    if (s.empty())
        return false;
    return caseSensitive ? s.back() == c : foldAscii(s.back()) == foldAscii(c);
}

int stdstring::indexOf(const std::string& s, const std::string& sub, int from, bool caseSensitive)
{
    if (from < 0 || static_cast<std::size_t>(from) > s.size())
        return -1;
    if (caseSensitive)
        return toIntPos(s.find(sub, static_cast<std::size_t>(from)));
    return toIntPos(lowerCopy(s).find(lowerCopy(sub), static_cast<std::size_t>(from)));
}

int stdstring::lastIndexOf(const std::string& s, const std::string& sub, int from, bool caseSensitive)
{
    if (from < -1)
        return -1;
    const std::size_t start = from == -1 ? std::string::npos : static_cast<std::size_t>(from);
    if (caseSensitive)
        return toIntPos(s.rfind(sub, start));
    return toIntPos(lowerCopy(s).rfind(lowerCopy(sub), start));
}

int stdstring::strnicmp(const char* a, const char* b, int n)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    const long limit = n < 0 ? 0x7FFFFFFFL : n;
    for (long i = 0; i < limit; ++i) {
        const char x = a[i];
        const char y = b[i];
        if (x == 0)
            return y != 0 ? -1 : 0;
        if (y == 0)
            return 1;
        const signed char fx = static_cast<signed char>(foldAscii(x));
        const signed char fy = static_cast<signed char>(foldAscii(y));
        if (fx != fy)
            return fx - fy;
    }
    return 0;
}

bool stdstring::ascii_isspace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// --- building and editing -------------------------------------------------------

std::string stdstring::substr(const std::string& s, unsigned pos, unsigned len)
{
    if (pos >= s.size())
        return std::string();
    return s.substr(pos, len);
}

std::u16string stdstring::substr(const std::u16string& s, unsigned pos, unsigned len)
{
    if (pos >= s.size())
        return std::u16string();
    return s.substr(pos, len);
}

namespace {

template <typename Str>
void replaceAll(Str& s, const Str& from, const Str& to)
{
    if (from.empty())
        return;
    std::size_t pos = s.find(from);
    if (pos == Str::npos)
        return;
    // Build the result in one pass instead of editing in place, which would
    // move the tail once per occurrence.
    Str out;
    out.reserve(s.size());
    std::size_t last = 0;
    while (pos != Str::npos) {
        out.append(s, last, pos - last);
        out.append(to);
        last = pos + from.size();
        pos = s.find(from, last);
    }
    out.append(s, last, Str::npos);
    s.swap(out);
}

template <typename Str, typename Fn>
void mapChars(Str& s, Fn fn)
{
    for (auto& c : s)
        c = fn(c);
}

char narrowLower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

char narrowUpper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A mapping that leaves the 16-bit range (or lands on a surrogate) would
// corrupt the text; such characters keep their value.
char16_t wideMap(char16_t c, std::wint_t (*fn)(std::wint_t))
{
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    // wint_t is 16 bits wide on Windows: compare in a type that is not.
    const unsigned long r = fn(static_cast<std::wint_t>(c));
    if (r > 0xFFFF || (r >= 0xD800 && r <= 0xDFFF))
        return c;
    return static_cast<char16_t>(r);
}

char16_t wideLower(char16_t c)
{
    return wideMap(c, [](std::wint_t w) { return std::towlower(w); });
}

char16_t wideUpper(char16_t c)
{
    return wideMap(c, [](std::wint_t w) { return std::towupper(w); });
}

} // namespace

void stdstring::replace(std::string& s, const std::string& from, const std::string& to)
{
    replaceAll(s, from, to);
}

void stdstring::replace(std::u16string& s, const std::u16string& from, const std::u16string& to)
{
    replaceAll(s, from, to);
}

std::string& stdstring::trimmed(std::string& s)
{
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && ascii_isspace(s[begin]))
        ++begin;
    while (end > begin && ascii_isspace(s[end - 1]))
        --end;
    if (begin == 0 && end == s.size())
        return s;
    s = s.substr(begin, end - begin);
    return s;
}

std::string stdstring::toLower(const std::string& s)
{
    std::string r(s);
    mapChars(r, narrowLower);
    return r;
}

std::u16string stdstring::toLower(const std::u16string& s)
{
    std::u16string r(s);
    mapChars(r, wideLower);
    return r;
}

void stdstring::toLower(std::string* s)
{
    if (s != nullptr)
        mapChars(*s, narrowLower);
}

void stdstring::toLower(std::u16string* s)
{
    if (s != nullptr)
        mapChars(*s, wideLower);
}

std::string stdstring::toUpper(const std::string& s)
{
    std::string r(s);
    mapChars(r, narrowUpper);
    return r;
}

std::u16string stdstring::toUpper(const std::u16string& s)
{
    std::u16string r(s);
    mapChars(r, wideUpper);
    return r;
}

void stdstring::toUpper(std::string* s)
{
    if (s != nullptr)
        mapChars(*s, narrowUpper);
}

void stdstring::toUpper(std::u16string* s)
{
    if (s != nullptr)
        mapChars(*s, wideUpper);
}

std::string stdstring::FormatString(const char* fmt, ...)
{
    if (fmt == nullptr)
        return std::string();
    char small[512];
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string result;
    if (n >= 1) {
        if (static_cast<std::size_t>(n) < sizeof small) {
            result.assign(small, static_cast<std::size_t>(n));
        } else {
            result.resize(static_cast<std::size_t>(n));
            std::vsnprintf(&result[0], static_cast<std::size_t>(n) + 1, fmt, again);
        }
    }
    va_end(again);
    return result;
}

std::string stdstring::JoinString(const std::vector<std::string>& list, const std::string& sep)
{
    std::string out;
    for (const std::string& item : list) {
        if (!out.empty())
            out += sep;
        out += item;
    }
    return out;
}

int stdstring::SplitString(std::vector<std::string>& list, const std::string& s, char sep, bool keepEmpty)
{
    list.clear();
    if (s.empty())
        return 0;
    const char* p = s.c_str();
    const char* stop = p + std::strlen(p);
    const char* pieceBegin = p;
    for (;;) {
        const char* cut = static_cast<const char*>(std::memchr(pieceBegin, sep, static_cast<std::size_t>(stop - pieceBegin)));
        // memchr may find sep == '\0' at the terminator; the scan ends there.
        if (cut == nullptr || cut >= stop)
            cut = stop;
        if (cut != pieceBegin || keepEmpty)
            list.emplace_back(pieceBegin, cut);
        if (cut == stop)
            break;
        pieceBegin = cut + 1;
    }
    return static_cast<int>(list.size());
}

namespace {

void splitByRegex(std::vector<std::string>& list, const std::string& s, const std::string& pattern, bool keepEmpty)
{
    try {
        const std::regex re(pattern, std::regex::ECMAScript);
        std::size_t last = 0;
        bool matched = false;
        for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it) {
            matched = true;
            const auto pos = static_cast<std::size_t>(it->position(0));
            if (pos > last || keepEmpty)
                list.push_back(s.substr(last, pos - last));
            last = pos + static_cast<std::size_t>(it->length(0));
        }
        if (!matched) {
            list.push_back(s);
        } else if (last < s.size()) {
            list.push_back(s.substr(last));
        }
    } catch (const std::regex_error&) {
        list.clear();
    }
}

// Texts up to this size are matched on the caller's stack.
constexpr std::size_t kSmallRegexText = 256;
// Stack reserved per byte of text; the matcher uses a few hundred bytes per
// character of a match in optimised builds and more in sanitizer builds.
constexpr std::size_t kStackPerByte = 8192;
constexpr std::size_t kStackBase = std::size_t(1) << 20;
constexpr std::size_t kStackCap = sizeof(void*) >= 8 ? std::size_t(1) << 40 : std::size_t(1) << 29;
// What an optimised build really needs per byte (a few hundred); below this a
// smaller reservation is not worth trying.
constexpr std::size_t kStackFloorPerByte = 1024;

// Patterns are ECMAScript, back-references and look-ahead included, which
// takes a backtracking matcher; the linear-time engines (RE2) refuse those
// patterns, so the standard library's matcher stays. It recurses at least once
// per character of a match, so one long match (30 000 spaces against "\s+")
// overflows an ordinary thread stack: long texts are matched on a helper
// thread whose stack grows with the text. False when no such thread could be
// made. A 32-bit process may not find the generous range in its address space
// (a few hundred MiB free in one piece, less as it fragments): smaller ones
// are tried down to what the match really needs, since running the long match
// on the caller's ordinary stack would overflow it.
bool splitByRegexOnLargeStack(std::vector<std::string>& list, const std::string& s, const std::string& pattern,
                              bool keepEmpty)
{
    const auto stackFor = [&s](std::size_t perByte) {
        return s.size() > (kStackCap - kStackBase) / perByte ? kStackCap : kStackBase + perByte * s.size();
    };
    const std::size_t floor = stackFor(kStackFloorPerByte);
    std::exception_ptr error;
    const auto split = [&] {
        try {
            splitByRegex(list, s, pattern, keepEmpty);
        } catch (...) {
            error = std::current_exception();
        }
    };
    bool ran = false;
    for (std::size_t size = stackFor(kStackPerByte); !ran; size /= 2) {
        ran = platform::runOnLargeStack(std::max(size, floor), split);
        if (size <= floor)
            break;
    }
    if (error)
        std::rethrow_exception(error);
    return ran;
}

} // namespace

int stdstring::SplitStringRgx(std::vector<std::string>& list, const std::string& s, const std::string& pattern,
                              bool keepEmpty)
{
    list.clear();
    if (s.empty())
        return 0;
    if (s.size() <= kSmallRegexText || !splitByRegexOnLargeStack(list, s, pattern, keepEmpty)) {
        list.clear();
        splitByRegex(list, s, pattern, keepEmpty);
    }
    return static_cast<int>(list.size());
}

// --- number and truth conversions -------------------------------------------------

int stdstring::stoi(const std::string& s)
{
    return static_cast<int>(parseInteger(s, std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));
}

long stdstring::stol(const std::string& s)
{
    return static_cast<long>(parseInteger(s, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()));
}

std::int64_t stdstring::stoll(const std::string& s)
{
    return parseInteger(s, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

double stdstring::stod(const std::string& s)
{
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n && ascii_isspace(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Take only the decimal form (digits, '.', exponent): no hexadecimal,
    // infinity or NaN spellings, and no locale.
    const std::size_t numberBegin = i;
    std::size_t digits = 0;
    while (i < n && isDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < n && isDigit(s[j])) {
            while (j < n && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    double value = 0.0;
    const char* first = s.data() + numberBegin;
    const auto res = std::from_chars(first, s.data() + i, value, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(value))
        return 0.0;
    // Subnormal results count as underflow, as they do for strtod.
    if (value != 0.0 && std::fabs(value) < DBL_MIN)
        return 0.0;
    return negative ? -value : value;
}

float stdstring::stof(const std::string& s)
{
    const double d = stod(s);
    const double magnitude = std::fabs(d);
    if (magnitude > static_cast<double>(FLT_MAX) || (d != 0.0 && magnitude < static_cast<double>(FLT_MIN)))
        return 0.0f;
    return static_cast<float>(d);
}

bool stdstring::stob(const std::string& s, bool def)
{
    if (s.empty())
        return def;
    const char c = s.front();
    return c == 't' || c == 'T' || (c >= '1' && c <= '9');
}

} // namespace VELLORA
