// UTF-8 <-> UTF-16 <-> GBK conversions, checked against Python's own codecs
// (utf-8, utf-16-le, gbk) run in a child process, plus malformed input and
// concurrent use.
#include <vlcommon/core/stdstring.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <filesystem>
#include <thread>

#include "VLTestSupport.h"

using namespace VELLORA;

namespace {



std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(vltest::readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string fromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::u16string utf16FromLE(const std::string& bytes)
{
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

std::u16string fromCodePoint(unsigned cp)
{
    if (cp < 0x10000)
        return std::u16string(1, static_cast<char16_t>(cp));
    cp -= 0x10000;
    return {static_cast<char16_t>(0xD800 | (cp >> 10)), static_cast<char16_t>(0xDC00 | (cp & 0x3FF))};
}

std::string python()
{
    // No Python to rely on under Windows: the reference tests skip there.
#ifndef _WIN32
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3", "/bin/python3"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec))
            return p;
    }
#endif
    return std::string();
}

// The reference: Python reads lists of code points and byte strings that this
// test generated and writes what its codecs make of them
// (tests/core/text_reference.py). A cross build for Windows, whose test has no
// Python to run, gets the lists and the answers made on the build machine
// (VLT_TEXT_REFERENCE_DIR).
#ifdef VLT_TEXT_REFERENCE_DIR
std::vector<std::string> words(const std::string& path)
{
    std::vector<std::string> out;
    std::istringstream in(vltest::readFile(path));
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}
#endif

class PythonReference : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new vltest::TempDir();
        const std::string py = python();
        if (py.empty()) {
#ifdef VLT_TEXT_REFERENCE_DIR
            s_ref = VLT_TEXT_REFERENCE_DIR;
            for (const std::string& cp : words(s_ref + "/gbk_chars.txt"))
                s_gbkChars.push_back(static_cast<unsigned>(std::stoul(cp, nullptr, 16)));
            s_gbkBytes = words(s_ref + "/gbk_bytes.txt");
            s_ready = !s_gbkChars.empty() && !s_gbkBytes.empty();
#endif
            return;
        }
        s_ref = s_dir->path();

        std::mt19937 rng(20261212);
        auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };

        // Mixed text in runs of one kind and of single characters, so that
        // the converters' block paths meet every mix: ASCII, 2-byte (Latin,
        // Cyrillic), CJK, other BMP characters, supplementary planes.
        std::ostringstream mixed;
        auto randomChar = [&](unsigned kind) {
            unsigned cp;
            switch (kind) {
            case 0:
                return pick(0, 0x7F);
            case 1:
                return pick(0x80, 0x7FF);
            case 2:
                return pick(0x4E00, 0x9FFF);
            case 3:
                do {
                    cp = pick(0x800, 0xFFFF);
                } while (cp >= 0xD800 && cp <= 0xDFFF);
                return cp;
            case 4:
                return pick(0x10000, 0x10FFFF);
            default:
                return pick(0xE000, 0xFFFF);
            }
        };
        for (int i = 0; i < 3000; ++i) {
            const unsigned kind = pick(0, 5);
            const unsigned run = pick(0, 1) != 0 ? 1 : pick(1, 40);
            for (unsigned n = 0; n < run; ++n)
                mixed << std::hex << randomChar(kind) << ' ';
        }
        vltest::writeFile(s_dir->file("mixed.txt"), mixed.str());

        // Characters for GBK: symbols, Latin/Greek/Cyrillic, CJK punctuation,
        // kana, a third of the unified ideographs, full-width forms, private
        // use and a sample of the rest.
        std::ostringstream chars;
        auto addRange = [&](unsigned lo, unsigned hi, unsigned step) {
            for (unsigned cp = lo; cp <= hi; cp += step) {
                s_gbkChars.push_back(cp);
                chars << std::hex << cp << ' ';
            }
        };
        addRange(0x00, 0x4FF, 1);
        addRange(0x2000, 0x26FF, 1);
        addRange(0x3000, 0x33FF, 1);
        addRange(0x4E00, 0x9FFF, 3);
        addRange(0xE000, 0xE8FF, 7);
        addRange(0xF900, 0xFFFF, 1);
        for (int i = 0; i < 500; ++i) {
            unsigned cp;
            do {
                cp = pick(0x500, 0xFFFF);
            } while (cp >= 0xD800 && cp <= 0xDFFF);
            s_gbkChars.push_back(cp);
            chars << std::hex << cp << ' ';
        }
        vltest::writeFile(s_dir->file("gbk_chars.txt"), chars.str());

