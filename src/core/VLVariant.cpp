#include "vlcommon/core/VLVariant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace VELLORA {

namespace {

bool isCSpace(char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// Leading decimal integer: white space, an optional sign, digits. No number,
// or one outside the 64-bit range, gives 0. Independent of the locale.
std::int64_t parseInt64(const std::string& s) noexcept
{
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end && isCSpace(*p))
        ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    const std::uint64_t limit = neg ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    std::uint64_t acc = 0;
    bool any = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (acc > (limit - digit) / 10)
            return 0;
        acc = acc * 10 + digit;
        any = true;
    }
    if (!any)
        return 0;
    return neg ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
}

// Leading decimal floating-point number with '.' as the point and an optional
// exponent; white space and a sign may precede it. No number, overflow or
// underflow gives 0.0. Independent of the locale.
double parseDouble(const std::string& s) noexcept
{
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end && isCSpace(*p))
        ++p;
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    // from_chars takes its own '-', and "inf" and "nan", which are no
    // decimal numbers.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.'))
        return 0.0;
    double v = 0.0;
    const auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec != std::errc())
        return 0.0;
    return neg ? -v : v;
}

// Truncation toward zero that stays defined for every double: NaN gives 0,
// values beyond the 64-bit range give the nearest limit.
std::int64_t truncToInt64(double d) noexcept
{
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    if (d < -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

template <class T>
const T& payload(const DataInfo& d) noexcept
{
    return static_cast<const CustomDataEx<T>*>(d.value.p)->dat;
}

template <class T>
CustomData* makePayload(T&& v)
{
    return new CustomDataEx<typename std::decay<T>::type>(std::forward<T>(v));
}

// Per-thread cache of payload blocks in two sizes (a string or list payload,
// a map payload). A block released on another thread joins that thread's
// cache. Off under the sanitizers, which should see every free, and with
// mingw, whose emulated TLS frees a thread's thread_local storage before the
// destructors of its thread_local objects run (the cache's reaper among them).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__MINGW32__)
#define VL_PAYLOAD_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VL_PAYLOAD_CACHE 0
#endif
#endif
#ifndef VL_PAYLOAD_CACHE
#define VL_PAYLOAD_CACHE 1
#endif

#if VL_PAYLOAD_CACHE
constexpr std::size_t kBlockSizes[2] = {48, 80};
constexpr std::size_t kCachedBlocks = 1024; // per size and thread

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so it stays readable to the end of the thread; the reaper
// below empties it when the thread's destructors run, and from then on the
// thread allocates without it.
struct PayloadCache {
    FreeBlock* head[2];
    std::size_t count[2];
    bool reaperSet; // the reaper is constructed
    bool closed;    // the reaper has run
};

thread_local PayloadCache t_payloadCache{};

struct PayloadCacheReaper {
    ~PayloadCacheReaper()
    {
        PayloadCache& cache = t_payloadCache;
        cache.closed = true;
        for (int c = 0; c < 2; ++c) {
            for (FreeBlock* b = cache.head[c]; b;) {
                FreeBlock* next = b->next;
                ::operator delete(b);
                b = next;
            }
            cache.head[c] = nullptr;
            cache.count[c] = 0;
        }
    }
};

int sizeClass(std::size_t size) noexcept
{
    return size <= kBlockSizes[0] ? 0 : size <= kBlockSizes[1] ? 1 : -1;
}
#endif

} // namespace

void* CustomData::operator new(std::size_t size)
{
#if VL_PAYLOAD_CACHE
    const int c = sizeClass(size);
    if (c < 0)
        return ::operator new(size);
    PayloadCache& cache = t_payloadCache;
    if (FreeBlock* b = cache.head[c]) {
        cache.head[c] = b->next;
        --cache.count[c];
        return b;
    }
    return ::operator new(kBlockSizes[c]);
#else
    return ::operator new(size);
#endif
}

void CustomData::operator delete(void* block, std::size_t size) noexcept
{
#if VL_PAYLOAD_CACHE
    const int c = sizeClass(size);
    if (c >= 0) {
        PayloadCache& cache = t_payloadCache;
        if (!cache.reaperSet && !cache.closed) {
            static thread_local PayloadCacheReaper reaper;
            (void)reaper;
            cache.reaperSet = true;
        }
        if (!cache.closed && cache.count[c] < kCachedBlocks) {
            cache.head[c] = new (block) FreeBlock{cache.head[c]};
            ++cache.count[c];
            return;
        }
    }
#else
    (void)size;
#endif
    ::operator delete(block);
}

CustomData::~CustomData() = default;

void DataInfo::destroyPayload(CustomData* p) noexcept
{
    // A list or map payload destroys its elements, whose payloads destroy
    // theirs: one set of stack frames per nesting level, so a deep value (a
    // parsed document, say) would overflow the stack. Up to kDirectDepth
    // levels are destroyed in place; deeper payloads are queued, and the call
    // at that depth destroys them one at a time. Ordinary values never need
    // the queue, whose growth would cost allocations of its own.
    // initial-exec: read without a call into the dynamic loader, this runs
    // for every payload released.
    constexpr int kDirectDepth = 16;
    struct Teardown {
        int depth;
        std::vector<CustomData*>* pending;
    };
#if defined(__GNUC__)
    static thread_local Teardown t __attribute__((tls_model("initial-exec"))) = {0, nullptr};
#else
    static thread_local Teardown t = {0, nullptr};
#endif
    if (t.pending) {
        try {
            t.pending->push_back(p);
            return;
        } catch (const std::bad_alloc&) {
            delete p; // no room to queue it: destroy it here, recursively
            return;
        }
    }
    if (t.depth < kDirectDepth) {
        ++t.depth;
        delete p;
        --t.depth;
        return;
    }
    std::vector<CustomData*> queue;
    t.pending = &queue;
    delete p;
    while (!queue.empty()) {
        CustomData* next = queue.back();
        queue.pop_back();
        delete next;
    }
    t.pending = nullptr;
}

// ---- construction

VLVariant::VLVariant(const char* p)
{
    m_d.value.p = makePayload(p ? std::string(p) : std::string());
    m_d.type = VAR_STRING;
}

VLVariant::VLVariant(const std::string& s)
{
    m_d.value.p = makePayload(s);
    m_d.type = VAR_STRING;
}

VLVariant::VLVariant(std::string&& s)
{
    m_d.value.p = makePayload(std::move(s));
    m_d.type = VAR_STRING;
}

VLVariant::VLVariant(const VLStringList& l)
{
    m_d.value.p = makePayload(l);
    m_d.type = VAR_STRINGLIST;
}

VLVariant::VLVariant(VLStringList&& l)
{
    m_d.value.p = makePayload(std::move(l));
    m_d.type = VAR_STRINGLIST;
}

VLVariant::VLVariant(const VLByteArray& a)
{
    m_d.value.p = makePayload(a);
    m_d.type = VAR_BYTEARRAY;
}

VLVariant::VLVariant(const VLVariantMap& m)
{
    m_d.value.p = makePayload(m);
    m_d.type = VAR_MAP;
}

VLVariant::VLVariant(VLVariantMap&& m)
{
    m_d.value.p = makePayload(std::move(m));
    m_d.type = VAR_MAP;
}

VLVariant::VLVariant(const VLVariantList& l)
{
    m_d.value.p = makePayload(l);
    m_d.type = VAR_LIST;
}

VLVariant::VLVariant(VLVariantList&& l)
{
    m_d.value.p = makePayload(std::move(l));
    m_d.type = VAR_LIST;
}

// ---- conversions

bool VLVariant::toBool() const noexcept
{
    return toInt64() != 0;
}

int VLVariant::toInt() const noexcept
{
    return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(toInt64())));
}

