// Base64: RFC 4648 vectors, sizes, the rules for "=", and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vlcommon/crypto/VLBase64.h>

namespace {

std::string encoded(const std::string& s)
{
    std::string out = "junk";
    EXPECT_TRUE(VLBase64::encode(s, out));
    return out;
}

std::string patternBytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 197 + (i >> 7) + 11) & 0xff);
    return s;
}

} // namespace

TEST(Base64, Rfc4648Vectors)
{
    const struct {
        std::string plain, text;
    } cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "abc", "YWJj" },
        { "A", "QQ==" },
        { std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8=" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.plain), c.text);
        std::string back = "junk";
        EXPECT_TRUE(VLBase64::decode(c.text, back)) << c.text;
        EXPECT_EQ(back, c.plain) << c.text;
    }
}

TEST(Base64, Sizes)
{
    const int encodeCases[][2] = { { 0, 0 }, { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 8 }, { -1, -1 }, { 2147483647, -1 } };
    for (const auto& c : encodeCases)
        EXPECT_EQ(VLBase64::getEncodeDstLen(c[0]), c[1]) << c[0];
    const int decodeCases[][2] = { { 0, 0 }, { 4, 3 }, { 8, 6 }, { 7, 3 }, { -4, -1 } };
    for (const auto& c : decodeCases)
        EXPECT_EQ(VLBase64::getdecodeDstLen(c[0]), c[1]) << c[0];
}

TEST(Base64, EncodeIntoBuffer)
{
    char dst[8];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(VLBase64::encode(reinterpret_cast<const unsigned char*>("A"), 1, dst, 4), 4);
    EXPECT_EQ(std::string(dst, 5), "QQ==#") << "no terminating zero";

    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(VLBase64::encode(reinterpret_cast<const unsigned char*>("abcd"), 4, dst, 7), -1);
    EXPECT_EQ(std::string(dst, 8), "########") << "nothing written when the buffer is too small";
    EXPECT_EQ(VLBase64::encode(reinterpret_cast<const unsigned char*>("abc"), -1, dst, 8), -1);
    EXPECT_EQ(VLBase64::encode(nullptr, 0, dst, 0), 0);
}

TEST(Base64, RoundTripOfEveryLengthAndOneMebibyte)
{
    for (std::size_t n = 0; n <= 200; ++n) {
        const std::string plain = patternBytes(n);
        const std::string text = encoded(plain);
        ASSERT_EQ(text.size(), static_cast<std::size_t>(VLBase64::getEncodeDstLen(static_cast<int>(n))));
        std::string back;
        ASSERT_TRUE(VLBase64::decode(text, back)) << n;
        ASSERT_EQ(back, plain) << n;
    }
    const std::string big = patternBytes(1 << 20);
    std::string back;
    ASSERT_TRUE(VLBase64::decode(encoded(big), back));
    EXPECT_EQ(back, big);
}

TEST(Base64, DecodeFailures)
{
    const std::string bad[] = {
        "QQ=", // not a multiple of 4
        "QQ==\n", // trailing line break
        "Zm9v\nYmF", // line break inside
        "Zm 9", // space
        "Zm9\x80", // byte beyond ASCII
        "Zm-_", // URL-safe alphabet is not ours
        std::string("Zm\0v", 4),
    };
    for (const auto& text : bad) {
        std::string out;
        EXPECT_FALSE(VLBase64::decode(text, out)) << text;
        unsigned char dst[16];
        EXPECT_EQ(VLBase64::decode(text.data(), static_cast<int>(text.size()), dst, sizeof dst), -1) << text;
    }

    unsigned char small[5];
    EXPECT_EQ(VLBase64::decode("Zm9vYmFy", 8, small, 5), -1) << "destination below len / 4 * 3";
    EXPECT_EQ(VLBase64::decode("Zm9v", -4, small, 5), -1);
}

// On failure the string holds len / 4 * 3 bytes: the groups before the bad one
// decoded, the rest zero. The bad byte is put at every position of a text
// long enough for the four-group fast path.
TEST(Base64, FailureKeepsTheGroupsBeforeTheBadOne)
{
    const std::string plain = patternBytes(48);
    const std::string text = encoded(plain);
    ASSERT_EQ(text.size(), 64u);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        std::string broken = text;
        broken[pos] = '*';
        std::string out;
        ASSERT_FALSE(VLBase64::decode(broken, out)) << pos;
        ASSERT_EQ(out.size(), 48u);
        const std::size_t good = pos / 4 * 3;
        EXPECT_EQ(out.substr(0, good), plain.substr(0, good)) << pos;
        EXPECT_EQ(out.substr(good), std::string(48 - good, '\0')) << pos;

        unsigned char dst[48];
        std::memset(dst, 0xEE, sizeof dst);
        ASSERT_EQ(VLBase64::decode(broken.data(), 64, dst, 48), -1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), good), plain.substr(0, good)) << pos;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dst) + good, 48 - good), std::string(48 - good, '\xEE'))
            << "nothing written from the failing group on, position " << pos;
    }
}

TEST(Base64, PaddingInsideTheText)
{
    const struct {
        std::string text, plain;
    } cases[] = {
        // A padded group in the middle ends that group only.
        { "QQ==Zm9v", "Afoo" },
        { "Zm8=Zm8=Zm9vYmFyZm9vYmFy", "fofofoobarfoobar" },
        // "=" in the third place and not the fourth drops the second byte only;
        // the third is made with "=" taken as the value 254.
        { "QQ=B", std::string("A\x81", 2) },
        // "=" in the first two places is taken as 254 and not reported.
        { "=AAA", std::string("\xf8\x00\x00", 3) },
        { "A=AA", std::string("\x0f\xe0\x00", 3) },
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(VLBase64::decode(c.text, out)) << c.text;
        EXPECT_EQ(out, c.plain) << c.text;
    }
}