        // Byte strings to decode: every single byte and every two-byte
        // sequence with a lead byte from 0x81 to 0xFE.
        std::ostringstream bytes;
        char hex[8];
        for (unsigned a = 0; a < 256; ++a) {
            std::snprintf(hex, sizeof hex, "%02x", a);
            s_gbkBytes.push_back(hex);
            bytes << hex << ' ';
            if (a < 0x81 || a > 0xFE)
                continue;
            for (unsigned b = 0; b < 256; ++b) {
                std::snprintf(hex, sizeof hex, "%02x%02x", a, b);
                s_gbkBytes.push_back(hex);
                bytes << hex << ' ';
            }
        }
        vltest::writeFile(s_dir->file("gbk_bytes.txt"), bytes.str());

        s_ready = vltest::runProcess(py, {std::string(VLT_SOURCE_DIR) + "/tests/core/text_reference.py", s_dir->path()}) == 0;
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        if (s_ref.empty())
            GTEST_SKIP() << "python3 not found";
        ASSERT_TRUE(s_ready) << "the Python reference script failed";
    }

    // A file of the reference.
    static std::string ref(const std::string& name) { return s_ref + "/" + name; }

    // The byte strings Python's gbk codec cannot decode.
    static const std::set<std::string>& unassigned()
    {
        static const std::set<std::string> pairs = [] {
            std::set<std::string> out;
            const std::vector<std::string> expected = readLines(ref("gbk_bytes.out"));
            for (std::size_t i = 0; i < expected.size() && i < s_gbkBytes.size(); ++i) {
                if (expected[i] == "-")
                    out.insert(fromHex(s_gbkBytes[i]));
            }
            return out;
        }();
        return pairs;
    }

    static vltest::TempDir* s_dir;
    static std::string s_ref;
    static bool s_ready;
    static std::vector<unsigned> s_gbkChars;
    static std::vector<std::string> s_gbkBytes;
};

vltest::TempDir* PythonReference::s_dir = nullptr;
std::string PythonReference::s_ref;
bool PythonReference::s_ready = false;
std::vector<unsigned> PythonReference::s_gbkChars;
std::vector<std::string> PythonReference::s_gbkBytes;

// Code page 936 maps 0x80 to the euro sign; Python's gbk codec leaves 0x80
// out. It is the only difference between the two tables on Linux (iconv's
// CP936). Windows' code page 936 also gives every byte pair that GBK leaves
// unassigned (the user-defined areas and a few more) a private-use character,
// one to one; such pairs and characters convert to nothing on Linux.
constexpr unsigned kEuro = 0x20AC;
#ifdef _WIN32
constexpr bool kPrivateUsePairs = true;
#else
constexpr bool kPrivateUsePairs = false;
#endif

bool isPrivateUse(unsigned cp)
{
    return cp >= 0xE000 && cp <= 0xF8FF;
}