short VLVariant::toShort() const noexcept
{
    return static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(toInt())));
}

std::int64_t VLVariant::toInt64() const noexcept
{
    switch (m_d.type) {
    case VAR_BOOL:
    case VAR_INT:
    case VAR_INT64:
        return m_d.value.i;
    case VAR_DOUBLE:
        return truncToInt64(m_d.value.d);
    case VAR_STRING:
        return parseInt64(payload<std::string>(m_d));
    default:
        return 0;
    }
}

double VLVariant::toDouble() const noexcept
{
    switch (m_d.type) {
    case VAR_BOOL:
    case VAR_INT:
    case VAR_INT64:
        return static_cast<double>(m_d.value.i);
    case VAR_DOUBLE:
        return m_d.value.d;
    case VAR_STRING:
        return parseDouble(payload<std::string>(m_d));
    default:
        return 0.0;
    }
}

float VLVariant::toFloat() const noexcept
{
    const double d = toDouble();
    // Narrowing a double beyond float's range is undefined; give the
    // infinity that IEEE rounding would.
    if (d > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

std::string VLVariant::toString() const
{
    switch (m_d.type) {
    case VAR_BOOL:
        return m_d.value.i ? "true" : "false";
    case VAR_INT:
    case VAR_INT64: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, m_d.value.i);
        return std::string(buf, r.ptr);
    }
    case VAR_DOUBLE: {
        // printf's "%f" in the C locale: six digits after '.', whatever the
        // process locale says. DBL_MAX needs 309 digits before the point.
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, m_d.value.d, std::chars_format::fixed, 6);
        if (r.ec != std::errc())
            return std::string();
        return std::string(buf, r.ptr);
    }
    case VAR_STRING:
        return payload<std::string>(m_d);
    default:
        return std::string();
    }
}

VLByteArray VLVariant::toByteArray() const
{
    return m_d.type == VAR_BYTEARRAY ? payload<VLByteArray>(m_d) : VLByteArray();
}

VLStringList VLVariant::toStringList() const
{
    return m_d.type == VAR_STRINGLIST ? payload<VLStringList>(m_d) : VLStringList();
}

VLVariantList VLVariant::toList() const
{
    return m_d.type == VAR_LIST ? payload<VLVariantList>(m_d) : VLVariantList();
}

VLVariantMap VLVariant::toMap() const
{
    return m_d.type == VAR_MAP ? payload<VLVariantMap>(m_d) : VLVariantMap();
}

// ---- type codes of other subsystems

int VLVariant::registerCustomType(const char* name)
{
    static std::mutex mutex;
    static std::map<std::string, int> codes{{"ExplainDat", VAR_EXPLAINDAT}};
    static int next = VAR_FIRST_REGISTERED;
    const std::string key = name ? name : "";
    std::lock_guard<std::mutex> lock(mutex);
    auto it = codes.find(key);
    if (it != codes.end())
        return it->second;
    const int code = next++;
    codes.emplace(key, code);
    return code;
}

// ---- map

VLVariantMap::~VLVariantMap() = default;

VLVariant VLVariantMap::operator[](const std::string& key) const
{
    return value(key);
}

VLVariant VLVariantMap::value(const std::string& key, const VLVariant& def) const
{
    const auto it = lower_bound(key);
    if (it != end() && !(key < it->first))
        return it->second;
    return def;
}

} // namespace VELLORA
