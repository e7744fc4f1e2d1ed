// Tagged value and string-keyed map of such values.
//
// A VLVariant holds nothing, a bool, a 64-bit integer, a double, or a shared
// read-only payload: a string, a string list, a byte array, a map, a list of
// variants, or a record of another subsystem under a type code of its own.
// Copies share the payload through an atomic count, and a payload never
// changes after it is built, so copies of one variant may be read, copied and
// destroyed on different threads at once. One VLVariant or VLVariantMap object
// must not be written from two threads at the same time.
//
// Conversions never fail: a value that does not convert gives false, 0, 0.0,
// an empty string or an empty container.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

class VLVariant;
class VLVariantMap;
// Payload of a VAR_LIST variant.
using VLVariantList = std::list<VLVariant>;
// Payload of a VAR_STRINGLIST variant.
using VLStringList = std::list<std::string>;

// Tag of a VLVariant, as type() gives it. Codes below VAR_STRING hold a plain
// value; VAR_STRING and above hold a shared payload.
enum VAR_TYPE : std::int32_t {
    VAR_INVALID = 0,
    VAR_BOOL = 1,
    VAR_INT = 2,
    VAR_INT64 = 3,
    VAR_DOUBLE = 4,
    VAR_STRING = 5,
    VAR_STRINGLIST = 6,
    VAR_BYTEARRAY = 7,
    VAR_MAP = 8,
    VAR_LIST = 9,
    // Records of other subsystems. 10 is the DNS service's lookup result;
    // further codes come from VLVariant::registerCustomType.
    VAR_EXPLAINDAT = 10,
    VAR_FIRST_REGISTERED = 11,
};

// Base of every payload. Built with a count of 1; destroyed through the
// virtual destructor when the last sharing variant lets go.
class VLCOMMON_EXPORT CustomData {
public:
    CustomData() noexcept : refCount(1) {}
    virtual ~CustomData();
    CustomData(const CustomData&) = delete;
    CustomData& operator=(const CustomData&) = delete;

    // Payloads come from a small per-thread cache of blocks before the heap:
    // a variant built from a string or a container allocates one payload.
    static void* operator new(std::size_t size);
    // Takes back a block from operator new, on any thread.
    static void operator delete(void* block, std::size_t size) noexcept;

    // Variants sharing this payload; the one that takes it to 0 destroys it.
    std::atomic<std::int32_t> refCount;
};

// Payload holding one T. dat is fixed at construction: every reader may rely
// on it not changing while it holds a sharing variant.
template <class T>
class CustomDataEx : public CustomData {
public:
    // Holds a copy of v.
    explicit CustomDataEx(const T& v) : dat(v) {}
    // Holds v, moved in.
    explicit CustomDataEx(T&& v) : dat(std::move(v)) {}

    // The value; const, so that sharing variants may read it without a lock.
    const T dat;
};

// The whole state of a variant: the plain value or the payload, and the tag.
struct VLCOMMON_EXPORT DataInfo {
    // The plain value (i, d) or the custom payload (p), as the tag says.
    union Value {
        std::int64_t i; // VAR_BOOL (0 or 1), VAR_INT (sign-extended), VAR_INT64
        double d; // VAR_DOUBLE
        CustomData* p; // VAR_STRING and above; never null, holds one count
    };

    // Read the member that type names; i is 0 when type is VAR_INVALID.
    Value value;
    // What value holds.
    VAR_TYPE type;

    DataInfo() noexcept : value{0}, type(VAR_INVALID) {}
    // A copy sharing src's payload (see copyData).
    DataInfo(const DataInfo& src) noexcept : value{0}, type(VAR_INVALID) { copyData(src); }
    // Same as copyData(src); assigning to itself changes nothing.
    DataInfo& operator=(const DataInfo& src) noexcept
    {
        if (this != &src)
            copyData(src);
        return *this;
    }
    ~DataInfo() { clear(); }

    // Types 5 and above carry a payload.
    bool isCustomType() const noexcept { return type >= VAR_STRING; }

    // Becomes a copy of src: plain values are copied, payloads shared (one
    // atomic increment). The old payload is released after src's is taken,
    // so src may live inside the payload being released.
    void copyData(const DataInfo& src) noexcept
    {
        if (src.isCustomType())
            src.value.p->refCount.fetch_add(1, std::memory_order_relaxed);
        DataInfo old;
        old.value = value;
        old.type = type;
        value = src.value;
        type = src.type;
        // old's destructor releases the previous payload
    }

