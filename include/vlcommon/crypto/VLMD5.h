// MD5 digests (RFC 1321) of buffers, strings and open files.
//
// Used for file digests and key checks, not for security. An object hashes one
// message: update it with the bytes, finalize it once, then read the digest.
// Objects are plain values (copyable) and serve one thread at a time; the
// static helpers are reentrant.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "vlcommon/frame/VLExport.h"

// MD5 digests (RFC 1321) of buffers, strings and open files.
class VLCOMMON_EXPORT VLMD5 {
public:
    // Initial state, not finalized.
    VLMD5();
    // Hashes len bytes of data and finalizes.
    VLMD5(const unsigned char* data, unsigned int len);
    // Hashes the rest of an open stdio stream and finalizes. Takes ownership of
    // the stream: it is closed here, the caller must not close it again. A null
    // stream hashes nothing.
    explicit VLMD5(FILE* file);

    // Adds len bytes. Ignored once the object is finalized.
    void update(const unsigned char* data, unsigned int len);
    // Adds the rest of the stream (read until a read returns nothing) and closes
    // it, as the constructor above. A null stream adds nothing.
    void update(FILE* file);
    // Appends the padding and the length and fixes the digest. Later calls (and
    // later updates) do nothing.
    void finalize();

    // Copies the 16 digest bytes and returns true; false (nothing written)
    // before finalize.
    bool get_digest(unsigned char digest[16]) const;

    // The 32 lowercase hexadecimal digits of a 16-byte digest, in byte order.
    static std::string translate(const unsigned char digest[16]);
    // translate() of the digest of the string's bytes.
    static std::string get_md5(const std::string& s);

private:
    void init();

    std::uint32_t m_state[4];
    std::uint32_t m_count[2]; // bit count, low word first
    unsigned char m_buffer[64];
    unsigned char m_digest[16];
    bool m_finalized;
};
