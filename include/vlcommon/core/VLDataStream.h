// A typed reader and writer in one fixed big-endian binary format, over a
// VLByteArray held by the caller or an open VLFile (any device, so an
// encrypted file works too).
//
// Layout: no tags, no padding. Integers big-endian in their own width (bool
// and chars one byte), float and double as their IEEE bit patterns, strings
// and byte arrays as a 32-bit big-endian length followed by the bytes.
// Writing the int 1, the string "ab" and true gives 00 00 00 01 00 00 00 02 61 62 01.
//
// The status is sticky: after a failed read every further read gives its
// failure value (0, false, empty, null; single chars stay unchanged) until
// resetStatus(). Writes ignore the status. The stream owns neither the array
// nor the file; both must outlive it. One thread uses a stream at a time.
#pragma once

#include <cstdint>
#include <string>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

class VLFile;

// Typed big-endian reader and writer over a byte array or a file device.
class VLCOMMON_EXPORT VLDataStream {
public:
    // STATUS_FAIL after a failed read, a failed file write, or a write the
    // format or the array cannot hold (a length beyond 32 bits, an array beyond
    // INT_MAX bytes); it stays until resetStatus().
    enum STATUS { STATUS_OK = 0, STATUS_FAIL = 1 };
    // The same numbers as VLFile::SEEK_TYPE.
    enum SEEK_TYPE { SEEK_FROM_BEGIN = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

    // Reads and writes ba from position 0; writes grow it.
    explicit VLDataStream(VLByteArray& ba);
    // Reads ba; writes are silently dropped (the status stays).
    explicit VLDataStream(const VLByteArray& ba);
    // Reads and writes the device at its own position.
    explicit VLDataStream(VLFile& file);
    // A second cursor over the same array or file, starting at this one's
    // position with its status. A file's position is the device's, so it is shared.
    VLDataStream(const VLDataStream&) = default;
    // Becomes such a second cursor over other's array or file.
    VLDataStream& operator=(const VLDataStream&) = default;
    ~VLDataStream() = default;

    VLDataStream& operator<<(char v); // 1 byte
    VLDataStream& operator<<(signed char v); // 1 byte
    VLDataStream& operator<<(unsigned char v); // 1 byte
    VLDataStream& operator<<(bool v); // 1 byte, 1 or 0
    VLDataStream& operator<<(short v); // 16 bits
    VLDataStream& operator<<(unsigned short v); // 16 bits
    VLDataStream& operator<<(int v); // 32 bits
    VLDataStream& operator<<(unsigned int v); // 32 bits
    VLDataStream& operator<<(float v); // 32-bit IEEE pattern
    VLDataStream& operator<<(long v); // 64 bits
    VLDataStream& operator<<(unsigned long v); // 64 bits
    VLDataStream& operator<<(long long v); // 64 bits
    VLDataStream& operator<<(unsigned long long v); // 64 bits
    VLDataStream& operator<<(double v); // 64-bit IEEE pattern
    // Length up to the first zero byte, then those bytes; null writes length 0.
    VLDataStream& operator<<(const char* s);
    VLDataStream& operator<<(const std::string& s); // length, then every byte (zero bytes too)
    VLDataStream& operator<<(const VLByteArray& ba); // length, then the bytes; null writes length 0

    VLDataStream& operator>>(char& v); // 1 byte; v unchanged on failure
    VLDataStream& operator>>(signed char& v); // 1 byte; v unchanged on failure
    VLDataStream& operator>>(unsigned char& v); // 1 byte; v unchanged on failure
    VLDataStream& operator>>(bool& v); // any non-zero byte is true
    VLDataStream& operator>>(short& v); // 16 bits; 0 on failure
    VLDataStream& operator>>(unsigned short& v); // 16 bits; 0 on failure
    VLDataStream& operator>>(int& v); // 32 bits; 0 on failure
    VLDataStream& operator>>(unsigned int& v); // 32 bits; 0 on failure
    VLDataStream& operator>>(float& v); // 32-bit IEEE pattern; 0.0 on failure
    VLDataStream& operator>>(long& v); // 64 bits; 0 on failure
    VLDataStream& operator>>(unsigned long& v); // 64 bits; 0 on failure
    VLDataStream& operator>>(long long& v); // 64 bits; 0 on failure
    VLDataStream& operator>>(unsigned long long& v); // 64 bits; 0 on failure
    VLDataStream& operator>>(double& v); // 64-bit IEEE pattern; 0.0 on failure
    // A length prefix beyond the bytes that remain fails without allocating;
    // so does a failed allocation (never an exception).
    VLDataStream& operator>>(std::string& s);
    // As the string; a length of 0 gives a null array, a length beyond
    // VLByteArray::MAX_SIZE fails without allocating.
    VLDataStream& operator>>(VLByteArray& ba);

    // Raw bytes without a length prefix; nothing for a null p or n of 0.
    void writeBytes(const char* p, unsigned n);
    // Raw bytes into p; all or nothing on an array, a short file read fails
    // with the bytes it got left in p.
    void readBytes(char* p, unsigned n);

    // Array: moves within [0, size] (false otherwise, position kept). File:
    // the device's Seek; a type other than the three SEEK_TYPE values gives
    // false without reaching the device. The status is not touched.
    bool seek(int offset, SEEK_TYPE type);
    // Array position, or the device position cut to 32 bits.
    unsigned pos() const;
    // Nothing left to read: the array position at or past its size, or the
    // device's AtEnd().
    bool atEnd() const;
    // STATUS_FAIL once a read or write has failed (see STATUS).
    STATUS status() const { return m_status; }
    // Back to STATUS_OK so that reads work again; the position stays.
    void resetStatus() { m_status = STATUS_OK; }

private:
    VLDataStream();
    template <typename U> VLDataStream& writeNumber(U v);
    // Array streams: n writable bytes at the position (the array grown as
    // needed), the position moved behind them; null when nothing may be written.
    char* arraySpace(std::uint64_t n);
    // A 32-bit length prefix and the n bytes.
    void writeSized(const char* p, std::size_t n);
    template <typename U> bool readNumber(U& v);
    // Bytes a length prefix may still announce.
    std::uint64_t remaining() const;

    VLFile* m_file;
    VLByteArray* m_buffer;
    STATUS m_status;
    std::uint32_t m_pos;
    bool m_readOnly;
};

} // namespace VELLORA
