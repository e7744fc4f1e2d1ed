// Shared byte buffer with copy-on-write, and a list of such buffers.
//
// A VLByteArray is one pointer to a reference-counted data space. Copies share
// the data space; the first write through a handle that does not hold it alone
// gives that handle a private copy. Request and response bodies, file contents
// and stream buffers all travel in it.
//
// Threads: the use count is atomic, so handles sharing one data space may be
// copied, read and destroyed on different threads at once. One handle object
// must not be used from two threads at the same time.
//
// Errors: nothing is reported. Out-of-range positions and lengths are clamped
// or give a null array. Heap exhaustion, and sizes that would not fit in an
// int, raise std::bad_alloc.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <list>
#include <string>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

class VLByteArrayList;

// Byte buffer shared between copies until one of them writes (copy-on-write).
class VLCOMMON_EXPORT VLByteArray {
public:
    // The shared part. `data` of an owned space points at capacity + 1 bytes
    // stored right behind this header; a space made by fromRawData points at
    // the caller's bytes. `ref` is -1 for the static null space, which is
    // never counted, so copying a null array touches no shared cache line.
    struct DATA_SPACE {
        int capacity; // bytes that fit, not counting the terminating zero
        int size; // bytes in use, 0 <= size <= capacity
        char* data; // never null; see above
        bool owned; // false when wrapping raw data: the bytes are the caller's
        std::atomic<int> ref; // handles sharing the space; -1 for the null space

        // Sets every field as given; r is the starting count (1, or -1 for the null space).
        constexpr DATA_SPACE(int cap, int sz, char* d, bool own, int r)
            : capacity(cap), size(sz), data(d), owned(own), ref(r)
        {
        }
    };

    // The largest size and capacity an array can have: its buffer and header
    // must fit the int-sized bookkeeping. Anything larger raises std::bad_alloc.
    static constexpr int MAX_SIZE = INT_MAX - 64;

    // Null array: size 0, capacity 0, constData() points at a zero byte.
    VLByteArray() noexcept : m_d(nullSpace()) {}

    // Shares the other's data space.
    VLByteArray(const VLByteArray& other) noexcept : m_d(other.m_d) { retain(m_d); }

    // Takes the other's data space; the other becomes null.
    VLByteArray(VLByteArray&& other) noexcept : m_d(other.m_d) { other.m_d = nullSpace(); }

    // size > 0: a new buffer of capacity exactly size, every byte ch.
    // Otherwise a null array.
    VLByteArray(int size, char ch);

    // p null or len 0: null. len < 0: the length of p up to its first zero
    // byte. Otherwise a new buffer of capacity exactly len holding a copy.
    VLByteArray(const char* p, int len);

    // The string's bytes, as VLByteArray(s.data(), s.size()).
    VLByteArray(const std::string& s);

    ~VLByteArray() { release(m_d); }

    // Shares the other's data space.
    VLByteArray& operator=(const VLByteArray& other) noexcept
    {
        DATA_SPACE* old = m_d;
        retain(other.m_d);
        m_d = other.m_d;
        release(old);
        return *this;
    }

    // Takes the other's data space and releases the old one; the other becomes
    // null. Assigning to itself changes nothing.
    VLByteArray& operator=(VLByteArray&& other) noexcept
    {
        if (this != &other) {
            DATA_SPACE* old = m_d;
            m_d = other.m_d;
            other.m_d = nullSpace();
            release(old);
        }
        return *this;
    }

    // p null or empty: null. Otherwise a new buffer of exactly strlen(p) bytes.
    VLByteArray& operator=(const char* p);

    // Wraps p without copying: capacity = size = len, nothing is released
    // later. p must outlive every handle that shares the result; the first
    // write copies the bytes into an owned buffer. p null or len < 1: null.
    static VLByteArray fromRawData(const char* p, int len);

    // Exchanges the data spaces; no count changes.
    void swap(VLByteArray& other) noexcept
    {
        DATA_SPACE* t = m_d;
        m_d = other.m_d;
        other.m_d = t;
    }

    // Becomes null.
    void clear() noexcept
    {
        DATA_SPACE* old = m_d;
        m_d = nullSpace();
        release(old);
    }

    // ---- Queries: read only, never copy.
    int size() const noexcept { return m_d->size; }
    // Same as size().
    int length() const noexcept { return m_d->size; }
    // Bytes the current buffer holds, not counting the terminating zero; 0 for
    // a null array. A shared buffer is still copied on the first write.
    int capacity() const noexcept { return m_d->capacity; }
    // True for a null array and for any array of size 0.
    bool isEmpty() const noexcept { return m_d->size < 1; }

    // Never null. Valid until the next writing operation on this handle or
    // until the data space is released. Zero-terminated unless the array
    // wraps raw data.
    const char* constData() const noexcept { return m_d->data; }

    // Unchecked: the caller keeps 0 <= i < size().
    char operator[](int i) const noexcept { return m_d->data[i]; }

    // Index of the first byte equal to c at or after from, or -1. A negative
    // from counts from the end (clamped to 0); from >= size() gives -1.
    int indexOf(char c, int from = 0) const noexcept;

