#include "vlcommon/storage/VLCryptFileDevice.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/core/VLDataStream.h"
#include "vlcommon/crypto/VLMD5.h"
#include "vlcommon/frame/VLlogger.h"

using VELLORA::VLByteArray;
using VELLORA::VLDataStream;
using VELLORA::VLFile;

namespace {

constexpr std::uint32_t kMagic = 0x564C4545u;
constexpr std::uint32_t kHeaderSize = 36;
constexpr std::int32_t kVersion = 1;
constexpr int kKeyLen = 16;

constexpr unsigned char kBuiltinKey[kKeyLen]
    = { 0x5a, 0x0c, 0xe7, 0x91, 0x3b, 0x46, 0xd8, 0x22, 0xf1, 0x6e, 0x09, 0xb4, 0x7d, 0xc3, 0x58, 0xa0 };

std::mutex g_defaultKeyMutex;
unsigned char g_defaultKey[kKeyLen]
    = { 0x5a, 0x0c, 0xe7, 0x91, 0x3b, 0x46, 0xd8, 0x22, 0xf1, 0x6e, 0x09, 0xb4, 0x7d, 0xc3, 0x58, 0xa0 };

// key[i] = text byte i mod its length; false (nothing written) for empty text.
bool expandKey(const std::string& text, unsigned char key[kKeyLen])
{
    if (text.empty())
        return false;
    for (int i = 0; i < kKeyLen; ++i)
        key[i] = static_cast<unsigned char>(text[static_cast<std::size_t>(i) % text.size()]);
    return true;
}

VLByteArray keyDigest(const unsigned char key[kKeyLen])
{
    VLMD5 md5(key, kKeyLen);
    unsigned char digest[16];
    md5.get_digest(digest);
    return VLByteArray(reinterpret_cast<const char*>(digest), 16);
}

// Writes are scrambled in chunks of this size (the file device's buffer
// size, so each chunk goes to the file in one call) in a per-thread buffer.
constexpr int kChunk = 64 * 1024;

} // namespace

void VLCryptFileDevice::SetDefaultKey(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_defaultKeyMutex);
    if (!expandKey(key, g_defaultKey))
        std::memcpy(g_defaultKey, kBuiltinKey, kKeyLen);
}

std::string VLCryptFileDevice::GetDefaultKey()
{
    std::lock_guard<std::mutex> lock(g_defaultKeyMutex);
    return std::string(reinterpret_cast<const char*>(g_defaultKey), kKeyLen);
}

VLCryptFileDevice::VLCryptFileDevice()
    : VLCryptFileDevice(std::string())
{
}

VLCryptFileDevice::VLCryptFileDevice(const std::string& key)
    : m_magic(kMagic)
    , m_headerSize(kHeaderSize)
    , m_version(kVersion)
    , m_encryptType(1)
    , m_dataOffset(0)
    , m_append(false)
{
    {
        std::lock_guard<std::mutex> lock(g_defaultKeyMutex);
        std::memcpy(m_key, g_defaultKey, kKeyLen);
    }
    setKey(key);
}

VLCryptFileDevice::~VLCryptFileDevice()
{
    Close();
}

void VLCryptFileDevice::setKey(const std::string& key)
{
    expandKey(key, m_key);
}

bool VLCryptFileDevice::Open(const std::string& path, int mode)
{
    if (!VLFile::Open(path, mode))
        return false;
    m_append = (mode & OPEN_APPEND) != 0;
    if (VLFile::GetSize() == 0) {
        // A device that cannot even write its header would report negative
        // sizes and positions; refuse it instead.
        if (!witeHeader()) {
            VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLCryptFile", "cannot write the header of %s", path.c_str());
            Close();
            return false;
        }
        return true;
    }
    if (!tryParseHeader()) {
        Close();
        return false;
    }
    return true;
}

bool VLCryptFileDevice::witeHeader()
{
    if (!VLFile::Seek(0, SEEK_FROM_BEGIN))
        return false;
    VLByteArray header;
    VLDataStream out(header);
    out << m_magic << m_headerSize << m_version << m_encryptType << keyDigest(m_key);
    if (VLFile::WriteData(header.constData(), static_cast<int>(m_headerSize)) != static_cast<int>(m_headerSize))
        return false;
    m_dataOffset = static_cast<std::int32_t>(m_headerSize);
    return true;
}

