// Parameter unions on arbitrary text. The input is "<key>\n<json>": every
// getter reads the key from a ReadParamsUnion over the JSON, and what the
// getters return, written through a WriteParamsUnion, reads back the same.
// The key is also read as a JSON pointer, and escaped into the pointer of
// its root member, which must agree with the getters.
#include <vlcommon/core/ReadParamsUnion.h>
#include <vlcommon/core/WriteParamsUnion.h>

#include "FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace VELLORA;

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = input.find('\n');
    // Keys are C strings: a zero byte ends them.
    const std::string key = nl == std::string::npos ? std::string() : input.substr(0, nl).c_str();
    const std::string json = nl == std::string::npos ? input : input.substr(nl + 1);

    const ReadParamsUnion r(json);
    const char* k = key.c_str();
    const int i = r.getIntValue(k);
    const std::int64_t i64 = r.getInt64Value(k);
    const bool b = r.getBoolValue(k);
    const std::string s = r.getStringValue(k);
    const VLByteArray bytes = r.getByteArrayValue(k);
    const std::list<int> ints = r.getIntListValue(k);
    const std::list<std::string> strs = r.getStringListValue(k);
    const std::map<int, std::string> imap = r.getIntMapValue(k);
    const std::map<std::string, std::string> smap = r.getStringMapValue(k);
    const std::list<std::string> root = r.toStringListValue();

    // The key as a pointer of any shape, then as the pointer of its member.
    const VLVariant any = r.valueAt(k);
    check(r.isValid() || !r.has(k));
    std::string pointer = "/";
    for (char c : key)
        pointer += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    // (Below a root array the pointer names an element, which the getters do not read.)
    const VLVariant member = r.valueAt(pointer.c_str());
    if (r.isValid()) {
        check(!member.isValid() || r.has(k));
        if (member.type() == VAR_STRING)
            check(member.toString() == s);
        if (member.type() == VAR_BOOL)
            check(member.toBool() == b);
        if (member.type() == VAR_LIST)
            check(member.toList().size() == strs.size());
    }
    if (any.isValid() && !key.empty() && key[0] != '/')
        check(false); // a non-empty pointer must start with '/'
    const VLVariant whole = r.valueAt("");
    check(!r.isValid() || !whole.isValid() || whole.type() == VAR_MAP);

    // One kind of member at most: an array, an object or a scalar.
    check(static_cast<std::size_t>(bytes.size()) == ints.size() && ints.size() == strs.size());
    check(ints.empty() || (smap.empty() && imap.empty()));
    check(imap.size() <= smap.size());
    check(!b || (s.empty() && i == 0 && i64 == 0));

    // The root list goes under the input's key unless that is one of the
    // names above, which it would replace.
    const bool taken = key == "i" || key == "i64" || key == "b" || key == "s" || key == "bytes" || key == "ints" ||
                       key == "strs" || key == "smap";
    const char* rootName = taken ? "root" : k;

    WriteParamsUnion w;
    w.addParam("i", i);
    w.addParam("i64", i64);
    w.addParam("b", b);
    w.addParam("s", s);
    w.addParam("bytes", reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    w.addParam("ints", ints);
    w.addParam("strs", strs);
    w.addParam("smap", smap);
    w.addParam(rootName, root);

    const ReadParamsUnion back(w.toSvrJson());
    check(back.getIntValue("i") == i);
    check(back.getInt64Value("i64") == i64);
    check(back.getBoolValue("b") == b);
    check(back.getStringValue("s") == s);
    const VLByteArray bytesBack = back.getByteArrayValue("bytes");
    check(bytesBack.size() == bytes.size() &&
          std::memcmp(bytesBack.constData(), bytes.constData(), static_cast<std::size_t>(bytes.size())) == 0);
    check(back.getIntListValue("ints") == ints);
    check(back.getStringListValue("strs") == strs);
    check(back.getStringMapValue("smap") == smap);
    check(back.getStringListValue(rootName) == root);
    return 0;
}
