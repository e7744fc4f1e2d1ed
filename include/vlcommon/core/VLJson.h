// JSON text to and from the library's own types: flat string maps and
// variants.
//
// Parsing is strict standard JSON (no comments, no trailing commas, exactly
// one root value); a UTF-8 byte-order mark at the start is skipped. Text that
// does not parse is reported by the return value, never by an exception.
// Output is compact: no spaces or line breaks.
//
// Numbers keep their kind: an integer without fraction or exponent that fits
// 64 signed bits is an integer, one above that range but within 64 unsigned
// bits is a "large integer", anything else is a double.
//
// Threads: every function is reentrant and keeps no shared state.
#pragma once

#include <map>
#include <string>

#include "vlcommon/core/VLVariant.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Deepest nesting of arrays and objects that JsonToVariant accepts. Deeper
// text is refused, so that a hostile document cannot build a value whose
// destruction exhausts the stack.
constexpr int kJsonMaxVariantDepth = 1000;

// Reads the members of a JSON object into out. Entries already in out stay;
// a member overwrites an entry with the same key, so a repeated name ends with
// its last value. Key: the leading decimal number of the member name
// (stdstring::stoi; 0 when there is none or it is out of range). Value: an
// int as its decimal text, a string as its characters, every other kind as
// an empty string. Returns false, leaving out unchanged, when json is empty,
// does not parse, or its root is not an object.
VLCOMMON_EXPORT bool JsonToMap(const std::string& json, std::map<int, std::string>& out);
// As above with the member name itself as the key.
VLCOMMON_EXPORT bool JsonToMap(const std::string& json, std::map<std::string, std::string>& out);

// Writes in as one JSON object, a member per entry in ascending key order
// (the key's decimal text as the name), every value a string. An empty map
// gives "{}". Always true.
VLCOMMON_EXPORT bool MapToJson(const std::map<int, std::string>& in, std::string& out);
// As above with the keys as names, in byte-wise ascending order.
VLCOMMON_EXPORT bool MapToJson(const std::map<std::string, std::string>& in, std::string& out);

// The variant of a JSON text: true/false are VAR_BOOL, every integer that fits
// 64 signed bits VAR_INT64 (never VAR_INT), a double VAR_DOUBLE, a string
// VAR_STRING, an array VAR_LIST, an object VAR_MAP (a repeated name keeps its
// last value). null and large integers give invalid variants. An invalid
// variant when json is empty, does not parse, or nests deeper than
// kJsonMaxVariantDepth.
VLCOMMON_EXPORT VLVariant JsonToVariant(const std::string& json);

// The JSON text of v: VAR_INVALID is null, VAR_BOOL true/false, VAR_INT and
// VAR_INT64 integers, VAR_DOUBLE a number (null when not finite, as JSON has
// no such number), VAR_STRING a string, VAR_MAP an object in key order,
// VAR_LIST an array. String lists, byte arrays and records of other
// subsystems are null. Any nesting depth.
VLCOMMON_EXPORT std::string VariantToJson(const VLVariant& v);

} // namespace VELLORA
