// A VLFile whose content is scrambled with a 16-byte key.
//
// THIS IS OBFUSCATION, NOT ENCRYPTION. Content byte p (counted behind the
// header) is stored as plain XOR key[p mod 16]: anyone who knows or guesses 16
// plain bytes at a known position recovers the key, and the built-in default
// key is the same in every installation. It keeps casual readers and tools
// such as grep away from a file; it protects nothing against an attacker. Use
// real encryption for secrets.
//
// File layout: a 36-byte header, all integers big-endian:
//   0  magic 0x564C4545 ("VLEE")   4  header size (36, the offset of the content)
//   8  version (1)                 12 type (> 0 scrambled, <= 0 plain)
//   16 digest length (16)          20 MD5 of the 16 key bytes
// Readers take the header-size field as the content offset, so a later
// version may lengthen the header. The digest makes an open with the wrong
// key fail instead of returning garbage.
//
// Positions, sizes and seeks are logical (the header left out) and any range
// can be read or rewritten in place. A file whose header type is 0 or less is
// read and written as a plain VLFile over the whole file, header included.
// One thread uses an object at a time.
#pragma once

#include <cstdint>
#include <string>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/storage/VLFile.h"

// File device that scrambles its content with a 16-byte key (obfuscation only).
class VLCOMMON_EXPORT VLCryptFileDevice : public VELLORA::VLFile {
public:
    // Uses the process default key (see SetDefaultKey).
    VLCryptFileDevice();
    // key as 16 bytes: key[i] = key string byte i mod its length (a short key
    // repeats, a long one is cut); an empty key keeps the process default.
    explicit VLCryptFileDevice(const std::string& key);
    ~VLCryptFileDevice() override;

    // Opens path with the VLFile mode bits. An empty file gets a header with
    // this device's type (an empty file that cannot be written fails the
    // open). Otherwise the header must carry the magic, a header size from 36
    // up to the file's size and below 2^31, a version of at least 1 and the digest of this
    // device's key, or the open fails and the device stays closed. On success
    // the device stands at logical position 0.
    bool Open(const std::string& path, int mode) override;
    // Logical size (the file's size less the header).
    std::int64_t GetSize() override;
    // Logical seek; a target before the start of the content fails.
    bool Seek(std::int64_t offset, SEEK_TYPE from) override;
    // Logical position.
    std::int64_t GetPos() override;
    // Reads and unscrambles up to len bytes; the count read, 0 on any failure.
    int ReadData(char* buf, int len) override;
    // Logical Seek(pos), then WriteData(buf, len); -1 if the seek fails.
    int WriteData(const char* buf, int len, std::int64_t pos) override;
    // Scrambles a copy of the len bytes (buf stays untouched) and writes it at
    // the current position (at the end in append mode): len, or -1 on failure.
    int WriteData(const char* buf, int len) override;
    using VELLORA::VLFile::ReadData;

    // The type of the open file's header, or of the last one adopted; 1 for a
    // new device.
    int encryptType() const { return m_encryptType; }

    // The process default key, used by devices constructed without a key. It
    // starts as the built-in key 5a 0c e7 91 3b 46 d8 22 f1 6e 09 b4 7d c3 58
    // a0 so that existing files keep opening; a host that wants its own
    // files to differ sets its own key at start-up. The key is taken as 16
    // bytes as in the constructor; an empty key restores the built-in one.
    // Thread-safe; devices already constructed keep their key.
    static void SetDefaultKey(const std::string& key);
    // The 16 bytes of the current process default key.
    static std::string GetDefaultKey();

private:
    void setKey(const std::string& key);
    // Writes the header at 0; false when it did not reach the file.
    bool witeHeader();
    bool tryParseHeader();
    int readBlock(char* buf, int len);
    // dst[i] = src[i] ^ key[(pos + i) mod 16]; src and dst may be the same.
    int encrypt(const char* src, int srcLen, char* dst, int dstLen, std::int64_t pos) const;

    std::uint32_t m_magic;
    std::uint32_t m_headerSize;
    std::int32_t m_version;
    std::int32_t m_encryptType;
    unsigned char m_key[16];
    std::int32_t m_dataOffset;
    bool m_append;
};
