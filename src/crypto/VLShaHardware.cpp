// SHA-1 and SHA-256 block functions on the x86 SHA extensions. Only called
// after the run-time check in VLShaAccel.cpp; the functions carry their own
// target attributes so that this file builds with the baseline flags.
#include "crypto/VLShaAccel_p.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Lets only these functions use the SHA, SSE4.1 and SSSE3 instructions. On a processor without
// them they would hit unsupported instructions, so sha1Blocks and sha256Blocks test hardwareInUse
// first.
#define VL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace VELLORA {
namespace shaaccel {

// The message schedule lives in four registers m[0..3]; quad q (rounds 4q to
// 4q+3) uses m[q % 4] and prepares the quads that follow it.
VL_SHA_TARGET void sha1Hardware(std::uint32_t state[5], const unsigned char* data, std::size_t count)
{
    // Reverses all 16 bytes of a load, so each big-endian word is byte-swapped and the first
    // message word lands in the top lane as the SHA-1 instructions expect.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Reversing the state words puts A in the top lane; E goes alone into the top lane of e0.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    __m128i m[4];

#define VL_SHA1_LOAD(q)                                                                                                \
    m[q] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (q))), mask)
#define VL_SHA1_QUAD(q, ecur, enext)                                                                                   \
    do {                                                                                                               \
        ecur = _mm_sha1nexte_epu32(ecur, m[(q) % 4]);                                                                  \
        enext = abcd;                                                                                                  \
        if ((q) >= 3 && (q) <= 18)                                                                                     \
            m[((q) + 1) % 4] = _mm_sha1msg2_epu32(m[((q) + 1) % 4], m[(q) % 4]);                                       \
        abcd = _mm_sha1rnds4_epu32(abcd, ecur, (q) / 5);                                                               \
        if ((q) >= 1 && (q) <= 16)                                                                                     \
            m[((q) + 3) % 4] = _mm_sha1msg1_epu32(m[((q) + 3) % 4], m[(q) % 4]);                                       \
        if ((q) >= 2 && (q) <= 17)                                                                                     \
            m[((q) + 2) % 4] = _mm_xor_si128(m[((q) + 2) % 4], m[(q) % 4]);                                            \
    } while (0)

    while (count--) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;

        VL_SHA1_LOAD(0);
        // The first quad adds E to W0..3 directly; later quads derive their E with
        // _mm_sha1nexte_epu32 from the A saved four rounds earlier.
        e0 = _mm_add_epi32(e0, m[0]);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        VL_SHA1_LOAD(1);
        // e0 and e1 swap roles each quad: one carries this quad's E, the other saves abcd for the
        // next. The immediate (q)/5 picks the round function, changing every 20 rounds: quads 0-4
        // use 0, quads 15-19 use 3.
        VL_SHA1_QUAD(1, e1, e0);
        VL_SHA1_LOAD(2);
        VL_SHA1_QUAD(2, e0, e1);
        VL_SHA1_LOAD(3);
        VL_SHA1_QUAD(3, e1, e0);
        VL_SHA1_QUAD(4, e0, e1);
        VL_SHA1_QUAD(5, e1, e0);
        VL_SHA1_QUAD(6, e0, e1);
        VL_SHA1_QUAD(7, e1, e0);
        VL_SHA1_QUAD(8, e0, e1);
        VL_SHA1_QUAD(9, e1, e0);
        VL_SHA1_QUAD(10, e0, e1);
        VL_SHA1_QUAD(11, e1, e0);
        VL_SHA1_QUAD(12, e0, e1);
        VL_SHA1_QUAD(13, e1, e0);
        VL_SHA1_QUAD(14, e0, e1);
        VL_SHA1_QUAD(15, e1, e0);
        VL_SHA1_QUAD(16, e0, e1);
        VL_SHA1_QUAD(17, e1, e0);
        VL_SHA1_QUAD(18, e0, e1);
        VL_SHA1_QUAD(19, e1, e0);

        // After quad 19, e0 holds A from before round 76; sha1nexte rotates it by 30 and adds the
        // block's starting E, giving the next E in the top lane.
        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
        data += 64;
    }