TEST_F(PythonReference, Utf8AndUtf16AgreeWithPython)
{
    const std::string utf8 = vltest::readFile(ref("mixed.utf8"));
    const std::u16string utf16 = utf16FromLE(vltest::readFile(ref("mixed.utf16le")));
    ASSERT_GT(utf8.size(), 20000u);
    ASSERT_FALSE(utf16.empty());
    EXPECT_TRUE(UTF8ToUnicode(utf8) == utf16);
    EXPECT_TRUE(UnicodeToUTF8(utf16) == utf8);

    // Every prefix that ends on a character boundary converts to the
    // matching prefix, which exercises each tail length of the vector loops.
    for (std::size_t cut = 0; cut < 200; ++cut) {
        std::size_t n = cut;
        while (n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
            ++n;
        const std::u16string part = UTF8ToUnicode(utf8.substr(0, n));
        EXPECT_EQ(UnicodeToUTF8(part), utf8.substr(0, n));
        EXPECT_EQ(part, utf16.substr(0, part.size()));
    }
}

TEST_F(PythonReference, GbkEncodingAgreesWithPython)
{
    const std::vector<std::string> expected = readLines(ref("gbk_chars.out"));
    ASSERT_EQ(expected.size(), s_gbkChars.size());
    std::size_t encodable = 0;
    for (std::size_t i = 0; i < s_gbkChars.size(); ++i) {
        const unsigned cp = s_gbkChars[i];
        const std::u16string ch = fromCodePoint(cp);
        const std::string ours = UnicodeToGBK(ch);
        if (cp == kEuro) {
            EXPECT_EQ(ours, "\x80");
            continue;
        }
        if (expected[i] == "-") {
            if (kPrivateUsePairs && isPrivateUse(cp) && !ours.empty()) {
                // A pair Python cannot decode, and back to the same character.
                ASSERT_EQ(ours.size(), 2u) << std::hex << cp;
                EXPECT_EQ(unassigned().count(ours), 1u) << std::hex << cp;
                EXPECT_EQ(GBKToUnicode(ours), ch) << std::hex << cp;
                continue;
            }
            EXPECT_EQ(ours, "") << std::hex << cp;
            continue;
        }
        ++encodable;
        ASSERT_EQ(ours, fromHex(expected[i])) << std::hex << cp;
        EXPECT_EQ(GBKToUnicode(ours), ch) << std::hex << cp;
    }
    EXPECT_GT(encodable, 7000u); // mostly non-ASCII: ideographs, symbols, kana

    // Whole texts, in both directions and through the UTF-8 shortcuts.
    const std::string gbk = vltest::readFile(ref("gbk_text.gbk"));
    const std::string utf8 = vltest::readFile(ref("gbk_text.utf8"));
    EXPECT_TRUE(Utf8ToGBK(utf8) == gbk);
    EXPECT_TRUE(GBKToUtf8(gbk) == utf8);
    EXPECT_TRUE(UnicodeToGBK(UTF8ToUnicode(utf8)) == gbk);
}

TEST_F(PythonReference, GbkDecodingAgreesWithPython)
{
    const std::vector<std::string> expected = readLines(ref("gbk_bytes.out"));
    ASSERT_EQ(expected.size(), s_gbkBytes.size());
    std::size_t decoded = 0;
    for (std::size_t i = 0; i < s_gbkBytes.size(); ++i) {
        const std::string in = fromHex(s_gbkBytes[i]);
        const std::u16string ours = GBKToUnicode(in);
        if (in == "\x80") {
            EXPECT_EQ(ours, u"\u20ac");
            continue;
        }
        if (expected[i] == "-") {
            if (kPrivateUsePairs && ours.size() == 1 && isPrivateUse(ours[0]) && in.size() == 2) {
                EXPECT_EQ(UnicodeToGBK(ours), in) << s_gbkBytes[i];
                continue;
            }
            EXPECT_TRUE(ours.empty()) << s_gbkBytes[i];
            continue;
        }
        ++decoded;
        ASSERT_EQ(ours, utf16FromLE(fromHex(expected[i]))) << s_gbkBytes[i];
    }
    EXPECT_GT(decoded, 20000u);
}

// --- malformed input ------------------------------------------------------------------

TEST(TextEncoding, MalformedUtf8GivesEmpty)
{
    const std::string ascii40(40, 'a');
    const std::string bad[] = {
        "\x80",
        "\xBF",
        "\xC0\x80",         // overlong U+0000
        "\xC1\xBF",         // overlong U+007F
        "\xE0\x80\x80",     // overlong
        "\xE0\x9F\xBF",     // overlong U+07FF
        "\xF0\x8F\xBF\xBF", // overlong U+FFFF
        "\xED\xA0\x80",     // encoded high surrogate
        "\xED\xBF\xBF",     // encoded low surrogate
        "\xED\xA0\xBD\xED\xB8\x80", // CESU-8 pair
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\xFF",
        "\xFE\xFF",
        "\xC3",             // truncated
        "\xE4\xB8",
        "\xF0\x9F\x98",
        "\xC3\x28",         // bad continuation
        "\xE4\x28\xAD",
        "\xE4\xB8\x28",
        "\xF0\x9F\x28\x80",
        "abc\xE4",
        ascii40 + "\x80" + ascii40, // inside the vector path
        ascii40 + "\xE4\xB8",
        "\xE4\xB8\xAD" + ascii40 + "\xC0\xAF",
    };
    for (const std::string& s : bad) {
        EXPECT_TRUE(UTF8ToUnicode(s).empty()) << ::testing::PrintToString(s);
        EXPECT_TRUE(Utf8ToGBK(s).empty()) << ::testing::PrintToString(s);
    }
}

TEST(TextEncoding, Utf8Boundaries)
{
    const std::pair<std::string, std::u16string> good[] = {
        {"", u""},
        {std::string("\0", 1), std::u16string(1, u'\0')},
        {"\x7F", u"\x7F"},
        {"\xC2\x80", u"\u0080"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xEF\xBB\xBF" "a", u"\uFEFFa"}, // a BOM is an ordinary character
        {"\xF0\x90\x80\x80", u"\U00010000"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
    };
    for (const auto& c : good) {
        EXPECT_EQ(UTF8ToUnicode(c.first), c.second) << ::testing::PrintToString(c.first);
        EXPECT_EQ(UnicodeToUTF8(c.second), c.first) << ::testing::PrintToString(c.first);
    }
}

TEST(TextEncoding, UnpairedSurrogatesGiveEmpty)
{
    const std::u16string ascii20(20, u'a');
    const std::u16string bad[] = {
        {0xD800},
        {0xDC00},
        {u'a', 0xDBFF},
        {0xDC00, 0xD800},
        {0xD800, u'a'},
        {0xD800, 0xD800, 0xDC00},
        ascii20 + std::u16string{0xDFFF} + ascii20,
    };
    for (const std::u16string& s : bad) {
        EXPECT_TRUE(UnicodeToUTF8(s).empty()) << s.size();
        EXPECT_TRUE(UnicodeToGBK(s).empty()) << s.size();
    }
}

TEST(TextEncoding, GbkFailures)
{
    const std::string bad[] = {
        "\x81",              // lead byte without trail
        "abc\xD6",
        "\x81\x30",          // trail below 0x40
        "\x81\x7F",
        "\x81\xFF",
        "\xFF",
        "\xD6\xD0\xFF\xCE\xC4",
    };
    for (const std::string& s : bad) {
        EXPECT_TRUE(GBKToUnicode(s).empty()) << ::testing::PrintToString(s);
        EXPECT_TRUE(GBKToUtf8(s).empty()) << ::testing::PrintToString(s);
    }
    // Characters without a GBK form, alone or in the middle of text.
    EXPECT_TRUE(UnicodeToGBK(u"\U0001F600").empty());
    EXPECT_TRUE(UnicodeToGBK(u"\u4e2d\u0e01\u6587").empty()); // Thai ko kai
    EXPECT_TRUE(Utf8ToGBK("\xE4\xB8\xAD\xF0\x9F\x98\x80").empty());

    EXPECT_EQ(Utf8ToGBK("\xE4\xB8\xAD\xE6\x96\x87 GBK"), "\xD6\xD0\xCE\xC4 GBK");
    EXPECT_EQ(GBKToUtf8("\xD6\xD0\xCE\xC4 GBK"), "\xE4\xB8\xAD\xE6\x96\x87 GBK");
    EXPECT_EQ(GBKToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(GBKToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(UnicodeToGBK(std::u16string(u"\u4e2d\0x", 3)), std::string("\xD6\xD0\0x", 4));
}

// Each thread converts with its own converter; results never mix.
TEST(TextEncoding, ConcurrentGbkConversions)
{
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95 test \xC2\xB7 \xE2\x82\xAC";
    const std::string gbk = Utf8ToGBK(utf8);
    ASSERT_FALSE(gbk.empty());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + t) % 3 == 0) {
                    if (!GBKToUnicode("\x81").empty())
                        ++failures;
                } else if (Utf8ToGBK(utf8) != gbk || GBKToUtf8(gbk) != utf8) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
