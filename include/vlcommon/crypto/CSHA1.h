// SHA-1 digests (FIPS 180-4).
//
// Reset, Update with the message, Final, then GetHash. Uses the processor's
// SHA extensions where present. Objects are plain values (copyable) and serve
// one thread at a time.
#pragma once

#include <cstdint>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Incremental SHA-1: Reset, Update, Final, then GetHash.
class VLCOMMON_EXPORT CSHA1 {
public:
    CSHA1();
    // Wipes the state.
    ~CSHA1();
    // Copies the whole state: the message in progress and the stored digest.
    CSHA1(const CSHA1&) = default;
    // Takes over the whole state of the other object, as the copy does.
    CSHA1& operator=(const CSHA1&) = default;

    // Initial state: an empty message.
    void Reset();
    // Adds len bytes (data may be null when len is 0).
    void Update(const unsigned char* data, unsigned int len);
    // Pads the message, stores its 20-byte digest for GetHash and wipes the
    // working state. The object is then back in its initial state, so further
    // updates start a new message.
    void Final();
    // Copies the 20 bytes of the digest stored by the last Final.
    void GetHash(unsigned char* out) const;

private:
    std::uint32_t m_state[5];
    std::uint32_t m_count[2]; // bit count, low word first
    unsigned char m_buffer[64];
    unsigned char m_digest[20];
};

} // namespace VELLORA
