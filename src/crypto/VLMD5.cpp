/*
 * Computes MD5 digests incrementally. init sets the four chaining words and a 64-bit bit count,
 * and update routes bytes through feedBlocks so whole 64-byte blocks go to md5Blocks while the
 * remainder waits in m_buffer. finalize pads that tail, compresses it and stores the state as
 * little-endian words. After finalize, update and a second finalize do nothing until init runs
 * again, and get_digest refuses before it.
 */
#include "vlcommon/crypto/VLMD5.h"

#include <cstring>

#include "crypto/VLCryptoUtil_p.h"

using VELLORA::cryptoutil::loadLE32;
using VELLORA::cryptoutil::rotl32;
using VELLORA::cryptoutil::storeLE32;

namespace {

// Compresses count 64-byte blocks. The round functions are written so that
// their terms can be summed independently (G as two disjoint ANDs added), which
// shortens the dependency chain of each step.
void md5Blocks(std::uint32_t state[4], const unsigned char* data, std::size_t count)
{
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    while (count--) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = loadLE32(data + 4 * i);
        // The block's starting words, added back after the 64 steps so each block's output depends
        // on the state it began from.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

// F takes c where b has a bit set and d elsewhere; d ^ (b & (c ^ d)) gives the same choice with
// three operations instead of four.
#define VL_MD5_FF(a, b, c, d, xk, s, t)                                                                                \
    do {                                                                                                               \
        a += (xk) + (t) + ((d) ^ ((b) & ((c) ^ (d))));                                                                 \
        a = rotl32(a, s) + (b);                                                                                        \
    } while (0)
// ~d & c and d & b never share a set bit, so adding them equals ORing them with no carry, and each
// term can join the sum as soon as its inputs are ready.
#define VL_MD5_GG(a, b, c, d, xk, s, t)                                                                                \
    do {                                                                                                               \
        a += (xk) + (t) + (~(d) & (c));                                                                                \
        a += (d) & (b);                                                                                                \
        a = rotl32(a, s) + (b);                                                                                        \
    } while (0)
#define VL_MD5_HH(a, b, c, d, xk, s, t)                                                                                \
    do {                                                                                                               \
        a += (xk) + (t) + ((b) ^ (c) ^ (d));                                                                           \
        a = rotl32(a, s) + (b);                                                                                        \
    } while (0)
#define VL_MD5_II(a, b, c, d, xk, s, t)                                                                                \
    do {                                                                                                               \
        a += (xk) + (t) + ((c) ^ ((b) | ~(d)));                                                                        \
        a = rotl32(a, s) + (b);                                                                                        \
    } while (0)

        // Each step updates one of a, d, c, b in turn with the others shifted one place along the
        // arguments, so every four steps each word is updated once.
        VL_MD5_FF(a, b, c, d, x[0], 7, 0xd76aa478u);
        VL_MD5_FF(d, a, b, c, x[1], 12, 0xe8c7b756u);
        VL_MD5_FF(c, d, a, b, x[2], 17, 0x242070dbu);
        VL_MD5_FF(b, c, d, a, x[3], 22, 0xc1bdceeeu);
        VL_MD5_FF(a, b, c, d, x[4], 7, 0xf57c0fafu);
        VL_MD5_FF(d, a, b, c, x[5], 12, 0x4787c62au);
        VL_MD5_FF(c, d, a, b, x[6], 17, 0xa8304613u);
        VL_MD5_FF(b, c, d, a, x[7], 22, 0xfd469501u);
        VL_MD5_FF(a, b, c, d, x[8], 7, 0x698098d8u);
        VL_MD5_FF(d, a, b, c, x[9], 12, 0x8b44f7afu);
        VL_MD5_FF(c, d, a, b, x[10], 17, 0xffff5bb1u);
        VL_MD5_FF(b, c, d, a, x[11], 22, 0x895cd7beu);
        VL_MD5_FF(a, b, c, d, x[12], 7, 0x6b901122u);
        VL_MD5_FF(d, a, b, c, x[13], 12, 0xfd987193u);
        VL_MD5_FF(c, d, a, b, x[14], 17, 0xa679438eu);
        VL_MD5_FF(b, c, d, a, x[15], 22, 0x49b40821u);

        // Round two takes message words with the index stepping by 5 mod 16 from 1: 1, 6, 11, 0,
        // 5, ...
        VL_MD5_GG(a, b, c, d, x[1], 5, 0xf61e2562u);
        VL_MD5_GG(d, a, b, c, x[6], 9, 0xc040b340u);
        VL_MD5_GG(c, d, a, b, x[11], 14, 0x265e5a51u);
        VL_MD5_GG(b, c, d, a, x[0], 20, 0xe9b6c7aau);
        VL_MD5_GG(a, b, c, d, x[5], 5, 0xd62f105du);
        VL_MD5_GG(d, a, b, c, x[10], 9, 0x02441453u);
        VL_MD5_GG(c, d, a, b, x[15], 14, 0xd8a1e681u);
        VL_MD5_GG(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
        VL_MD5_GG(a, b, c, d, x[9], 5, 0x21e1cde6u);
        VL_MD5_GG(d, a, b, c, x[14], 9, 0xc33707d6u);
        VL_MD5_GG(c, d, a, b, x[3], 14, 0xf4d50d87u);
        VL_MD5_GG(b, c, d, a, x[8], 20, 0x455a14edu);
        VL_MD5_GG(a, b, c, d, x[13], 5, 0xa9e3e905u);
        VL_MD5_GG(d, a, b, c, x[2], 9, 0xfcefa3f8u);
        VL_MD5_GG(c, d, a, b, x[7], 14, 0x676f02d9u);
        VL_MD5_GG(b, c, d, a, x[12], 20, 0x8d2a4c8au);

        // Round three steps the index by 3 mod 16 from 5: 5, 8, 11, 14, 1, ...
        VL_MD5_HH(a, b, c, d, x[5], 4, 0xfffa3942u);
        VL_MD5_HH(d, a, b, c, x[8], 11, 0x8771f681u);
        VL_MD5_HH(c, d, a, b, x[11], 16, 0x6d9d6122u);
        VL_MD5_HH(b, c, d, a, x[14], 23, 0xfde5380cu);
        VL_MD5_HH(a, b, c, d, x[1], 4, 0xa4beea44u);
        VL_MD5_HH(d, a, b, c, x[4], 11, 0x4bdecfa9u);
        VL_MD5_HH(c, d, a, b, x[7], 16, 0xf6bb4b60u);
        VL_MD5_HH(b, c, d, a, x[10], 23, 0xbebfbc70u);
        VL_MD5_HH(a, b, c, d, x[13], 4, 0x289b7ec6u);
        VL_MD5_HH(d, a, b, c, x[0], 11, 0xeaa127fau);
        VL_MD5_HH(c, d, a, b, x[3], 16, 0xd4ef3085u);
        VL_MD5_HH(b, c, d, a, x[6], 23, 0x04881d05u);
        VL_MD5_HH(a, b, c, d, x[9], 4, 0xd9d4d039u);
        VL_MD5_HH(d, a, b, c, x[12], 11, 0xe6db99e5u);
        VL_MD5_HH(c, d, a, b, x[15], 16, 0x1fa27cf8u);
        VL_MD5_HH(b, c, d, a, x[2], 23, 0xc4ac5665u);

        // Round four steps the index by 7 mod 16 from 0: 0, 7, 14, 5, 12, ...
        VL_MD5_II(a, b, c, d, x[0], 6, 0xf4292244u);
        VL_MD5_II(d, a, b, c, x[7], 10, 0x432aff97u);
        VL_MD5_II(c, d, a, b, x[14], 15, 0xab9423a7u);
        VL_MD5_II(b, c, d, a, x[5], 21, 0xfc93a039u);
        VL_MD5_II(a, b, c, d, x[12], 6, 0x655b59c3u);
        VL_MD5_II(d, a, b, c, x[3], 10, 0x8f0ccc92u);
        VL_MD5_II(c, d, a, b, x[10], 15, 0xffeff47du);
        VL_MD5_II(b, c, d, a, x[1], 21, 0x85845dd1u);
        VL_MD5_II(a, b, c, d, x[8], 6, 0x6fa87e4fu);
        VL_MD5_II(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
        VL_MD5_II(c, d, a, b, x[6], 15, 0xa3014314u);
        VL_MD5_II(b, c, d, a, x[13], 21, 0x4e0811a1u);
        VL_MD5_II(a, b, c, d, x[4], 6, 0xf7537e82u);
        VL_MD5_II(d, a, b, c, x[11], 10, 0xbd3af235u);
        VL_MD5_II(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
        VL_MD5_II(b, c, d, a, x[9], 21, 0xeb86d391u);
#undef VL_MD5_II
#undef VL_MD5_HH
#undef VL_MD5_GG
#undef VL_MD5_FF

        a += aa;
        b += bb;
        c += cc;
        d += dd;
        data += 64;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

VLMD5::VLMD5()
{
    init();
}

VLMD5::VLMD5(const unsigned char* data, unsigned int len)
{
    init();
    update(data, len);
    finalize();
}

// update(FILE*) closes the stream, so the caller must not use or close it afterwards.
VLMD5::VLMD5(FILE* file)
{
    init();
    update(file);
    finalize();
}

void VLMD5::init()
{
    m_finalized = false;
    // The message length in bits as one 64-bit value: low word at index 0, high word at index 1.
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301u;
    m_state[1] = 0xefcdab89u;
    m_state[2] = 0x98badcfeu;
    m_state[3] = 0x10325476u;
    std::memset(m_buffer, 0, sizeof m_buffer);
    std::memset(m_digest, 0, sizeof m_digest);
}

void VLMD5::update(const unsigned char* data, unsigned int len)
{
    // Once finalized the state holds the digest, so further input is dropped; init must be called
    // to start a new hash.
    if (m_finalized || len == 0)
        return;
    // The bytes waiting come from the count before this call: 520 bits counted is 65 bytes, and 65
    // & 63 leaves 1 waiting.
    std::size_t used = (m_count[0] >> 3) & 63;
    // len << 3 keeps only the low 32 bits of the bit length; the carry from the addition and len
    // >> 29, the bits shifted out, go to the high word. For len = 0x20000001, bitsLow is 8 and the
    // high word gains 1.
    const std::uint32_t bitsLow = len << 3;
    m_count[0] += bitsLow;
    if (m_count[0] < bitsLow)
        ++m_count[1];
    m_count[1] += len >> 29;

    VELLORA::cryptoutil::feedBlocks(m_buffer, used, data, len,
        [this](const unsigned char* blocks, std::size_t count) { md5Blocks(m_state, blocks, count); });
}

void VLMD5::update(FILE* file)
{
    if (!file)
        return;
    // Larger reads than the block size keep the number of calls down; the
    // digest does not depend on how the stream is cut.
    unsigned char chunk[16 * 1024];
    std::size_t got;
    // Reads until fread returns 0; the digest does not depend on how the stream is cut into
    // chunks.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        update(chunk, static_cast<unsigned int>(got));
    std::fclose(file);
}

void VLMD5::finalize()
{
    if (m_finalized)
        return;
    // The count was taken before padding, so the length written covers the message alone.
    const std::size_t used = (m_count[0] >> 3) & 63;
    unsigned char tail[128];
    // The bit length goes in little-endian, low word first. With 56 or more bytes waiting there is
    // no room left for it, so padTail returns 128 and two blocks are compressed: for used = 60,
    // 0x80 sits at 60 and the length at 120..127.
    const std::size_t total = VELLORA::cryptoutil::padTail(tail, m_buffer, used, [this](unsigned char* length) {
        storeLE32(length, m_count[0]);
        storeLE32(length + 4, m_count[1]);
    });
    md5Blocks(m_state, tail, total / 64);
    for (int i = 0; i < 4; ++i)
        storeLE32(m_digest + 4 * i, m_state[i]);
    std::memset(m_buffer, 0, sizeof m_buffer);
    m_finalized = true;
}

bool VLMD5::get_digest(unsigned char digest[16]) const
{
    if (!m_finalized)
        return false;
    std::memcpy(digest, m_digest, sizeof m_digest);
    return true;
}

// High nibble first: byte 0xa5 becomes the characters a and 5.
std::string VLMD5::translate(const unsigned char digest[16])
{
    static const char hex[] = "0123456789abcdef";
    std::string out(32, '\0');
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string VLMD5::get_md5(const std::string& s)
{
    VLMD5 md5;
    // update takes 32-bit lengths; feed longer strings in pieces.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t left = s.size();
    while (left) {
        // Each piece is at most 2^30 bytes, which fits unsigned int; update carries the bit count
        // of any 32-bit length into the high word.
        const std::size_t piece = left < (std::size_t(1) << 30) ? left : (std::size_t(1) << 30);
        md5.update(p, static_cast<unsigned int>(piece));
        p += piece;
        left -= piece;
    }
    md5.finalize();
    unsigned char digest[16];
    if (!md5.get_digest(digest))
        return std::string();
    return translate(digest);
}
