/*
 * Computes SHA-1 digests over data fed in pieces. Reset loads the initial state and clears the
 * 64-bit bit count kept as two 32-bit words. Update adds to that count and hands its bytes, with
 * the partly filled 64-byte buffer, to feedBlocks along with a callback that runs blocks through
 * sha1Blocks. Final pads the buffered tail, stores the big-endian digest in m_digest and resets,
 * so a new message can start while GetHash still returns the last digest.
 */
#include "vlcommon/crypto/CSHA1.h"

#include <cstring>

#include "crypto/VLCryptoUtil_p.h"
#include "crypto/VLShaAccel_p.h"

namespace VELLORA {

using namespace cryptoutil;

namespace shaaccel {

// Rounds fully unrolled with the 16-word schedule kept in a ring.
void sha1Portable(std::uint32_t state[5], const unsigned char* data, std::size_t count)
{
    // Sixteen-word ring: schedule word i lives in w[i & 15], overwriting the word from sixteen
    // rounds earlier once nothing needs it.
    std::uint32_t w[16];
    while (count--) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int i = 0; i < 16; ++i)
            w[i] = loadBE32(data + 4 * i);

// (i+13)&15, (i+8)&15 and (i+2)&15 are the slots of words i-3, i-8 and i-14, and w[i&15] still
// holds i-16; for i = 16 it reads w[13], w[8], w[2], w[0] and overwrites w[0].
#define VL_SHA1_W(i) (w[(i)&15] = rotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define VL_SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define VL_SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// (b & c) and (d & (b ^ c)) never share a set bit, so adding them gives the same result as OR.
#define VL_SHA1_F3(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))
// Instead of shifting five variables each round, callers pass them in rotated order; after five
// steps the names line up again, which is why rounds come in fives.
#define VL_SHA1_STEP(a, b, c, d, e, fn, k, wi)                                                                         \
    do {                                                                                                               \
        e += fn(b, c, d) + (k) + (wi) + rotl32(a, 5);                                                                  \
        b = rotl32(b, 30);                                                                                             \
    } while (0)
#define VL_SHA1_FIVE(i, fn, k, W)                                                                                      \
    VL_SHA1_STEP(a, b, c, d, e, fn, k, W(i));                                                                          \
    VL_SHA1_STEP(e, a, b, c, d, fn, k, W((i) + 1));                                                                    \
    VL_SHA1_STEP(d, e, a, b, c, fn, k, W((i) + 2));                                                                    \
    VL_SHA1_STEP(c, d, e, a, b, fn, k, W((i) + 3));                                                                    \
    VL_SHA1_STEP(b, c, d, e, a, fn, k, W((i) + 4))
#define VL_SHA1_W0(i) w[i]

        VL_SHA1_FIVE(0, VL_SHA1_F1, 0x5a827999u, VL_SHA1_W0);
        VL_SHA1_FIVE(5, VL_SHA1_F1, 0x5a827999u, VL_SHA1_W0);
        VL_SHA1_FIVE(10, VL_SHA1_F1, 0x5a827999u, VL_SHA1_W0);
        // Round 15 is written out because the five-round groups cover only 0 to 14 with loaded
        // words, while rounds 16 to 19 still use the first function but need expanded words.
        VL_SHA1_STEP(a, b, c, d, e, VL_SHA1_F1, 0x5a827999u, w[15]);
        VL_SHA1_STEP(e, a, b, c, d, VL_SHA1_F1, 0x5a827999u, VL_SHA1_W(16));
        VL_SHA1_STEP(d, e, a, b, c, VL_SHA1_F1, 0x5a827999u, VL_SHA1_W(17));
        VL_SHA1_STEP(c, d, e, a, b, VL_SHA1_F1, 0x5a827999u, VL_SHA1_W(18));
        VL_SHA1_STEP(b, c, d, e, a, VL_SHA1_F1, 0x5a827999u, VL_SHA1_W(19));
        VL_SHA1_FIVE(20, VL_SHA1_F2, 0x6ed9eba1u, VL_SHA1_W);
        VL_SHA1_FIVE(25, VL_SHA1_F2, 0x6ed9eba1u, VL_SHA1_W);
        VL_SHA1_FIVE(30, VL_SHA1_F2, 0x6ed9eba1u, VL_SHA1_W);
        VL_SHA1_FIVE(35, VL_SHA1_F2, 0x6ed9eba1u, VL_SHA1_W);
        VL_SHA1_FIVE(40, VL_SHA1_F3, 0x8f1bbcdcu, VL_SHA1_W);
        VL_SHA1_FIVE(45, VL_SHA1_F3, 0x8f1bbcdcu, VL_SHA1_W);
        VL_SHA1_FIVE(50, VL_SHA1_F3, 0x8f1bbcdcu, VL_SHA1_W);
        VL_SHA1_FIVE(55, VL_SHA1_F3, 0x8f1bbcdcu, VL_SHA1_W);
        VL_SHA1_FIVE(60, VL_SHA1_F2, 0xca62c1d6u, VL_SHA1_W);
        VL_SHA1_FIVE(65, VL_SHA1_F2, 0xca62c1d6u, VL_SHA1_W);
        VL_SHA1_FIVE(70, VL_SHA1_F2, 0xca62c1d6u, VL_SHA1_W);
        VL_SHA1_FIVE(75, VL_SHA1_F2, 0xca62c1d6u, VL_SHA1_W);
#undef VL_SHA1_W0
#undef VL_SHA1_FIVE
#undef VL_SHA1_STEP
#undef VL_SHA1_F3
#undef VL_SHA1_F2
#undef VL_SHA1_F1
#undef VL_SHA1_W

