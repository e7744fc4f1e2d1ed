// Not part of the public interface.
//
// Block functions of SHA-1 and SHA-256: a portable one and one on the x86 SHA
// extensions, picked at run time. The hardware versions live in their own
// source file, compiled for the SHA instruction set by function attributes, so
// the rest of the library keeps the baseline instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {
namespace shaaccel {

// Whether the processor has the SHA extensions (with SSSE3 and SSE4.1).
bool hardwareAvailable();

// Whether the hashes use the SHA extensions now: available and not switched
// off by setHardwareAllowed.
bool hardwareInUse();

// Tests call this to run the portable code on a processor with the extensions.
// Takes effect for the next Update or Final of any object; safe from any thread.
void setHardwareAllowed(bool allowed);

// SHA-256 round constants, aligned for 16-byte loads.
alignas(16) extern const std::uint32_t kSha256RoundConstants[64];

// Compress count 64-byte blocks into the state.
void sha1Portable(std::uint32_t state[5], const unsigned char* data, std::size_t count);
void sha256Portable(std::uint32_t state[8], const unsigned char* data, std::size_t count);
void sha1Hardware(std::uint32_t state[5], const unsigned char* data, std::size_t count);
void sha256Hardware(std::uint32_t state[8], const unsigned char* data, std::size_t count);

inline void sha1Blocks(std::uint32_t state[5], const unsigned char* data, std::size_t count)
{
    if (hardwareInUse())
        sha1Hardware(state, data, count);
    else
        sha1Portable(state, data, count);
}

inline void sha256Blocks(std::uint32_t state[8], const unsigned char* data, std::size_t count)
{
    if (hardwareInUse())
        sha256Hardware(state, data, count);
    else
        sha256Portable(state, data, count);
}

} // namespace shaaccel
} // namespace VELLORA
