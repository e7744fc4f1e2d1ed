// MD5, SHA-1, SHA-256 and HMAC-SHA1 against published vectors, in pieces and in
// one go, on the portable code and (where the processor has them) on the SHA
// extensions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vlcommon/crypto/CSHA1.h>
#include <vlcommon/crypto/CSHA256.h>
#include <vlcommon/crypto/VLHMAC_SHA1.h>
#include <vlcommon/crypto/VLMD5.h>

#include "VLTestSupport.h"
#include "crypto/VLShaAccel_p.h"

using VELLORA::CSHA1;
using VELLORA::CSHA256;
using VELLORA::VLHMAC_SHA1;

namespace {

std::string hex(const unsigned char* p, std::size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

const unsigned char* bytes(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

// 100003 bytes of a fixed pattern; the expected digests were computed with
// the openssl command-line tool.
std::string patternData()
{
    std::string s(100003, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>((i * 131 + 7 * (i >> 8) + 3) & 0xff);
    return s;
}

std::string md5Hex(const std::string& s)
{
    return VLMD5::get_md5(s);
}

std::string sha1Hex(const std::string& s)
{
    CSHA1 sha;
    sha.Update(bytes(s), static_cast<unsigned int>(s.size()));
    sha.Final();
    unsigned char out[20];
    sha.GetHash(out);
    return hex(out, 20);
}

std::string sha256Hex(const std::string& s)
{
    CSHA256 sha;
    sha.Update(bytes(s), static_cast<unsigned int>(s.size()));
    unsigned char out[32];
    sha.Final(out);
    return hex(out, 32);
}

std::string hmacHex(const std::string& text, const std::string& key)
{
    VLHMAC_SHA1 h;
    unsigned char out[20];
    h.HMAC_SHA1(bytes(text), static_cast<int>(text.size()), bytes(key), static_cast<int>(key.size()), out);
    return hex(out, 20);
}

const std::string kMillionA(1000000, 'a');
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

} // namespace

// ---------------------------------------------------------------- MD5

TEST(MD5, Rfc1321Vectors)
{
    const struct {
        std::string in, md5;
    } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" },
        { kMillionA, "7707d6ae4e027c70eea2a935c2296f21" },
        { patternData(), "16a82dd9ed64b3bd180cca63672bd318" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(md5Hex(c.in), c.md5) << "input of " << c.in.size() << " bytes";
}

TEST(MD5, DigestOnlyAfterFinalize)
{
    VLMD5 md5;
    md5.update(bytes("abc"), 3);
    unsigned char digest[16];
    std::memset(digest, 0x77, sizeof digest);
    EXPECT_FALSE(md5.get_digest(digest));
    for (unsigned char b : digest)
        ASSERT_EQ(b, 0x77) << "nothing may be written before finalize";

    md5.finalize();
    ASSERT_TRUE(md5.get_digest(digest));
    EXPECT_EQ(VLMD5::translate(digest), "900150983cd24fb0d6963f7d28e17f72");

    // A second finalize and late updates leave the digest alone.
    md5.update(bytes("more"), 4);
    md5.finalize();
    ASSERT_TRUE(md5.get_digest(digest));
    EXPECT_EQ(VLMD5::translate(digest), "900150983cd24fb0d6963f7d28e17f72");

    // Copies carry the state.
    VLMD5 partial;
    partial.update(bytes("ab"), 2);
    VLMD5 copy = partial;
    copy.update(bytes("c"), 1);
    copy.finalize();
    ASSERT_TRUE(copy.get_digest(digest));
    EXPECT_EQ(VLMD5::translate(digest), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(MD5, TranslateIsLowercaseInByteOrder)
{
    unsigned char digest[16];
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<unsigned char>(0xAB + i * 0x11);
    const std::string text = VLMD5::translate(digest);
    EXPECT_EQ(text, "abbccddeef00112233445566778899aa");
}

TEST(MD5, HashesTheRestOfAFileAndClosesIt)
{
    vltest::TempDir dir;
    const std::string data = patternData();
    const std::string path = dir.file("data.bin");
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
        std::fclose(f);
    }

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const int fd = fileno(f);
    VLMD5 whole(f);
    EXPECT_FALSE(vltest::crtDescriptorOpen(fd)) << "the stream must be closed";
    unsigned char digest[16];
    ASSERT_TRUE(whole.get_digest(digest));
    EXPECT_EQ(VLMD5::translate(digest), "16a82dd9ed64b3bd180cca63672bd318");

    // update(FILE*) starts where the stream stands and adds to earlier bytes.
    f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fseek(f, 1000, SEEK_SET), 0);
    VLMD5 split;
    split.update(bytes(data), 1000);
    split.update(f);
    split.finalize();
    ASSERT_TRUE(split.get_digest(digest));
    EXPECT_EQ(VLMD5::translate(digest), "16a82dd9ed64b3bd180cca63672bd318");

    VLMD5 none(static_cast<FILE*>(nullptr));
    ASSERT_TRUE(none.get_digest(digest));
    EXPECT_EQ(VLMD5::translate(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

// The padding puts the length into the same block or into one more: every
// length across two block boundaries, folded into one digest per function
// (the references were computed with Python's hashlib).
TEST(HashPadding, EveryLengthUpToTwoBlocksAndABit)
{
    const struct {
        const char* name;
        std::string (*hexOf)(const std::string&);
        const char* expected;
    } cases[] = {
        { "md5", md5Hex, "67d0478724184ef2f150694aad56da99877fb2256cc55df0d27f9e034f2b4304" },
        { "sha1", sha1Hex, "9597a986b87ff1716dc4e321e90d07bb808f9bc6515bbf049e288e040dfb995e" },
        { "sha256", sha256Hex, "5eee4c50e1b5ec4f1a47f34c25ca988850b49da7904f5ab1b3abc5cc0ae66ef9" },
    };
    for (const auto& c : cases) {
        std::string all;
        for (std::size_t n = 0; n <= 130; ++n)
            all += c.hexOf(std::string(n, 'a'));
        EXPECT_EQ(sha256Hex(all), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------- SHA, both paths

class ShaPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam() && !VELLORA::shaaccel::hardwareAvailable())
            GTEST_SKIP() << "this processor has no SHA extensions";
        VELLORA::shaaccel::setHardwareAllowed(GetParam());
    }
    void TearDown() override { VELLORA::shaaccel::setHardwareAllowed(true); }
};

INSTANTIATE_TEST_SUITE_P(Crypto, ShaPaths, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "ShaExtensions" : "Portable"; });

TEST_P(ShaPaths, Sha1Vectors)
{
    const struct {
        std::string in, sha1;
    } cases[] = {
        { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
        { patternData(), "d630b26a1e40823e1898caf8b503f1a7ec057cc1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha1Hex(c.in), c.sha1) << "input of " << c.in.size() << " bytes";
}

TEST_P(ShaPaths, Sha256Vectors)
{
    const struct {
        std::string in, sha256;
    } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
        { patternData(), "cfaf2dbea7c99689babda7eacabdc344b4d0f03a1c734d7e04e3addf093bfa2f" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256Hex(c.in), c.sha256) << "input of " << c.in.size() << " bytes";
}

TEST_P(ShaPaths, Rfc2202HmacSha1)
{
    const struct {
        std::string key, text, mac;
    } cases[] = {
        { std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00" },
        { "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79" },
        { std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3" },
        { "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
            std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da" },
        { std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04" },
        { std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
            "aa4ae5e15272d00e95705637ce8a3b55ed402112" },
        { std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
            "e8e99d0f45237d786d6bbaa7965c7808bbff1a91" },
        // Far beyond the 4032 bytes a fixed working buffer would hold.
        { "a secret key", patternData(), "77def48889a4d732abe40f165793d1b8eeab9511" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hmacHex(c.text, c.key), c.mac) << "key of " << c.key.size() << " bytes";
}

TEST_P(ShaPaths, OneObjectServesManyHmacCalls)
{
    VLHMAC_SHA1 h;
    unsigned char first[20], second[20], state[20];
    const std::string key(80, '\xaa');
    h.HMAC_SHA1(bytes("Hi There"), 8, bytes(key), 80, first);
    h.HMAC_SHA1(bytes("Hi There"), 8, bytes(key), 80, second);
    EXPECT_EQ(hex(first, 20), hex(second, 20));
    h.GetHash(state);
    EXPECT_EQ(hex(state, 20), hex(second, 20));

    // An empty message (null pointer allowed) and a negative length agree.
    unsigned char empty[20], negative[20];
    h.HMAC_SHA1(nullptr, 0, bytes("k"), 1, empty);
    h.HMAC_SHA1(bytes("ignored"), -5, bytes("k"), 1, negative);
    EXPECT_EQ(hex(empty, 20), hex(negative, 20));
    EXPECT_EQ(hex(empty, 20), "3a84a218ee6665209bb70e84525dd837645a1965");
}

// Every way of cutting a buffer into two updates, and byte by byte, gives the
// one-shot digest. The buffer spans several blocks so that the cuts fall
// before, inside and after the block boundaries.
TEST_P(ShaPaths, IncrementalUpdatesMatchOneShot)
{
    const std::string data = patternData().substr(0, 333);
    const std::string md5 = md5Hex(data), sha1 = sha1Hex(data), sha256 = sha256Hex(data);

    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        const unsigned int a = static_cast<unsigned int>(cut), b = static_cast<unsigned int>(data.size() - cut);
        VLMD5 m;
        m.update(bytes(data), a);
        m.update(bytes(data) + cut, b);
        m.finalize();
        unsigned char d16[16];
        ASSERT_TRUE(m.get_digest(d16));
        ASSERT_EQ(VLMD5::translate(d16), md5) << "MD5 cut at " << cut;

        CSHA1 s1;
        s1.Update(bytes(data), a);
        s1.Update(bytes(data) + cut, b);
        s1.Final();
        unsigned char d20[20];
        s1.GetHash(d20);
        ASSERT_EQ(hex(d20, 20), sha1) << "SHA-1 cut at " << cut;

        CSHA256 s256;
        s256.Update(bytes(data), a);
        s256.Update(bytes(data) + cut, b);
        unsigned char d32[32];
        s256.Final(d32);
        ASSERT_EQ(hex(d32, 32), sha256) << "SHA-256 cut at " << cut;
    }

    VLMD5 m;
    CSHA1 s1;
    CSHA256 s256;
    for (std::size_t i = 0; i < data.size(); ++i) {
        m.update(bytes(data) + i, 1);
        s1.Update(bytes(data) + i, 1);
        s256.Update(bytes(data) + i, 1);
    }
    m.finalize();
    s1.Final();
    unsigned char d16[16], d20[20], d32[32];
    ASSERT_TRUE(m.get_digest(d16));
    s1.GetHash(d20);
    s256.Final(d32);
    EXPECT_EQ(VLMD5::translate(d16), md5);
    EXPECT_EQ(hex(d20, 20), sha1);
    EXPECT_EQ(hex(d32, 32), sha256);
}

// After Final an object starts a new message; a copy continues independently.
TEST_P(ShaPaths, ObjectsAreReusableAndCopyable)
{
    CSHA1 s1;
    s1.Update(bytes("xyz"), 3);
    s1.Final();
    s1.Update(bytes("abc"), 3);
    s1.Final();
    unsigned char d20[20];
    s1.GetHash(d20);
    EXPECT_EQ(hex(d20, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    CSHA256 s256;
    s256.Update(bytes("xyz"), 3);
    unsigned char d32[32];
    s256.Final(d32);
    s256.Update(bytes("ab"), 2);
    CSHA256 copy = s256;
    copy.Update(bytes("c"), 1);
    copy.Final(d32);
    EXPECT_EQ(hex(d32, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    s256.Update(bytes("x"), 1);
    s256.Final(d32);
    EXPECT_EQ(hex(d32, 32), sha256Hex("abx"));
}

// The two paths agree on every length around the block boundaries, including
// multi-block runs that the SHA-extension code handles in one call.
TEST(ShaPathsAgree, OnEveryLengthUpToFiveBlocks)
{
    if (!VELLORA::shaaccel::hardwareAvailable())
        GTEST_SKIP() << "this processor has no SHA extensions";
    const std::string data = patternData().substr(0, 320);
    for (std::size_t len = 0; len <= data.size(); ++len) {
        const std::string part = data.substr(0, len);
        VELLORA::shaaccel::setHardwareAllowed(false);
        const std::string p1 = sha1Hex(part), p256 = sha256Hex(part);
        VELLORA::shaaccel::setHardwareAllowed(true);
        ASSERT_EQ(sha1Hex(part), p1) << len;
        ASSERT_EQ(sha256Hex(part), p256) << len;
    }
}