#undef VL_SHA1_QUAD
#undef VL_SHA1_LOAD

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    // E comes back from the top lane, where sha1nexte leaves it.
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

VL_SHA_TARGET void sha256Hardware(std::uint32_t state[8], const unsigned char* data, std::size_t count)
{
    // Swaps the bytes inside each 32-bit word but keeps word order, unlike the SHA-1 mask.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions want the state as ABEF and CDGH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // tmp holds B A D C in lanes 0..3 and s1 holds H G F E; alignr gives F E B A for s0 and the
    // blend gives H G D C for s1.
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);
    __m128i m[4];
    __m128i msg;

// Each quad runs four rounds as two rnds2 calls, which read only the low two words of msg; shuffle
// 0x0E moves the upper two down for the second call. Quads 0-3 load the block, and msg1 (quads
// 1-12) plus the W[t-7] add and msg2 (quads 3-14) build later words in the four rotating
// registers. The aligned constant load relies on the table's alignas(16).
#define VL_SHA256_QUAD(q)                                                                                              \
    do {                                                                                                               \
        if ((q) < 4)                                                                                                   \
            m[q] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (q))), mask);         \
        msg = _mm_add_epi32(                                                                                           \
            m[(q) % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * (q))));            \
        s1 = _mm_sha256rnds2_epu32(s1, s0, msg);                                                                       \
        if ((q) >= 3 && (q) <= 14) {                                                                                   \
            tmp = _mm_alignr_epi8(m[(q) % 4], m[((q) + 3) % 4], 4);                                                    \
            m[((q) + 1) % 4] = _mm_add_epi32(m[((q) + 1) % 4], tmp);                                                   \
            m[((q) + 1) % 4] = _mm_sha256msg2_epu32(m[((q) + 1) % 4], m[(q) % 4]);                                     \
        }                                                                                                              \
        msg = _mm_shuffle_epi32(msg, 0x0E);                                                                            \
        s0 = _mm_sha256rnds2_epu32(s0, s1, msg);                                                                       \
        if ((q) >= 1 && (q) <= 12)                                                                                     \
            m[((q) + 3) % 4] = _mm_sha256msg1_epu32(m[((q) + 3) % 4], m[(q) % 4]);                                     \
    } while (0)

    while (count--) {
        const __m128i s0Save = s0;
        const __m128i s1Save = s1;
        VL_SHA256_QUAD(0);
        VL_SHA256_QUAD(1);
        VL_SHA256_QUAD(2);
        VL_SHA256_QUAD(3);
        VL_SHA256_QUAD(4);
        VL_SHA256_QUAD(5);
        VL_SHA256_QUAD(6);
        VL_SHA256_QUAD(7);
        VL_SHA256_QUAD(8);
        VL_SHA256_QUAD(9);
        VL_SHA256_QUAD(10);
        VL_SHA256_QUAD(11);
        VL_SHA256_QUAD(12);
        VL_SHA256_QUAD(13);
        VL_SHA256_QUAD(14);
        VL_SHA256_QUAD(15);
        // Adds the block's starting state back, in the same ABEF and CDGH layout.
        s0 = _mm_add_epi32(s0, s0Save);
        s1 = _mm_add_epi32(s1, s1Save);
        data += 64;
    }
#undef VL_SHA256_QUAD

    // Back from ABEF / CDGH to ABCD EFGH.
    tmp = _mm_shuffle_epi32(s0, 0x1B);
    // Undoes the setup shuffles: s0 ends as A B C D and s1 as E F G H in lanes 0..3.
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    s0 = _mm_blend_epi16(tmp, s1, 0xF0);
    s1 = _mm_alignr_epi8(s1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}

} // namespace shaaccel
} // namespace VELLORA

#else // not x86: the dispatcher never picks these

namespace VELLORA {
namespace shaaccel {

// Forwards to the portable code, so these functions exist on every architecture and a direct call
// still updates the state correctly.
void sha1Hardware(std::uint32_t state[5], const unsigned char* data, std::size_t count)
{
    sha1Portable(state, data, count);
}

void sha256Hardware(std::uint32_t state[8], const unsigned char* data, std::size_t count)
{
    sha256Portable(state, data, count);
}

} // namespace shaaccel
} // namespace VELLORA

#endif
