// Not part of the public interface.
//
// Byte-order loads and stores and rotations shared by the hash functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VELLORA {
namespace cryptoutil {

// Feeds bytes to a hash with 64-byte blocks: completes the block waiting in
// buffer (used bytes so far), compresses whole blocks straight from data and
// keeps the rest in buffer. blocks(ptr, count) compresses count blocks.
// Returns the number of bytes now waiting in buffer.
template <class Blocks>
inline std::size_t feedBlocks(
    unsigned char (&buffer)[64], std::size_t used, const unsigned char* data, std::size_t len, Blocks&& blocks)
{
    if (used) {
        const std::size_t take = len < 64 - used ? len : 64 - used;
        std::memcpy(buffer + used, data, take);
        data += take;
        len -= take;
        used += take;
        if (used < 64)
            return used;
        blocks(buffer, 1);
    }
    if (len >= 64) {
        blocks(data, len / 64);
        data += len & ~std::size_t(63);
        len &= 63;
    }
    if (len)
        std::memcpy(buffer, data, len);
    return len;
}

// Builds the padded tail of a message for a hash with 64-byte blocks: the
// used bytes waiting in buffer, the 0x80 marker, zeros, and room for the
// 64-bit message length in the last 8 bytes, which writeLength(where) fills in
// the hash's own byte order. Returns the size of the tail: 64 or 128 bytes.
template <class WriteLength>
inline std::size_t padTail(
    unsigned char (&tail)[128], const unsigned char* buffer, std::size_t used, WriteLength&& writeLength)
{
    std::memcpy(tail, buffer, used);
    tail[used] = 0x80;
    const std::size_t total = used < 56 ? 64 : 128;
    std::memset(tail + used + 1, 0, total - used - 1);
    writeLength(tail + total - 8);
    return total;
}

inline std::uint32_t rotl32(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

inline std::uint32_t rotr32(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

inline std::uint32_t loadBE32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline std::uint32_t loadLE32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline void storeBE32(unsigned char* p, std::uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

inline void storeLE32(unsigned char* p, std::uint32_t v)
{
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

// A store the optimiser keeps even when the memory is dead afterwards, for
// wiping working state.
inline void secureZero(void* p, std::size_t n)
{
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

} // namespace cryptoutil
} // namespace VELLORA
