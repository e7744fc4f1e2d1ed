#include "vlcommon/core/VLDataStream.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/VLDataStreamFile_p.h"

namespace VELLORA {

namespace {

// The stream's byte order is fixed; converting inline keeps a write of one
// number down to a swap and a copy.
inline std::uint8_t toBig(std::uint8_t v)
{
    return v;
}
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline std::uint16_t toBig(std::uint16_t v)
{
    return v;
}
inline std::uint32_t toBig(std::uint32_t v)
{
    return v;
}
inline std::uint64_t toBig(std::uint64_t v)
{
    return v;
}
#else
inline std::uint16_t toBig(std::uint16_t v)
{
    return __builtin_bswap16(v);
}
inline std::uint32_t toBig(std::uint32_t v)
{
    return __builtin_bswap32(v);
}
inline std::uint64_t toBig(std::uint64_t v)
{
    return __builtin_bswap64(v);
}
#endif

} // namespace

VLDataStream::VLDataStream()
    : m_file(nullptr)
    , m_buffer(nullptr)
    , m_status(STATUS_OK)
    , m_pos(0)
    , m_readOnly(true)
{
}

VLDataStream::VLDataStream(VLByteArray& ba)
    : m_file(nullptr)
    , m_buffer(&ba)
    , m_status(STATUS_OK)
    , m_pos(0)
    , m_readOnly(false)
{
}

VLDataStream::VLDataStream(const VLByteArray& ba)
    : m_file(nullptr)
    // Never written through: m_readOnly guards every write.
    , m_buffer(const_cast<VLByteArray*>(&ba))
    , m_status(STATUS_OK)
    , m_pos(0)
    , m_readOnly(true)
{
}

VLDataStream::VLDataStream(VLFile& file)
    : m_file(&file)
    , m_buffer(nullptr)
    , m_status(STATUS_OK)
    , m_pos(0)
    , m_readOnly(false)
{
}

inline char* VLDataStream::arraySpace(std::uint64_t n)
{
    if (!m_buffer || m_readOnly)
        return nullptr;
    const std::uint64_t end = static_cast<std::uint64_t>(m_pos) + n;
    // A byte array cannot grow beyond INT_MAX bytes.
    if (end > static_cast<std::uint64_t>(INT_MAX)) {
        m_status = STATUS_FAIL;
        return nullptr;
    }
    if (static_cast<std::uint64_t>(m_buffer->size()) < end) {
        // Beyond 4 KiB the array's own rounding grows in 4 KiB steps, which
        // makes writing n items cost O(n^2) copying; double instead.
        const std::int64_t capacity = m_buffer->capacity();
        if (static_cast<std::int64_t>(end) > capacity) {
            const std::int64_t doubled = capacity * 2 < INT_MAX ? capacity * 2 : INT_MAX;
            m_buffer->reserve(static_cast<int>(doubled > static_cast<std::int64_t>(end) ? doubled : end));
        }
        m_buffer->resize(static_cast<int>(end));
    }
    char* dst = m_buffer->getData() + m_pos;
    m_pos = static_cast<std::uint32_t>(end);
    return dst;
}

void VLDataStream::writeBytes(const char* p, unsigned n)
{
    if (!p || n == 0)
        return;
    if (m_file) {
        if (!datastreamfile::write(*m_file, p, n))
            m_status = STATUS_FAIL;
        return;
    }
    if (char* dst = arraySpace(n))
        std::memcpy(dst, p, n);
}

inline void VLDataStream::writeSized(const char* p, std::size_t n)
{
    // A length that does not fit the 32-bit prefix would desynchronise every
    // reader: refuse the item whole.
    if (n > UINT32_MAX) {
        m_status = STATUS_FAIL;
        return;
    }
    const std::uint32_t prefix = toBig(static_cast<std::uint32_t>(n));
    if (m_file) {
        writeBytes(reinterpret_cast<const char*>(&prefix), 4);
        writeBytes(p, static_cast<unsigned>(n));
        return;
    }
    // One growth for prefix and bytes together.
    if (char* dst = arraySpace(4 + static_cast<std::uint64_t>(n))) {
        std::memcpy(dst, &prefix, 4);
        if (n)
            std::memcpy(dst + 4, p, n);
    }
}

void VLDataStream::readBytes(char* p, unsigned n)
{
    if (!p || n == 0 || m_status != STATUS_OK)
        return;
    if (m_file) {
        if (!datastreamfile::read(*m_file, p, n))
            m_status = STATUS_FAIL;
        return;
    }
    if (!m_buffer) {
        m_status = STATUS_FAIL;
        return;
    }
    const int size = m_buffer->size();
    if (size < 0 || static_cast<std::uint64_t>(m_pos) + n > static_cast<std::uint64_t>(size)) {
        m_status = STATUS_FAIL;
        return;
    }
    std::memcpy(p, m_buffer->constData() + m_pos, n);
    m_pos += n;
}

std::uint64_t VLDataStream::remaining() const
{
    if (m_file)
        return datastreamfile::remaining(*m_file);
    if (!m_buffer)
        return 0;
    const int size = m_buffer->size();
    return size > 0 && static_cast<std::uint64_t>(size) > m_pos ? static_cast<std::uint64_t>(size) - m_pos : 0;
}

template <typename U> VLDataStream& VLDataStream::writeNumber(U v)
{
    const U big = toBig(v);
    if (m_file) {
        writeBytes(reinterpret_cast<const char*>(&big), sizeof(U));
    } else if (char* dst = arraySpace(sizeof(U))) {
        std::memcpy(dst, &big, sizeof(U));
    }
    return *this;
}

template <typename U> bool VLDataStream::readNumber(U& v)
{
    v = 0;
    if (m_status != STATUS_OK)
        return false;
    char bytes[sizeof(U)];
    readBytes(bytes, sizeof(U));
    if (m_status != STATUS_OK)
        return false;
    U big;
    std::memcpy(&big, bytes, sizeof(U));
    v = toBig(big);
    return true;
}

VLDataStream& VLDataStream::operator<<(char v)
{
    return writeNumber(static_cast<std::uint8_t>(v));
}
VLDataStream& VLDataStream::operator<<(signed char v)
{
    return writeNumber(static_cast<std::uint8_t>(v));
}
VLDataStream& VLDataStream::operator<<(unsigned char v)
{
    return writeNumber(static_cast<std::uint8_t>(v));
}
VLDataStream& VLDataStream::operator<<(bool v)
{
    return writeNumber(static_cast<std::uint8_t>(v ? 1 : 0));
}
VLDataStream& VLDataStream::operator<<(short v)
{
    return writeNumber(static_cast<std::uint16_t>(v));
}
VLDataStream& VLDataStream::operator<<(unsigned short v)
{
    return writeNumber(static_cast<std::uint16_t>(v));
}
VLDataStream& VLDataStream::operator<<(int v)
{
    return writeNumber(static_cast<std::uint32_t>(v));
}
VLDataStream& VLDataStream::operator<<(unsigned int v)
{
    return writeNumber(static_cast<std::uint32_t>(v));
}
VLDataStream& VLDataStream::operator<<(long v)
{
    return writeNumber(static_cast<std::uint64_t>(v));
}
VLDataStream& VLDataStream::operator<<(unsigned long v)
{
    return writeNumber(static_cast<std::uint64_t>(v));
}
VLDataStream& VLDataStream::operator<<(long long v)
{
    return writeNumber(static_cast<std::uint64_t>(v));
}
VLDataStream& VLDataStream::operator<<(unsigned long long v)
{
    return writeNumber(static_cast<std::uint64_t>(v));
}

VLDataStream& VLDataStream::operator<<(float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return writeNumber(bits);
}

VLDataStream& VLDataStream::operator<<(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return writeNumber(bits);
}

VLDataStream& VLDataStream::operator<<(const char* s)
{
    writeSized(s, s ? std::strlen(s) : 0);
    return *this;
}

VLDataStream& VLDataStream::operator<<(const std::string& s)
{
    writeSized(s.data(), s.size());
    return *this;
}

VLDataStream& VLDataStream::operator<<(const VLByteArray& ba)
{
    writeSized(ba.constData(), ba.size() > 0 ? static_cast<std::size_t>(ba.size()) : 0);
    return *this;
}

VLDataStream& VLDataStream::operator>>(char& v)
{
    readBytes(&v, 1);
    return *this;
}

VLDataStream& VLDataStream::operator>>(signed char& v)
{
    char c;
    if (m_status != STATUS_OK)
        return *this;
    readBytes(&c, 1);
    if (m_status == STATUS_OK)
        v = static_cast<signed char>(c);
    return *this;
}

VLDataStream& VLDataStream::operator>>(unsigned char& v)
{
    char c;
    if (m_status != STATUS_OK)
        return *this;
    readBytes(&c, 1);
    if (m_status == STATUS_OK)
        v = static_cast<unsigned char>(c);
    return *this;
}

VLDataStream& VLDataStream::operator>>(bool& v)
{
    std::uint8_t b;
    readNumber(b);
    v = b != 0;
    return *this;
}

template <typename T, typename U> static inline void assignFrom(T& v, U raw)
{
    v = static_cast<T>(raw);
}

VLDataStream& VLDataStream::operator>>(short& v)
{
    std::uint16_t raw;
    readNumber(raw);
    assignFrom(v, raw);
    return *this;
}

VLDataStream& VLDataStream::operator>>(unsigned short& v)
{
    readNumber(v);
    return *this;
}

VLDataStream& VLDataStream::operator>>(int& v)
{
    std::uint32_t raw;
    readNumber(raw);
    assignFrom(v, raw);
    return *this;
}

VLDataStream& VLDataStream::operator>>(unsigned int& v)
{
    std::uint32_t raw;
    readNumber(raw);
    v = raw;
    return *this;
}

VLDataStream& VLDataStream::operator>>(long& v)
{
    std::uint64_t raw;
    readNumber(raw);
    assignFrom(v, raw);
    return *this;
}

VLDataStream& VLDataStream::operator>>(unsigned long& v)
{
    std::uint64_t raw;
    readNumber(raw);
    assignFrom(v, raw);
    return *this;
}

VLDataStream& VLDataStream::operator>>(long long& v)
{
    std::uint64_t raw;
    readNumber(raw);
    assignFrom(v, raw);
    return *this;
}

VLDataStream& VLDataStream::operator>>(unsigned long long& v)
{
    std::uint64_t raw;
    readNumber(raw);
    assignFrom(v, raw);
    return *this;
}

VLDataStream& VLDataStream::operator>>(float& v)
{
    std::uint32_t bits;
    readNumber(bits);
    std::memcpy(&v, &bits, sizeof v);
    return *this;
}

VLDataStream& VLDataStream::operator>>(double& v)
{
    std::uint64_t bits;
    readNumber(bits);
    std::memcpy(&v, &bits, sizeof v);
    return *this;
}

VLDataStream& VLDataStream::operator>>(std::string& s)
{
    s.clear();
    std::uint32_t len;
    if (!readNumber(len) || len == 0)
        return *this;
    // Checked before sizing, so a corrupt prefix never allocates.
    if (len > remaining()) {
        m_status = STATUS_FAIL;
        return *this;
    }
    // A prefix within a large (or sparse) file may still ask for more memory
    // than there is: a failed read, not an exception out of the stream.
    try {
        s.resize(len);
    } catch (const std::bad_alloc&) {
        m_status = STATUS_FAIL;
        return *this;
    }
    readBytes(&s[0], len);
    if (m_status != STATUS_OK)
        s.clear();
    return *this;
}

VLDataStream& VLDataStream::operator>>(VLByteArray& ba)
{
    ba = VLByteArray();
    std::uint32_t len;
    if (!readNumber(len) || len == 0)
        return *this;
    // The stream allows up to INT_MAX, the array holds a little less.
    if (len > remaining() || len > static_cast<std::uint32_t>(VLByteArray::MAX_SIZE)) {
        m_status = STATUS_FAIL;
        return *this;
    }
    try {
        ba.resize(static_cast<int>(len));
    } catch (const std::bad_alloc&) {
        m_status = STATUS_FAIL;
        return *this;
    }
    readBytes(ba.getData(), len);
    if (m_status != STATUS_OK)
        ba = VLByteArray();
    return *this;
}

bool VLDataStream::seek(int offset, SEEK_TYPE type)
{
    if (m_file) {
        if (type != SEEK_FROM_BEGIN && type != SEEK_FROM_CURRENT && type != SEEK_FROM_END)
            return false;
        return datastreamfile::seek(*m_file, static_cast<std::int64_t>(offset), type);
    }
    if (!m_buffer)
        return false;
    const std::int64_t size = m_buffer->size();
    std::int64_t target;
    switch (type) {
    case SEEK_FROM_CURRENT:
        target = static_cast<std::int64_t>(m_pos) + offset;
        break;
    case SEEK_FROM_END:
        target = size + offset;
        break;
    default:
        target = offset;
        break;
    }
    if (target < 0 || target > size)
        return false;
    m_pos = static_cast<std::uint32_t>(target);
    return true;
}

unsigned VLDataStream::pos() const
{
    if (m_file)
        return datastreamfile::pos(*m_file);
    return m_pos;
}

bool VLDataStream::atEnd() const
{
    if (m_file)
        return datastreamfile::atEnd(*m_file);
    if (!m_buffer)
        return true;
    return static_cast<std::int64_t>(m_pos) >= m_buffer->size();
}

} // namespace VELLORA
