// Building a JSON request body, member by member.
//
// The union starts as an empty object; every addParam appends one member,
// and toSvrJson writes the members in the order they were added (a name added
// twice is written twice). Names and values are copied at the call, so the
// caller's strings may change or go away right after it.
//
// Threads: one object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <type_traits>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

class WriteParamsUnionPrivate;

// Builds a JSON request body, one member per addParam.
class VLCOMMON_EXPORT WriteParamsUnion {
public:
    WriteParamsUnion();
    ~WriteParamsUnion();
    WriteParamsUnion(const WriteParamsUnion&) = delete;
    WriteParamsUnion& operator=(const WriteParamsUnion&) = delete;

    // name: a zero-terminated string; a null name is written as "".

    // Integers, sign- or zero-extended as their type says.
    void addParam(const char* name, short value);
    void addParam(const char* name, int value); // -2147483648 to 2147483647
    void addParam(const char* name, std::int64_t value); // the full signed 64-bit range
    void addParam(const char* name, unsigned short value); // 0 to 65535
    void addParam(const char* name, unsigned int value); // 0 to 4294967295
    // long long where it is not the same type as std::int64_t.
    template <class T,
              typename std::enable_if<std::is_same<T, long long>::value && !std::is_same<T, std::int64_t>::value,
                                      int>::type = 0>
    void addParam(const char* name, T value)
    {
        addParam(name, static_cast<std::int64_t>(value));
    }
    void addParam(const char* name, bool value); // JSON true or false
    // A string; a null value is written as "".
    void addParam(const char* name, const char* value);
    void addParam(const char* name, const std::string& value); // all its bytes; a zero byte as `\u0000`
    // Arrays of integers and of strings, in list order.
    void addParam(const char* name, const std::list<int>& values);
    void addParam(const char* name, const std::list<std::string>& values); // an array of strings
    // An object of string members in key order.
    void addParam(const char* name, const std::map<std::string, std::string>& values);
    // An array of len integers 0 to 255, one per byte. Nothing at all is added
    // (not even the name) when data is null or len < 1.
    void addParam(const char* name, const unsigned char* data, int len);

    // The compact JSON text of the object; may be called any number of times.
    std::string toSvrJson() const;

private:
    WriteParamsUnionPrivate* d;
};

} // namespace VELLORA
