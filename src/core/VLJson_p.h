// Not part of the public interface.
//
// What the JSON functions and the parameter unions share: strict parsing of a
// std::string over RapidJSON, and the conversions of one JSON value to text
// and to integers.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "vlcommon/core/VLVariant.h"
#include "vlcommon/core/stdstring.h"

namespace VELLORA {
namespace json_detail {

// Allocator of RapidJSON's work stacks, a type of our own only so that the
// stack's growth check below can be replaced for the stacks we use.
struct StackAllocator : rapidjson::CrtAllocator {
};

} // namespace json_detail
} // namespace VELLORA

namespace rapidjson {
namespace internal {
// The stock check computes stackTop_ + n while the stack is still unallocated
// (stackTop_ null), which is undefined behaviour and trips the sanitizers.
// Comparing the free space gives the same answer without that.
template <>
template <typename T>
RAPIDJSON_FORCEINLINE void Stack<VELLORA::json_detail::StackAllocator>::Reserve(size_t count)
{
    if (RAPIDJSON_UNLIKELY(static_cast<size_t>(stackEnd_ - stackTop_) < sizeof(T) * count))
        Expand<T>(count);
}
} // namespace internal
} // namespace rapidjson

namespace VELLORA {
namespace json_detail {

using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, StackAllocator>;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;
using StringBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, StackAllocator>;
using Writer = rapidjson::Writer<StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, StackAllocator>;

// Iterative parsing keeps the call stack flat whatever the nesting; syntax is
// RapidJSON's strict default. Numbers reach the handlers as text and are
// converted here (dispatchNumber): RapidJSON's own double conversion may miss
// the nearest value by a few units in the last place, and for some inputs
// ("0e40") it relies on undefined behaviour.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// Number of bytes of a leading UTF-8 byte-order mark of json (0 or 3).
inline std::size_t bomLength(const std::string& json)
{
    return json.size() >= 3 && static_cast<unsigned char>(json[0]) == 0xEF &&
                   static_cast<unsigned char>(json[1]) == 0xBB && static_cast<unsigned char>(json[2]) == 0xBF
               ? 3
               : 0;
}

// Whether a decimal number text whose value does not fit a double is too
// large (true) or too small (false): the power of ten of its first significant
// digit plus its exponent.
inline bool beyondDoubleIsLarge(const char* s, std::size_t n)
{
    std::size_t i = (n > 0 && s[0] == '-') ? 1 : 0;
    const std::size_t intStart = i;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i;
    std::size_t k = intStart;
    while (k < i && s[k] == '0')
        ++k;
    long long mag = 0;
    if (k < i) {
        mag = static_cast<long long>(i - k) - 1;
    } else if (i < n && s[i] == '.') {
        ++i;
        long long zeros = 0;
        while (i < n && s[i] == '0') {
            ++zeros;
            ++i;
        }
        mag = -zeros - 1;
    }
    while (i < n && s[i] != 'e' && s[i] != 'E')
        ++i;
    long long exp = 0;
    if (i < n) {
        ++i;
        bool negExp = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) {
            negExp = s[i] == '-';
            ++i;
        }
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
            if (exp < 1000000000LL)
                exp = exp * 10 + (s[i] - '0');
        }
        if (negExp)
            exp = -exp;
    }
    return mag + exp > 0;
}

// Converts the text of a JSON number, already checked by the reader, and hands
// it to h as RapidJSON's reader would: Int or Uint when it fits 32 bits, Int64
// or Uint64 when it fits 64, otherwise Double rounded to nearest. A value too
// large for a double fails; one too small is zero with the number's sign.
template <class H>
bool dispatchNumber(const char* s, std::size_t n, H& h)
{
    const bool neg = n > 0 && s[0] == '-';
    bool integral = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] == '.' || s[i] == 'e' || s[i] == 'E') {
            integral = false;
            break;
        }
    }
    if (integral) {
        std::uint64_t acc = 0;
        bool fits = true;
        for (std::size_t i = neg ? 1 : 0; i < n; ++i) {
            const unsigned digit = static_cast<unsigned>(s[i] - '0');
            if (acc > (UINT64_MAX - digit) / 10) {
                fits = false;
                break;
            }
            acc = acc * 10 + digit;
        }
        if (fits && !neg) {
            if (acc <= UINT32_MAX)
                return h.Uint(static_cast<unsigned>(acc));
            return h.Uint64(acc);
        }
        if (fits && acc <= (std::uint64_t(1) << 63)) {
            const std::int64_t v = static_cast<std::int64_t>(0 - acc);
            if (v >= INT32_MIN)
                return h.Int(static_cast<int>(v));
            return h.Int64(v);
        }
    }
    double d = 0.0;
    const auto r = std::from_chars(s, s + n, d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        if (beyondDoubleIsLarge(s, n))
            return false;
        d = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != s + n) {
        return false;
    }
    return h.Double(d);
}