    // Equal when sizes and bytes are equal; a null array equals any empty one.
    bool operator==(const VLByteArray& other) const noexcept;
    // !operator==, so a null array is not different from an empty one.
    bool operator!=(const VLByteArray& other) const noexcept { return !(*this == other); }
    // Byte-wise over unsigned values; a prefix orders first.
    bool operator<(const VLByteArray& other) const noexcept;

    // ---- Writing operations: each first makes this handle the only owner of
    // an owned buffer, copying when needed.

    // Writable pointer; copies first when shared (same size and capacity).
    // On a null array this makes an empty, non-null data space.
    char* getData();

    // Writes byte i; unchecked, no growth: the caller keeps 0 <= i < size().
    void set(int i, char c) { getData()[i] = c; }

    // len < 0: up to the first zero byte of p. Grows the capacity to exactly
    // the new size when it has to reallocate; reserve() first when appending
    // many small pieces. p may point into this array.
    void append(const char* p, int len = -1)
    {
        // In place when it fits: the common case inside a reservation. The
        // new bytes land past the old end, so p pointing into our own bytes
        // cannot overlap them.
        if (p && len > 0 && len <= m_d->capacity - m_d->size && isExclusive()) {
            std::memcpy(m_d->data + m_d->size, p, static_cast<std::size_t>(len));
            m_d->size += len;
            m_d->data[m_d->size] = 0;
            return;
        }
        appendSlow(p, len);
    }
    // One byte; reallocates like append(p, len) when it does not fit.
    void append(char c)
    {
        if (m_d->size < m_d->capacity && isExclusive()) {
            m_d->data[m_d->size++] = c;
            m_d->data[m_d->size] = 0;
            return;
        }
        appendData(&c, 1);
    }
    // When this array is empty it simply shares other's data space.
    void append(const VLByteArray& other);

    // append(other).
    VLByteArray& operator+=(const VLByteArray& other)
    {
        append(other);
        return *this;
    }
    // append(p): the bytes up to p's zero byte; a null p appends nothing.
    VLByteArray& operator+=(const char* p)
    {
        append(p, -1);
        return *this;
    }
    VLByteArray& operator+=(const std::string& s); // all of s's bytes, zero bytes included
    VLByteArray operator+(const VLByteArray& other) const; // a new array; this one is unchanged

    // n < 1: becomes null. Grows with the rounding rule of the allocator
    // (amortised); bytes added by growing are not cleared.
    void resize(int n);

    // n > capacity(): a new buffer of capacity exactly n holding the same bytes.
    void reserve(int n);

    // Removes len bytes at pos; out-of-range arguments are clamped or ignored.
    void remove(int pos, int len);

    // ---- New arrays; this one is unchanged. Whole-array results share.
    VLByteArray left(int n) const;
    // The last n bytes; n >= size() shares the whole array, n < 1 gives null.
    VLByteArray right(int n) const;
    // len < 0: to the end. A negative pos shortens len by as much.
    VLByteArray mid(int pos, int len = -1) const;
    // Without leading and trailing ASCII white space (9-13 and 32).
    VLByteArray trimmed() const;
    // Every byte but A-Z a-z 0-9 - . _ ~ / becomes %XX (upper-case hex).
    VLByteArray toPercentEncoding() const;
    // Pieces between separators; leading and doubled separators give empty
    // (null) pieces, a trailing separator gives none.
    VLByteArrayList split(char sep) const;

private:
    static constexpr DATA_SPACE* nullSpace() noexcept { return &s_nul; }

    static void retain(DATA_SPACE* d) noexcept
    {
        if (d->ref.load(std::memory_order_relaxed) >= 0)
            d->ref.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(DATA_SPACE* d) noexcept
    {
        if (d->ref.load(std::memory_order_relaxed) >= 0 && d->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(d);
    }
    static void destroy(DATA_SPACE* d) noexcept;

    bool isExclusive() const noexcept
    {
        return m_d->owned && m_d->ref.load(std::memory_order_acquire) == 1;
    }
    bool isNull() const noexcept { return m_d == &s_nul; }

    explicit VLByteArray(DATA_SPACE* d) noexcept : m_d(d) {}

    static DATA_SPACE* allocate_data(int size, int capacity);
    void initData(const char* src, int len, int size, int capacity);
    void appendData(const char* p, int len);
    void appendSlow(const char* p, int len);
    static bool ascii_isspace(char c) noexcept;
    static bool IscontainsChar(const char* s, char c) noexcept;

    friend class VLByteArrayList;

    // Constant-initialised: ready before any dynamic initialiser runs.
    static char s_nulPtrDat[8];
    static DATA_SPACE s_nul;

    DATA_SPACE* m_d;
};

// a.swap(b), for std::swap and the algorithms that look it up by argument.
inline void swap(VLByteArray& a, VLByteArray& b) noexcept { a.swap(b); }

// A standard list of byte arrays plus join operations.
class VLCOMMON_EXPORT VLByteArrayList : public std::list<VLByteArray> {
public:
    using std::list<VLByteArray>::list;

    // Empty list: null. One element: shares it. Otherwise the elements with
    // sep between neighbours (empty elements keep their place).
    VLByteArray join(const VLByteArray& sep) const;
    VLByteArray join(char sep) const; // as join(VLByteArray) with the one byte sep
    VLByteArray join() const; // as join(VLByteArray) with no separator

private:
    VLByteArray joinBytes(const char* sep, int sepLen) const;
};

} // namespace VELLORA
