// Not part of the public interface.
//
// What the JSON functions and the parameter unions share: strict parsing of a
// std::string over RapidJSON, and the conversions of one JSON value to text
// and to integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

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
// RapidJSON's strict default.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag;

// Number of bytes of a leading UTF-8 byte-order mark of json (0 or 3).
inline std::size_t bomLength(const std::string& json)
{
    return json.size() >= 3 && static_cast<unsigned char>(json[0]) == 0xEF &&
                   static_cast<unsigned char>(json[1]) == 0xBB && static_cast<unsigned char>(json[2]) == 0xBF
               ? 3
               : 0;
}

// Read-only stream over zero-terminated text. Unlike RapidJSON's own string
// stream it is never copied into the parser, so its position is current
// while a handler runs (the variant reader finds a number's text this way).
class TextStream {
public:
    typedef char Ch;
    explicit TextStream(const char* s) : m_src(s), m_head(s) {}
    char Peek() const { return *m_src; }
    char Take() { return *m_src++; }
    std::size_t Tell() const { return static_cast<std::size_t>(m_src - m_head); }
    const char* position() const { return m_src; }
    const char* begin() const { return m_head; }

    // Writing is for in-place parsing, which is never used.
    char* PutBegin() { return nullptr; }
    void Put(char) {}
    void Flush() {}
    std::size_t PutEnd(char*) { return 0; }

private:
    const char* m_src;
    const char* m_head;
};

// Runs RapidJSON's reader over in with handler. The text must be one complete
// value: a zero byte before the end of json ends the text early, which counts
// as failure (the reader would otherwise take it for the end and accept
// "[1]\0garbage").
template <class Handler>
bool parseText(const std::string& json, TextStream& in, Handler& handler)
{
    Reader reader;
    if (reader.Parse<kParseFlags>(in, handler).IsError())
        return false;
    return in.position() == json.c_str() + json.size();
}

// Parses json into doc; on any failure doc becomes null and false is returned.
inline bool parseDocument(const std::string& json, Document& doc)
{
    const std::size_t skip = bomLength(json);
    rapidjson::StringStream in(json.c_str() + skip);
    doc.ParseStream<kParseFlags>(in);
    if (doc.HasParseError() || in.Tell() != json.size() - skip) {
        doc.SetNull();
        return false;
    }
    return true;
}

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