        // Adding the working words back into the state chains this block to the next.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        data += 64;
    }
}

} // namespace shaaccel

CSHA1::CSHA1()
{
    // Reset leaves m_digest alone, so this is what GetHash returns before any Final.
    std::memset(m_digest, 0, sizeof m_digest);
    Reset();
}

CSHA1::~CSHA1()
{
    secureZero(m_state, sizeof m_state);
    secureZero(m_buffer, sizeof m_buffer);
    secureZero(m_digest, sizeof m_digest);
}

void CSHA1::Reset()
{
    m_state[0] = 0x67452301u;
    m_state[1] = 0xefcdab89u;
    m_state[2] = 0x98badcfeu;
    m_state[3] = 0x10325476u;
    m_state[4] = 0xc3d2e1f0u;
    m_count[0] = m_count[1] = 0;
    secureZero(m_buffer, sizeof m_buffer);
}

void CSHA1::Update(const unsigned char* data, unsigned int len)
{
    if (len == 0)
        return;
    // Bytes waiting in the buffer: after 100 bytes the low count is 800, 800 >> 3 is 100, and 100
    // & 63 is 36.
    std::size_t used = (m_count[0] >> 3) & 63;
    // len << 3 loses the top three bits of len, which len >> 29 adds to the high word; for len =
    // 0x20000000 the low part is 0 and the high word grows by 1, that is 2^32 bits.
    const std::uint32_t bitsLow = len << 3;
    m_count[0] += bitsLow;
    if (m_count[0] < bitsLow)
        ++m_count[1];
    m_count[1] += len >> 29;

    cryptoutil::feedBlocks(m_buffer, used, data, len,
        [this](const unsigned char* blocks, std::size_t count) { shaaccel::sha1Blocks(m_state, blocks, count); });
}

void CSHA1::Final()
{
    const std::size_t used = (m_count[0] >> 3) & 63;
    // Room for two blocks of padded tail; the length callback writes the high count word first, so
    // the bit count goes out big-endian.
    unsigned char tail[128];
    const std::size_t total = cryptoutil::padTail(tail, m_buffer, used, [this](unsigned char* length) {
        storeBE32(length, m_count[1]);
        storeBE32(length + 4, m_count[0]);
    });
    shaaccel::sha1Blocks(m_state, tail, total / 64);
    for (int i = 0; i < 5; ++i)
        storeBE32(m_digest + 4 * i, m_state[i]);
    secureZero(tail, sizeof tail);
    // Resetting makes the object ready for a new message; m_digest survives for GetHash.
    Reset();
}

void CSHA1::GetHash(unsigned char* out) const
{
    // out must have room for sizeof m_digest bytes.
    std::memcpy(out, m_digest, sizeof m_digest);
}

} // namespace VELLORA