// Passes every event on to the wrapped handler, with numbers converted by
// dispatchNumber.
template <class H>
class NumberFilter {
public:
    explicit NumberFilter(H& h) : m_h(h) {}
    bool Null() { return m_h.Null(); }
    bool Bool(bool b) { return m_h.Bool(b); }
    bool Int(int i) { return m_h.Int(i); }
    bool Uint(unsigned u) { return m_h.Uint(u); }
    bool Int64(std::int64_t i) { return m_h.Int64(i); }
    bool Uint64(std::uint64_t u) { return m_h.Uint64(u); }
    bool Double(double d) { return m_h.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return dispatchNumber(s, n, m_h); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return m_h.String(s, n, copy); }
    bool StartObject() { return m_h.StartObject(); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_h.Key(s, n, copy); }
    bool EndObject(rapidjson::SizeType n) { return m_h.EndObject(n); }
    bool StartArray() { return m_h.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return m_h.EndArray(n); }

private:
    H& m_h;
};

// Runs RapidJSON's reader over json with handler (which takes numbers by
// RawNumber). The text must be one complete value: a leading UTF-8 byte-order
// mark is skipped, and a zero byte before the end of json ends the text
// early, which counts as failure (the reader would otherwise take it for the
// end and accept "[1]\0garbage").
template <class Handler>
bool parseText(const std::string& json, Handler& handler)
{
    const std::size_t skip = bomLength(json);
    rapidjson::StringStream in(json.c_str() + skip);
    Reader reader;
    if (reader.Parse<kParseFlags>(in, handler).IsError())
        return false;
    return in.Tell() == json.size() - skip;
}

// Parses json into doc; on any failure doc becomes null and false is returned.
inline bool parseDocument(const std::string& json, Document& doc)
{
    bool ok = false;
    auto generate = [&json, &ok](Document& target) {
        NumberFilter<Document> filter(target);
        ok = parseText(json, filter);
        return ok;
    };
    doc.Populate(generate);
    if (!ok)
        doc.SetNull();
    return ok;
}

// A parsed value as JsonToVariant converts it (also its depth limit).
VLVariant variantOf(const rapidjson::Value& v);

// An int as its decimal text, a string as its bytes, anything else empty.
inline std::string textOf(const rapidjson::Value& v)
{
    if (v.IsString())
        return std::string(v.GetString(), v.GetStringLength());
    if (v.IsInt())
        return std::to_string(v.GetInt());
    return std::string();
}

// The leading decimal number of s (white space, optional sign, digits), held
// at the limits of [lo, hi] when it does not fit, as the C library's atoi
// family does on this library's original platform; 0 without a number.
inline std::int64_t leadingNumber(const char* s, std::size_t n, std::int64_t lo, std::int64_t hi)
{
    std::size_t i = 0;
    while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    const std::uint64_t limit = neg ? static_cast<std::uint64_t>(-(lo + 1)) + 1 : static_cast<std::uint64_t>(hi);
    std::uint64_t acc = 0;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        if (acc > (limit - digit) / 10)
            return neg ? lo : hi;
        acc = acc * 10 + digit;
    }
    return neg ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
}

// Any integer's 64 bits (a large integer wraps), a string's leading number,
// anything else 0.
inline std::int64_t int64Of(const rapidjson::Value& v)
{
    if (v.IsInt64())
        return v.GetInt64();
    if (v.IsUint64())
        return static_cast<std::int64_t>(v.GetUint64());
    if (v.IsString())
        return leadingNumber(v.GetString(), v.GetStringLength(), INT64_MIN, INT64_MAX);
    return 0;
}

// Any integer's low 32 bits, a string's leading number, anything else 0.
inline int intOf(const rapidjson::Value& v)
{
    if (v.IsInt64() || v.IsUint64())
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(int64Of(v))));
    if (v.IsString())
        return static_cast<int>(leadingNumber(v.GetString(), v.GetStringLength(), INT32_MIN, INT32_MAX));
    return 0;
}

// Stores every member of obj into out (later members overwrite earlier ones).
inline void membersInto(const rapidjson::Value& obj, std::map<std::string, std::string>& out)
{
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it)
        out[std::string(it->name.GetString(), it->name.GetStringLength())] = textOf(it->value);
}

inline void membersInto(const rapidjson::Value& obj, std::map<int, std::string>& out)
{
    for (auto it = obj.MemberBegin(); it != obj.MemberEnd(); ++it)
        out[stdstring::stoi(std::string(it->name.GetString(), it->name.GetStringLength()))] = textOf(it->value);
}

} // namespace json_detail
} // namespace VELLORA
