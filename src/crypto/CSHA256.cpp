/*
 * Computes SHA-256 digests over data fed in pieces. Reset loads the eight-word initial state and
 * zeroes the 64-bit bit count and the buffered length. Update adds to the count and lets
 * feedBlocks merge the input with the 64-byte buffer, with a callback that hands runs of blocks to
 * Transform, and keeps its return as the new buffered length. Final pads that tail, writes the
 * big-endian digest straight into the caller's buffer and resets, so unlike CSHA1 no digest is
 * kept.
 */
#include "vlcommon/crypto/CSHA256.h"

#include <cstring>

#include "crypto/VLCryptoUtil_p.h"
#include "crypto/VLShaAccel_p.h"

namespace VELLORA {

using namespace cryptoutil;

namespace shaaccel {

// clang-format off
alignas(16) const std::uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};
// clang-format on

namespace {

// bigSigma0 mixes word a and bigSigma1 word e in each round; the small sigmas, whose last term is
// a plain shift rather than a rotation, expand the message schedule.
inline std::uint32_t bigSigma0(std::uint32_t x)
{
    return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22);
}
inline std::uint32_t bigSigma1(std::uint32_t x)
{
    return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25);
}
inline std::uint32_t smallSigma0(std::uint32_t x)
{
    return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3);
}
inline std::uint32_t smallSigma1(std::uint32_t x)
{
    return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10);
}

} // namespace

void sha256Portable(std::uint32_t state[8], const unsigned char* data, std::size_t count)
{
    // Ring of sixteen schedule words: word i sits in w[i & 15] and replaces the word from sixteen
    // rounds earlier.
    std::uint32_t w[16];
    while (count--) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

        // Each round renames the eight words instead of moving them.
#define VL_SHA256_ROUND(a, b, c, d, e, f, g, h, k, wi)                                                                 \
    do {                                                                                                               \
        const std::uint32_t t1 = h + bigSigma1(e) + (g ^ (e & (f ^ g))) + (k) + (wi);                                  \
        const std::uint32_t t2 = bigSigma0(a) + ((a & b) | (c & (a | b)));                                             \
        d += t1;                                                                                                       \
        h = t1 + t2;                                                                                                   \
    } while (0)
// Since each round shifts the names by one place, eight rounds bring them back to their starting
// roles, so the group can be repeated as it stands.
#define VL_SHA256_EIGHT(i, W)                                                                                          \
    VL_SHA256_ROUND(a, b, c, d, e, f, g, h, kSha256RoundConstants[(i) + 0], W((i) + 0));                               \
    VL_SHA256_ROUND(h, a, b, c, d, e, f, g, kSha256RoundConstants[(i) + 1], W((i) + 1));                               \
    VL_SHA256_ROUND(g, h, a, b, c, d, e, f, kSha256RoundConstants[(i) + 2], W((i) + 2));                               \
    VL_SHA256_ROUND(f, g, h, a, b, c, d, e, kSha256RoundConstants[(i) + 3], W((i) + 3));                               \
    VL_SHA256_ROUND(e, f, g, h, a, b, c, d, kSha256RoundConstants[(i) + 4], W((i) + 4));                               \
    VL_SHA256_ROUND(d, e, f, g, h, a, b, c, kSha256RoundConstants[(i) + 5], W((i) + 5));                               \
    VL_SHA256_ROUND(c, d, e, f, g, h, a, b, kSha256RoundConstants[(i) + 6], W((i) + 6));                               \
    VL_SHA256_ROUND(b, c, d, e, f, g, h, a, kSha256RoundConstants[(i) + 7], W((i) + 7))
#define VL_SHA256_WLOAD(i) (w[i] = loadBE32(data + 4 * (i)))
// w[i&15] still holds word i-16; (i+14)&15, (i+9)&15 and (i+1)&15 are words i-2, i-7 and i-15. For
// i = 16 this adds smallSigma1(w[14]) + w[9] + smallSigma0(w[1]) to w[0].
#define VL_SHA256_WNEXT(i)                                                                                             \
    (w[(i)&15] += smallSigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + smallSigma0(w[((i) + 1) & 15]))

        // Sixteen rounds on words loaded from the block, then 48 on expanded words, 64 in all,
        // each with its own constant.
        VL_SHA256_EIGHT(0, VL_SHA256_WLOAD);
        VL_SHA256_EIGHT(8, VL_SHA256_WLOAD);
        VL_SHA256_EIGHT(16, VL_SHA256_WNEXT);
        VL_SHA256_EIGHT(24, VL_SHA256_WNEXT);
        VL_SHA256_EIGHT(32, VL_SHA256_WNEXT);
        VL_SHA256_EIGHT(40, VL_SHA256_WNEXT);
        VL_SHA256_EIGHT(48, VL_SHA256_WNEXT);
        VL_SHA256_EIGHT(56, VL_SHA256_WNEXT);
#undef VL_SHA256_WNEXT
#undef VL_SHA256_WLOAD
#undef VL_SHA256_EIGHT
#undef VL_SHA256_ROUND

        // Adding the working words back into the state chains this block to the next.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
        data += 64;
    }
}

} // namespace shaaccel

CSHA256::CSHA256()
{
    Reset();
}

// Wipes the state and buffered input; there is no stored digest to clear.
CSHA256::~CSHA256()
{
    secureZero(m_state, sizeof m_state);
    secureZero(m_buffer, sizeof m_buffer);
}

void CSHA256::Reset()
{
    static const std::uint32_t init[8]
        = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    std::memcpy(m_state, init, sizeof m_state);
    m_bufferLen = 0;
    m_bitCount = 0;
    secureZero(m_buffer, sizeof m_buffer);
}

void CSHA256::Transform(const unsigned char* blocks, std::size_t count)
{
    shaaccel::sha256Blocks(m_state, blocks, count);
}

void CSHA256::Update(const unsigned char* data, unsigned int len)
{
    if (len == 0)
        return;
    // Shifting in 64 bits keeps all of len: 0xFFFFFFFF bytes adds 0x7FFFFFFF8 bits with no loss.
    m_bitCount += std::uint64_t(len) << 3;
    // The value feedBlocks returns becomes the buffered length that Final later pads.
    m_bufferLen = static_cast<std::uint32_t>(cryptoutil::feedBlocks(m_buffer, m_bufferLen, data, len,
        [this](const unsigned char* blocks, std::size_t count) { Transform(blocks, count); }));
}

// out needs 32 bytes, eight big-endian words. After the closing Reset, a second Final with no
// Update in between starts from the initial state.
void CSHA256::Final(unsigned char* out)
{
    unsigned char tail[128];
    const std::size_t used = m_bufferLen;
    // The length slot is filled high word first, making the 64-bit bit count big-endian.
    const std::size_t total = cryptoutil::padTail(tail, m_buffer, used, [this](unsigned char* length) {
        storeBE32(length, static_cast<std::uint32_t>(m_bitCount >> 32));
        storeBE32(length + 4, static_cast<std::uint32_t>(m_bitCount));
    });
    Transform(tail, total / 64);
    for (int i = 0; i < 8; ++i)
        storeBE32(out + 4 * i, m_state[i]);
    secureZero(tail, sizeof tail);
    Reset();
}

} // namespace VELLORA
