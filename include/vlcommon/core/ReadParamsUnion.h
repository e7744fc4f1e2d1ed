// Typed reading of a JSON response body, member by member.
//
// The text is parsed once, at construction; every getter then looks up a
// member of the root object by name and converts it. Getters report nothing:
// a missing member, a value of the wrong kind, a root that is not an object
// and a text that did not parse all give the getter's default (0, false, an
// empty string, list or map, a null byte array).
//
// Conversions shared by the getters:
// - text: an int (fits 32 signed bits) gives its decimal text, a string its
//   characters, every other kind an empty string;
// - integer: an integer of any size gives its low 32 bits (64 for
//   getInt64Value), a string the leading decimal number of its text
//   (saturated at the type's limits; no number gives 0), every other kind 0.
//
// Where a default is not good enough, isValid tells a text that did not parse
// (or is no object), has an absent member, and valueAt reads any nested value
// by JSON pointer:
//
//   ReadParamsUnion rsp(body);
//   if (!rsp.isValid()) ...;
//   int api = rsp.valueAt("/Data/apiVersion").toInt();
//
// Threads: a ReadParamsUnion is immutable after construction; its getters
// may be called from several threads at once.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/core/VLVariant.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

class ReadParamsUnionPrivate;

// A JSON text parsed once, whose root members are read by name with typed getters.
class VLCOMMON_EXPORT ReadParamsUnion {
public:
    // Parses json (strict JSON, a leading UTF-8 byte-order mark skipped).
    explicit ReadParamsUnion(const std::string& json);
    ~ReadParamsUnion();
    ReadParamsUnion(const ReadParamsUnion&) = delete;
    ReadParamsUnion& operator=(const ReadParamsUnion&) = delete;

    // key: the member name as a zero-terminated string; the first member with
    // exactly these bytes is read. A null key reads as an absent member.

    int getIntValue(const char* key) const; // the integer conversion, 32 bits
    std::int64_t getInt64Value(const char* key) const; // the integer conversion, 64 bits
    // True only for the JSON value true; strings and numbers never count.
    bool getBoolValue(const char* key) const;
    std::string getStringValue(const char* key) const; // the text conversion
    // For an array: one byte per element, the element's integer conversion
    // cut to its low 8 bits. Any other kind: a null array.
    VLByteArray getByteArrayValue(const char* key) const;
    // For an array: the integer conversion of each element. Otherwise empty.
    std::list<int> getIntListValue(const char* key) const;
    // For an array: the text conversion of each element. Otherwise empty.
    std::list<std::string> getStringListValue(const char* key) const;
    // For an object: as JsonToMap. Otherwise empty.
    std::map<int, std::string> getIntMapValue(const char* key) const;
    // For an object: each member name to the text conversion of its value, a
    // repeated name keeping its last value. Otherwise empty.
    std::map<std::string, std::string> getStringMapValue(const char* key) const;

    // The root itself read as getStringListValue reads a member.
    std::list<std::string> toStringListValue() const;

    // True when the text parsed and its root is an object.
    bool isValid() const;
    // True when the root object has a member named key, whatever its value
    // (null too). False for a null key and when isValid() is false.
    bool has(const char* key) const;
    // The value at jsonPointer (RFC 6901: "" is the root, "/Data/apiVersion"
    // a nested member, "/list/0" an array element; "~1" stands for '/' and
    // "~0" for '~' in a name), converted as JsonToVariant converts it. An
    // object member is the first one with that exact name; an array index is
    // "0" or a decimal number without a leading zero. An invalid variant when
    // nothing is there (also for "-", a malformed pointer, a null pointer, a
    // text that did not parse) and for a JSON null.
    VLVariant valueAt(const char* jsonPointer) const;

private:
    ReadParamsUnionPrivate* d;
};

} // namespace VELLORA