    // Releases the payload (destroyed with its last holder) and becomes
    // VAR_INVALID with value 0.
    void clear() noexcept
    {
        // A count of 1 is this variant's own: no other holder can copy it
        // meanwhile, so the payload goes without the atomic decrement.
        if (isCustomType()
            && (value.p->refCount.load(std::memory_order_acquire) == 1
                || value.p->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1))
            destroyPayload(value.p);
        value.i = 0;
        type = VAR_INVALID;
    }

private:
    static void destroyPayload(CustomData* p) noexcept;
};

namespace detail {
// Built-in payload type of each code, so that typed access to a payload
// is checked against the tag.
template <class T>
struct BuiltinVarType {
    static constexpr int value = -1;
};
template <>
struct BuiltinVarType<std::string> {
    static constexpr int value = VAR_STRING;
};
template <>
struct BuiltinVarType<VLStringList> {
    static constexpr int value = VAR_STRINGLIST;
};
template <>
struct BuiltinVarType<VLByteArray> {
    static constexpr int value = VAR_BYTEARRAY;
};
template <>
struct BuiltinVarType<VLVariantMap> {
    static constexpr int value = VAR_MAP;
};
template <>
struct BuiltinVarType<VLVariantList> {
    static constexpr int value = VAR_LIST;
};
} // namespace detail

// Tagged value: nothing, a bool, a 64-bit integer, a double, or a shared payload.
class VLCOMMON_EXPORT VLVariant {
public:
    // VAR_INVALID.
    VLVariant() noexcept {}

    // VAR_BOOL, stored as 1 or 0.
    VLVariant(bool b) noexcept { setPlain(VAR_BOOL, b ? 1 : 0); }
    // Sign-extended to 64 bits.
    VLVariant(int v) noexcept { setPlain(VAR_INT, v); }
    // VAR_INT64.
    VLVariant(std::int64_t v) noexcept { setPlain(VAR_INT64, v); }
    // long long where it is not the same type as std::int64_t.
    template <class T,
              typename std::enable_if<std::is_same<T, long long>::value && !std::is_same<T, std::int64_t>::value,
                                      int>::type = 0>
    VLVariant(T v) noexcept
    {
        setPlain(VAR_INT64, static_cast<std::int64_t>(v));
    }
    // Widened to double.
    VLVariant(float v) noexcept : VLVariant(static_cast<double>(v)) {}
    // VAR_DOUBLE.
    VLVariant(double v) noexcept
    {
        m_d.type = VAR_DOUBLE;
        m_d.value.d = v;
    }

    // VAR_STRING with the bytes of p up to its zero byte; a null p gives an
    // empty string.
    VLVariant(const char* p);
    VLVariant(const std::string& s); // VAR_STRING holding a copy of s
    VLVariant(std::string&& s); // VAR_STRING; s is moved in
    VLVariant(const VLStringList& l); // VAR_STRINGLIST holding a copy of l
    VLVariant(VLStringList&& l); // VAR_STRINGLIST; l is moved in
    // Shares the array's data.
    VLVariant(const VLByteArray& a);
    VLVariant(const VLVariantMap& m); // VAR_MAP; the copy's values share their payloads
    VLVariant(VLVariantMap&& m); // VAR_MAP; m is moved in
    VLVariant(const VLVariantList& l); // VAR_LIST; the copy's elements share their payloads
    VLVariant(VLVariantList&& l); // VAR_LIST; l is moved in

    // Shares the payload.
    VLVariant(const VLVariant& other) noexcept : m_d(other.m_d) {}
    // Takes the payload; other becomes invalid.
    VLVariant(VLVariant&& other) noexcept : m_d()
    {
        m_d.value = other.m_d.value;
        m_d.type = other.m_d.type;
        other.m_d.value.i = 0;
        other.m_d.type = VAR_INVALID;
    }

    // Shares other's payload and releases the old one.
    VLVariant& operator=(const VLVariant& other) noexcept
    {
        if (this != &other)
            m_d.copyData(other.m_d);
        return *this;
    }
    // Takes other's payload and releases the old one; other becomes invalid.
    VLVariant& operator=(VLVariant&& other) noexcept
    {
        if (this != &other) {
            DataInfo old;
            old.value = m_d.value;
            old.type = m_d.type;
            m_d.value = other.m_d.value;
            m_d.type = other.m_d.type;
            other.m_d.value.i = 0;
            other.m_d.type = VAR_INVALID;
        }
        return *this;
    }

    ~VLVariant() = default;

    // Exchanges the two values; no payload count changes.
    void swap(VLVariant& other) noexcept
    {
        std::swap(m_d.value, other.m_d.value);
        std::swap(m_d.type, other.m_d.type);
    }

    // Releases the payload; becomes VAR_INVALID.
    void clear() noexcept { m_d.clear(); }

