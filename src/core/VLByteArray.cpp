#include "vlcommon/core/VLByteArray.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The shared null array's count is negative, so release() never hands it to
// destroy(); where destroy() gets inlined (no symbol interposition on
// Windows) GCC cannot see that through the atomic count and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

#if defined(__clang__)
#define VL_CONSTANT_INIT __attribute__((require_constant_initialization))
#else
#define VL_CONSTANT_INIT
#endif

namespace VELLORA {

// Both are constant-initialised (no constructor runs), so arrays built by
// other static initialisers of the library find them ready whatever the
// link order.
VL_CONSTANT_INIT char VLByteArray::s_nulPtrDat[8] = {0, 0, 0, 0, 0, 0, 0, 0};
VL_CONSTANT_INIT VLByteArray::DATA_SPACE VLByteArray::s_nul(0, 0, VLByteArray::s_nulPtrDat, true, -1);

namespace {

// The owned buffer lives right behind the header: one allocation per array.
constexpr std::size_t kHeader = sizeof(VLByteArray::DATA_SPACE);

constexpr std::int64_t kMaxCapacity = VLByteArray::MAX_SIZE;

int checkedSize(std::int64_t n)
{
    if (n > kMaxCapacity)
        throw std::bad_alloc();
    return static_cast<int>(n);
}

int cStrLen(const char* p)
{
    return checkedSize(static_cast<std::int64_t>(std::strlen(p)));
}

} // namespace

// ---- private machinery

VLByteArray::DATA_SPACE* VLByteArray::allocate_data(int size, int capacity)
{
    std::int64_t cap = capacity;
    if (size > capacity) {
        const std::int64_t s = size;
        if (s <= 4083) {
            // 2^k - 13 with 2^k the smallest power of two above size + 13: the
            // header plus buffer then fill a power-of-two block.
            std::int64_t p = 16;
            while (p <= s + 13)
                p <<= 1;
            cap = p - 13;
        } else {
            cap = ((s + 13) & ~std::int64_t(4095)) + 4083;
        }
        // Near the int limit the rounding may overshoot what an int can
        // describe; the request itself still fits, so grant exactly that.
        if (cap > kMaxCapacity)
            cap = s;
    }
    checkedSize(cap);
    void* mem = std::malloc(kHeader + static_cast<std::size_t>(cap) + 1);
    if (!mem)
        throw std::bad_alloc();
    char* buf = static_cast<char*>(mem) + kHeader;
    auto* d = new (mem) DATA_SPACE(static_cast<int>(cap), size, buf, true, 1);
    buf[size] = 0;
    buf[cap] = 0;
    return d;
}

void VLByteArray::destroy(DATA_SPACE* d) noexcept
{
    // A wrapped raw buffer belongs to the caller; only the header is ours.
    d->~DATA_SPACE();
    std::free(d);
}

void VLByteArray::initData(const char* src, int len, int size, int capacity)
{
    (void)src; // the current data is the source by construction
    DATA_SPACE* nd = allocate_data(size, capacity);
    int n = len < size ? len : size;
    if (m_d->size < n)
        n = m_d->size;
    if (n > 0)
        std::memcpy(nd->data, m_d->data, static_cast<std::size_t>(n));
    nd->data[n < 0 ? 0 : n] = 0;
    DATA_SPACE* old = m_d;
    m_d = nd;
    release(old);
}

void VLByteArray::appendData(const char* p, int len)
{
    if (!p || len < 1)
        return;
    const int oldSize = m_d->size;
    const int newSize = checkedSize(static_cast<std::int64_t>(oldSize) + len);
    if (isExclusive() && newSize <= m_d->capacity) {
        // p may point into our own bytes; memmove keeps that safe.
        std::memmove(m_d->data + oldSize, p, static_cast<std::size_t>(len));
    } else {
        // p may point into the buffer that initData is about to release:
        // keep it alive until the bytes are copied.
        DATA_SPACE* keep = m_d;
        retain(keep);
        initData(m_d->data, oldSize, oldSize, newSize);
        std::memcpy(m_d->data + oldSize, p, static_cast<std::size_t>(len));
        release(keep);
    }
    m_d->size = newSize;
    m_d->data[newSize] = 0;
}

bool VLByteArray::ascii_isspace(char c) noexcept
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool VLByteArray::IscontainsChar(const char* s, char c) noexcept
{
    if (!s || c == 0)
        return false;
    return std::strchr(s, c) != nullptr;
}

// ---- construction

VLByteArray::VLByteArray(int size, char ch) : m_d(nullSpace())
{
    if (size > 0) {
        m_d = allocate_data(size, size);
        std::memset(m_d->data, ch, static_cast<std::size_t>(size));
    }
}

VLByteArray::VLByteArray(const char* p, int len) : m_d(nullSpace())
{
    if (!p)
        return;
    if (len < 0)
        len = cStrLen(p);
    if (len > 0) {
        m_d = allocate_data(len, len);
        std::memcpy(m_d->data, p, static_cast<std::size_t>(len));
    }
}

VLByteArray::VLByteArray(const std::string& s) : m_d(nullSpace())
{
    const int len = checkedSize(static_cast<std::int64_t>(s.size()));
    if (len > 0) {
        m_d = allocate_data(len, len);
        std::memcpy(m_d->data, s.data(), static_cast<std::size_t>(len));
    }
}

VLByteArray& VLByteArray::operator=(const char* p)
{
    VLByteArray tmp(p, p ? -1 : 0);
    swap(tmp);
    return *this;
}

VLByteArray VLByteArray::fromRawData(const char* p, int len)
{
    if (!p || len < 1)
        return VLByteArray();
    void* mem = std::malloc(sizeof(DATA_SPACE));
    if (!mem)
        throw std::bad_alloc();
    return VLByteArray(new (mem) DATA_SPACE(len, len, const_cast<char*>(p), false, 1));
}

// ---- queries

int VLByteArray::indexOf(char c, int from) const noexcept
{
    const int size = m_d->size;
    if (from < 0) {
        from += size;
        if (from < 0)
            from = 0;
    }
    if (from >= size)
        return -1;
    const void* hit = std::memchr(m_d->data + from, static_cast<unsigned char>(c), static_cast<std::size_t>(size - from));
    return hit ? static_cast<int>(static_cast<const char*>(hit) - m_d->data) : -1;
}

bool VLByteArray::operator==(const VLByteArray& other) const noexcept
{
    if (m_d == other.m_d)
        return true;
    const int n = m_d->size;
    if (n != other.m_d->size)
        return false;
    return n < 1 || std::memcmp(m_d->data, other.m_d->data, static_cast<std::size_t>(n)) == 0;
}

bool VLByteArray::operator<(const VLByteArray& other) const noexcept
{
    const int a = m_d->size < 0 ? 0 : m_d->size;
    const int b = other.m_d->size < 0 ? 0 : other.m_d->size;
    const int n = a < b ? a : b;
    if (n > 0) {
        // memcmp compares as unsigned char, which is the order we want.
        const int r = std::memcmp(m_d->data, other.m_d->data, static_cast<std::size_t>(n));
        if (r != 0)
            return r < 0;
    }
    return a < b;
}

// ---- writing

char* VLByteArray::getData()
{
    if (!isExclusive())
        initData(m_d->data, m_d->size, m_d->size, m_d->capacity);
    return m_d->data;
}

void VLByteArray::appendSlow(const char* p, int len)
{
    if (p && len < 0)
        len = cStrLen(p);
    appendData(p, len);
}

void VLByteArray::append(const VLByteArray& other)
{
    if (isEmpty()) {
        *this = other;
        return;
    }
    appendData(other.m_d->data, other.m_d->size);
}

VLByteArray& VLByteArray::operator+=(const std::string& s)
{
    appendData(s.data(), checkedSize(static_cast<std::int64_t>(s.size())));
    return *this;
}

VLByteArray VLByteArray::operator+(const VLByteArray& other) const
{
    VLByteArray r(*this);
    r += other;
    return r;
}

void VLByteArray::resize(int n)
{
    if (n < 1) {
        clear();
        return;
    }
    if (n == m_d->size)
        return;
    if (isExclusive() && n <= m_d->capacity) {
        m_d->size = n;
        m_d->data[n] = 0;
        return;
    }
    initData(m_d->data, m_d->size, n, m_d->capacity);
}

void VLByteArray::reserve(int n)
{
    if (n > m_d->capacity)
        initData(m_d->data, m_d->size, m_d->size, n);
}

void VLByteArray::remove(int pos, int len)
{
    const int size = m_d->size;
    if (pos < 0 || len < 1 || pos >= size)
        return;
    if (len >= size - pos) {
        resize(pos);
        return;
    }
    char* d = getData();
    std::memmove(d + pos, d + pos + len, static_cast<std::size_t>(size - pos - len));
    resize(size - len);
}

// ---- derived arrays

VLByteArray VLByteArray::left(int n) const
{
    if (n >= m_d->size)
        return *this;
    return n > 0 ? VLByteArray(m_d->data, n) : VLByteArray();
}

VLByteArray VLByteArray::right(int n) const
{
    if (n >= m_d->size)
        return *this;
    return n > 0 ? VLByteArray(m_d->data + (m_d->size - n), n) : VLByteArray();
}

VLByteArray VLByteArray::mid(int pos, int len) const
{
    const int size = m_d->size;
    if (pos < 0) {
        if (len > 0)
            len += pos;
        pos = 0;
    }
    if (len < 0)
        len = size - pos;
    if (pos >= size || len <= 0)
        return VLByteArray();
    if (pos == 0 && len == size)
        return *this;
    if (len > size - pos)
        len = size - pos;
    return VLByteArray(m_d->data + pos, len);
}

VLByteArray VLByteArray::trimmed() const
{
    if (isNull())
        return *this;
    const char* d = m_d->data;
    int start = 0;
    int end = m_d->size;
    while (start < end && ascii_isspace(d[start]))
        ++start;
    while (end > start && ascii_isspace(d[end - 1]))
        --end;
    return mid(start, end - start);
}

VLByteArray VLByteArray::toPercentEncoding() const
{
    static const char kHex[] = "0123456789ABCDEF";
    // One flag per byte value: kept as it is or encoded.
    struct Table {
        bool keep[256];
        constexpr Table() : keep()
        {
            for (int c = 'a'; c <= 'z'; ++c)
                keep[c] = true;
            for (int c = 'A'; c <= 'Z'; ++c)
                keep[c] = true;
            for (int c = '0'; c <= '9'; ++c)
                keep[c] = true;
            keep[static_cast<unsigned char>('-')] = true;
            keep[static_cast<unsigned char>('.')] = true;
            keep[static_cast<unsigned char>('_')] = true;
            keep[static_cast<unsigned char>('~')] = true;
            keep[static_cast<unsigned char>('/')] = true;
        }
    };
    static constexpr Table table{};

    const int size = m_d->size;
    if (size < 1)
        return VLByteArray();
    const unsigned char* src = reinterpret_cast<const unsigned char*>(m_d->data);
    int i = 0;
    while (i < size && table.keep[src[i]])
        ++i;
    if (i == size)
        return *this;

    VLByteArray out;
    out.resize(checkedSize(static_cast<std::int64_t>(size) * 3));
    char* dst = out.m_d->data;
    std::memcpy(dst, src, static_cast<std::size_t>(i));
    char* w = dst + i;
    for (; i < size; ++i) {
        const unsigned char b = src[i];
        if (table.keep[b]) {
            *w++ = static_cast<char>(b);
        } else {
            w[0] = '%';
            w[1] = kHex[b >> 4];
            w[2] = kHex[b & 15];
            w += 3;
        }
    }
    out.resize(static_cast<int>(w - dst));
    return out;
}

VLByteArrayList VLByteArray::split(char sep) const
{
    VLByteArrayList list;
    const int size = m_d->size;
    if (size < 1)
        return list;
    const char* d = m_d->data;
    int start = 0;
    for (;;) {
        const void* hit = std::memchr(d + start, static_cast<unsigned char>(sep), static_cast<std::size_t>(size - start));
        if (!hit)
            break;
        const int end = static_cast<int>(static_cast<const char*>(hit) - d);
        list.push_back(end > start ? VLByteArray(d + start, end - start) : VLByteArray());
        start = end + 1;
        if (start >= size)
            break;
    }
    if (start < size)
        list.push_back(right(size - start));
    return list;
}

// ---- list

VLByteArray VLByteArrayList::joinBytes(const char* sep, int sepLen) const
{
    if (empty())
        return VLByteArray();
    if (size() == 1)
        return front();
    std::int64_t total = static_cast<std::int64_t>(sepLen) * static_cast<std::int64_t>(size() - 1);
    for (const VLByteArray& a : *this)
        total += a.size();
    if (total < 1)
        return VLByteArray();
    VLByteArray out;
    out.m_d = VLByteArray::allocate_data(checkedSize(total), static_cast<int>(total));
    char* w = out.m_d->data;
    bool first = true;
    for (const VLByteArray& a : *this) {
        if (!first && sepLen > 0) {
            std::memcpy(w, sep, static_cast<std::size_t>(sepLen));
            w += sepLen;
        }
        first = false;
        if (a.size() > 0) {
            std::memcpy(w, a.constData(), static_cast<std::size_t>(a.size()));
            w += a.size();
        }
    }
    return out;
}

VLByteArray VLByteArrayList::join(const VLByteArray& sep) const
{
    return joinBytes(sep.constData(), sep.size());
}

VLByteArray VLByteArrayList::join(char sep) const
{
    return joinBytes(&sep, 1);
}

VLByteArray VLByteArrayList::join() const
{
    return joinBytes(nullptr, 0);
}

} // namespace VELLORA
