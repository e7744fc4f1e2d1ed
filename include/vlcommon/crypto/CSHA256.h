// SHA-256 digests (FIPS 180-4).
//
// Update with the message, then Final. Uses the processor's SHA extensions
// where present. Objects are plain values (copyable) and serve one thread at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Incremental SHA-256: Update, then Final.
class VLCOMMON_EXPORT CSHA256 {
public:
    // Initial state: an empty message.
    CSHA256();
    // Wipes the state.
    ~CSHA256();
    // Copies the message in progress; both objects then go on independently.
    CSHA256(const CSHA256&) = default;
    // Takes over the message in progress of the other object.
    CSHA256& operator=(const CSHA256&) = default;

    // Adds len bytes (data may be null when len is 0).
    void Update(const unsigned char* data, unsigned int len);
    // Writes the 32-byte digest to out (each state word big-endian) and returns
    // the object to its initial state, so further updates start a new message.
    void Final(unsigned char* out);

private:
    void Reset();
    void Transform(const unsigned char* blocks, std::size_t count);

    std::uint32_t m_state[8];
    std::uint32_t m_bufferLen; // bytes waiting in m_buffer
    std::uint64_t m_bitCount;
    unsigned char m_buffer[64];
};

} // namespace VELLORA