    // False only for VAR_INVALID; an empty string or container is valid.
    bool isValid() const noexcept { return m_d.type != VAR_INVALID; }
    // The tag; VAR_INVALID for a default-built, cleared or moved-from variant.
    VAR_TYPE type() const noexcept { return m_d.type; }
    // The raw tag and value, for code that switches on the tag itself. The
    // reference follows this variant's later changes and dies with it.
    const DataInfo& dataInfo() const noexcept { return m_d; }

    // ---- Conversions; none changes the variant. Strings are read as the
    // leading decimal number (white space skipped, optional sign); a text
    // with no number, or an integer beyond the 64-bit range, gives 0. Doubles
    // are truncated toward zero; the narrower integer results keep the low
    // bits, as noted on each.
    bool toBool() const noexcept;
    int toInt() const noexcept;         // low 32 bits of the 64-bit value
    short toShort() const noexcept;     // low 16 bits of toInt()
    // A double beyond the 64-bit range gives the nearest limit, NaN gives 0.
    std::int64_t toInt64() const noexcept;
    // A string is read as a decimal floating-point number ('.' as the point,
    // exponent allowed) whatever the locale; overflow gives 0.0.
    double toDouble() const noexcept;
    // toDouble() narrowed; beyond float's range gives +/- infinity.
    float toFloat() const noexcept;
    // "true"/"false", a decimal integer, a double with six digits after the
    // point ("0.100000"), the string itself; empty for every other type.
    std::string toString() const;

    // Copies; elements of lists and maps share their payloads. The wrong type
    // gives a null array or an empty container (a string is not converted).
    VLByteArray toByteArray() const;
    VLStringList toStringList() const; // empty unless VAR_STRINGLIST
    VLVariantList toList() const; // empty unless VAR_LIST
    VLVariantMap toMap() const; // empty unless VAR_MAP

    // ---- Records of other subsystems.

    // A code of its own for a record type, the same for the same name for the
    // life of the process; "ExplainDat" is VAR_EXPLAINDAT. Any thread.
    static int registerCustomType(const char* name);

    // A variant of the given type holding a copy of v. type must be a
    // registered code (10 and above) or the built-in code of T; otherwise
    // the result is invalid.
    template <class T>
    static VLVariant fromCustom(int type, T&& v)
    {
        using U = typename std::decay<T>::type;
        VLVariant r;
        if (!typeFits<U>(type))
            return r;
        r.m_d.value.p = new CustomDataEx<U>(std::forward<T>(v));
        r.m_d.type = static_cast<VAR_TYPE>(type);
        return r;
    }

    // The payload's value without a copy, or nullptr when the variant's type
    // is not `type` or its payload does not hold a T. The pointer is valid
    // while this variant (or a copy sharing the payload) keeps it.
    template <class T>
    const T* customData(int type) const noexcept
    {
        if (m_d.type != type || !typeFits<T>(type))
            return nullptr;
        // Registered codes are checked against the payload's real type, so a
        // code reused with another record type reads as absent.
        if (type >= VAR_EXPLAINDAT && typeid(*m_d.value.p) != typeid(CustomDataEx<T>))
            return nullptr;
        return &static_cast<const CustomDataEx<T>*>(m_d.value.p)->dat;
    }

private:
    template <class T>
    static bool typeFits(int type) noexcept
    {
        return type >= VAR_EXPLAINDAT || (type >= VAR_STRING && type == detail::BuiltinVarType<T>::value);
    }

    void setPlain(VAR_TYPE t, std::int64_t v) noexcept
    {
        m_d.type = t;
        m_d.value.i = v;
    }

    DataInfo m_d;
};

// a.swap(b), for std::swap and the algorithms that look it up by argument.
inline void swap(VLVariant& a, VLVariant& b) noexcept { a.swap(b); }

// Ordered map from string (byte-wise order) to variant, with a reading
// operator[] on const maps that never inserts.
class VLCOMMON_EXPORT VLVariantMap : public std::map<std::string, VLVariant> {
public:
    // The std::map underneath; its constructors and inserting operator[] are
    // available as they are.
    using Base = std::map<std::string, VLVariant>;
    using Base::Base;
    using Base::operator[];

    VLVariantMap() = default;
    VLVariantMap(const VLVariantMap&) = default; // values share their payloads
    VLVariantMap(VLVariantMap&&) = default; // takes other's entries
    VLVariantMap& operator=(const VLVariantMap&) = default; // values share their payloads
    VLVariantMap& operator=(VLVariantMap&&) = default; // takes other's entries
    virtual ~VLVariantMap();

    // Copy of the value for key, or an invalid variant; never inserts.
    VLVariant operator[](const std::string& key) const;

    // Copy of the value for key (exact, case-sensitive match), or of def.
    VLVariant value(const std::string& key, const VLVariant& def = VLVariant()) const;
};

} // namespace VELLORA