bool VLCryptFileDevice::tryParseHeader()
{
    char head[kHeaderSize];
    if (VLFile::ReadData(head, 8) < 8)
        return false;
    std::uint32_t magic = 0;
    std::uint32_t headerSize = 0;
    {
        const VLByteArray bytes(head, 8);
        VLDataStream in(bytes);
        in >> magic >> headerSize;
    }
    if (magic != kMagic)
        return false;
    // The content starts behind the header, so a header longer than the file
    // or shorter than its own fields cannot be genuine. Nor can one of 2 GiB or
    // more (a sparse file): the content offset is 32-bit signed, and a
    // negative one would let seeks and writes land on the header.
    if (headerSize < kHeaderSize || headerSize > static_cast<std::uint32_t>(INT32_MAX) ||
        static_cast<std::int64_t>(headerSize) > VLFile::GetSize())
        return false;
    // Every field this version knows lies in the first 36 bytes; a longer
    // header only adds fields to skip.
    if (!VLFile::Seek(0, SEEK_FROM_BEGIN) || VLFile::ReadData(head, kHeaderSize) < static_cast<int>(kHeaderSize))
        return false;
    const VLByteArray bytes(head, kHeaderSize);
    VLDataStream in(bytes);
    in.seek(8, VLDataStream::SEEK_FROM_BEGIN);
    std::int32_t version = 0;
    std::int32_t type = 0;
    VLByteArray digest;
    in >> version;
    if (version < 1)
        return false;
    in >> type >> digest;
    if (in.status() != VLDataStream::STATUS_OK || digest != keyDigest(m_key))
        return false;
    if (!VLFile::Seek(headerSize, SEEK_FROM_BEGIN))
        return false;
    m_encryptType = type;
    m_dataOffset = static_cast<std::int32_t>(headerSize);
    return true;
}

std::int64_t VLCryptFileDevice::GetPos()
{
    if (!isOpen())
        return 0;
    const std::int64_t pos = VLFile::GetPos();
    return m_encryptType > 0 ? pos - m_dataOffset : pos;
}

std::int64_t VLCryptFileDevice::GetSize()
{
    if (!isOpen())
        return 0;
    const std::int64_t size = VLFile::GetSize();
    if (m_encryptType <= 0)
        return size;
    return size > m_dataOffset ? size - m_dataOffset : 0;
}

bool VLCryptFileDevice::Seek(std::int64_t offset, SEEK_TYPE from)
{
    if (m_encryptType <= 0)
        return VLFile::Seek(offset, from);
    if (!isOpen())
        return false;
    std::int64_t base;
    switch (from) {
    case SEEK_FROM_BEGIN:
        base = m_dataOffset;
        break;
    case SEEK_FROM_CURRENT:
        base = VLFile::GetPos();
        break;
    case SEEK_FROM_END:
        base = VLFile::GetSize();
        break;
    default:
        return false;
    }
    // The header is not part of the logical file: no seek may land in it.
    std::int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < m_dataOffset)
        return false;
    return VLFile::Seek(target, SEEK_FROM_BEGIN);
}

int VLCryptFileDevice::ReadData(char* buf, int len)
{
    if (len < 1)
        return 0;
    if (m_encryptType > 0)
        return readBlock(buf, len);
    return VLFile::ReadData(buf, len);
}

int VLCryptFileDevice::readBlock(char* buf, int len)
{
    if (len < 1 || !buf)
        return 0;
    const std::int64_t pos = GetPos();
    const int n = VLFile::ReadData(buf, len);
    if (n < 1)
        return 0;
    encrypt(buf, n, buf, n, pos);
    return n;
}

int VLCryptFileDevice::WriteData(const char* buf, int len, std::int64_t pos)
{
    if (!Seek(pos, SEEK_FROM_BEGIN))
        return -1;
    return WriteData(buf, len);
}

int VLCryptFileDevice::WriteData(const char* buf, int len)
{
    if (m_encryptType <= 0)
        return VLFile::WriteData(buf, len);
    if (len < 1)
        return len;
    if (!buf || !isOpen())
        return -1;
    // In append mode the bytes land at the end whatever the position says,
    // and the key must follow where they land.
    const std::int64_t pos = m_append ? GetSize() : GetPos();
    // Not a thread_local buffer: mingw's emulated TLS frees a thread_local
    // object's storage before its destructor runs.
    std::vector<char> scratch(static_cast<std::size_t>(len < kChunk ? len : kChunk));
    char* scrambled = scratch.data();
    for (int done = 0; done < len;) {
        const int n = len - done < kChunk ? len - done : kChunk;
        encrypt(buf + done, n, scrambled, n, pos + done);
        if (VLFile::WriteData(scrambled, n) != n)
            return -1;
        done += n;
    }
    return len;
}

int VLCryptFileDevice::encrypt(const char* src, int srcLen, char* dst, int /*dstLen*/, std::int64_t pos) const
{
    if (srcLen < 1)
        return 0;
    const int start = static_cast<int>(((pos % kKeyLen) + kKeyLen) % kKeyLen);
    // The key rotated to the first byte's position and repeated over 64
    // bytes, so whole blocks XOR as plain vectors (src and dst may be the
    // same buffer: each block is loaded before it is stored).
    unsigned char block[64];
    for (int j = 0; j < 64; ++j)
        block[j] = m_key[(start + j) % kKeyLen];
    int i = 0;
    for (; i + 64 <= srcLen; i += 64) {
        unsigned char tmp[64];
        std::memcpy(tmp, src + i, 64);
        for (int j = 0; j < 64; ++j)
            tmp[j] ^= block[j];
        std::memcpy(dst + i, tmp, 64);
    }
    for (; i < srcLen; ++i)
        dst[i] = static_cast<char>(src[i] ^ static_cast<char>(block[i % 64]));
    return srcLen;
}
