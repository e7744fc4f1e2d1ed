// stdstring statics, C-string helpers, number parsing, time text, colour
// values, UUIDs, CRC-16 and byte order.
#include <vlcommon/core/stdstring.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

using VELLORA::stdstring;
using StrList = std::vector<std::string>;

namespace {

// --- searching and comparing ------------------------------------------------

struct AffixCase {
    // Subject string passed to both startsWith and endsWith.
    const char* s;
    const char* affix;
    // When false, only ASCII letters are folded before comparing.
    bool caseSensitive;
    // Expected startsWith result; ends is the expected endsWith result for the same inputs.
    bool starts;
    bool ends;
};

TEST(StdString, StartsAndEndsWithStrings)
{
    // An empty affix matches at both ends of any string, even an empty one, and an affix longer
    // than the subject never matches.
    const AffixCase cases[] = {
        {"", "", true, true, true},
        {"", "a", true, false, false},
        {"abc", "", true, true, true},
        {"abc", "", false, true, true},
        {"Hello", "hE", false, true, false},
        {"Hello", "hE", true, false, false},
        {"Hello", "He", true, true, false},
        {"Hello", "LLO", false, false, true},
        {"Hello", "llo", true, false, true},
        {"abc", "abcd", true, false, false},
        {"abc", "abcd", false, false, false},
        {"abc", "abc", true, true, true},
        {"ABC", "abc", false, true, true},
        // Only ASCII letters fold: other bytes compare exactly.
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9", false, false, true},
        {"[x]", "{", false, false, false},
    };
    for (const AffixCase& c : cases) {
        // The trace names the subject, the affix and the mode, so a failing row can be found.
        SCOPED_TRACE(std::string(c.s) + " / " + c.affix + (c.caseSensitive ? " cs" : " ci"));
        EXPECT_EQ(stdstring::startsWith(c.s, c.affix, c.caseSensitive), c.starts);
        EXPECT_EQ(stdstring::endsWith(c.s, c.affix, c.caseSensitive), c.ends);
    }
}

TEST(StdString, StartsAndEndsWithChar)
{
    // An empty string neither starts nor ends with any character, whatever the case mode.
    EXPECT_FALSE(stdstring::startsWith(std::string(), 'a', true));
    EXPECT_FALSE(stdstring::endsWith(std::string(), 'a', false));
    EXPECT_TRUE(stdstring::startsWith("abc", 'A', false));
    EXPECT_FALSE(stdstring::startsWith("abc", 'A', true));
    EXPECT_TRUE(stdstring::endsWith("abC", 'c', false));
    EXPECT_FALSE(stdstring::endsWith("abC", 'c', true));
    EXPECT_TRUE(stdstring::endsWith("abC", 'C', true));
    // '@' and '`' differ from 'A' and 'a' by exactly the case bit, so a fold that flipped bit 0x20
    // on any byte would wrongly match here.
    EXPECT_FALSE(stdstring::startsWith("@bc", '`', false)); // '@' and '`' are not letters
}

TEST(StdString, IndexOfAndLastIndexOf)
{
    struct Case {
        const char* s;
        const char* sub;
        int from;
        bool cs;
        int index;
    };
    // For indexOf, from is where the forward search begins; a negative from or one past the end
    // gives -1, and an empty needle is found at from.
    const Case first[] = {
        {"abcabc", "bc", 0, true, 1},   {"abcabc", "bc", 2, true, 4},   {"abcabc", "bc", 5, true, -1},
        {"abcabc", "BC", 0, true, -1},  {"abcabc", "BC", 0, false, 1},  {"abcabc", "bc", -1, true, -1},
        {"abcabc", "bc", 7, true, -1},  {"abcabc", "", 0, true, 0},     {"abc", "abcd", 0, true, -1},
        {"", "", 0, true, 0},           {"", "a", 0, true, -1},
    };
    for (const Case& c : first) {
        SCOPED_TRACE(std::string(c.s) + " / " + c.sub + " from " + std::to_string(c.from));
        EXPECT_EQ(stdstring::indexOf(c.s, c.sub, c.from, c.cs), c.index);
    }
    // For lastIndexOf, from is the last start position allowed, and -1 means the whole string. In
    // "abcabc" with from 3, the match at 4 is too late, so 1 is returned. A from of 100 is clamped
    // to the end, and -2 gives -1.
    const Case last[] = {
        {"abcabc", "bc", -1, true, 4}, {"abcabc", "bc", 3, true, 1},   {"abcabc", "bc", 4, true, 4},
        {"abcabc", "bc", 0, true, -1}, {"abcABC", "bc", -1, false, 4}, {"abcABC", "bc", -1, true, 1},
        {"abcabc", "x", -1, true, -1}, {"abcabc", "bc", -2, true, -1}, {"abcabc", "bc", 100, true, 4},
    };
    for (const Case& c : last) {
        SCOPED_TRACE(std::string(c.s) + " / " + c.sub + " from " + std::to_string(c.from));
        EXPECT_EQ(stdstring::lastIndexOf(c.s, c.sub, c.from, c.cs), c.index);
    }
}

TEST(StdString, Strnicmp)
{
    // 'c' against 'd' decides within the first three characters.
    EXPECT_LT(stdstring::strnicmp("abc", "ABD", 3), 0);
    // Only two characters are compared, and "ab" equals "AB".
    EXPECT_EQ(stdstring::strnicmp("abc", "ABD", 2), 0);
    // When one string ends first the result is exactly -1 or 1, not the byte difference.
    EXPECT_EQ(stdstring::strnicmp("ab", "abc", 5), -1);
    EXPECT_EQ(stdstring::strnicmp("abc", "ab", 5), 1);
    // A count of 0 compares nothing and returns 0; a count of -1 compares to the end of the
    // strings.
    EXPECT_EQ(stdstring::strnicmp("abc", "xyz", 0), 0);
    EXPECT_EQ(stdstring::strnicmp("HeLLo", "hello", -1), 0);
    EXPECT_EQ(stdstring::strnicmp("", "", 4), 0);
    // The difference of the folded bytes, taken as signed chars.
    EXPECT_EQ(stdstring::strnicmp("b", "A", 1), 'b' - 'a');
    // 0x80 taken as signed char is negative, so it sorts below 'a'.
    EXPECT_EQ(stdstring::strnicmp("\x80", "a", 1), static_cast<signed char>('\x80') - 'a');
    EXPECT_LT(stdstring::strnicmp("\x80", "a", 1), 0);
}

TEST(StdString, AsciiSpaceSet)
{
    // All 256 byte values are tried: only tab, newline, vertical tab, form feed, carriage return
    // and space count as space, unlike a locale-dependent isspace.
    for (int c = 0; c < 256; ++c) {
        const bool expected = c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32;
        EXPECT_EQ(stdstring::ascii_isspace(static_cast<char>(c)), expected) << c;
    }
}

// --- building and editing ---------------------------------------------------------

TEST(StdString, Substr)
{
    EXPECT_EQ(stdstring::substr("hello", 1, 3), "ell");
    EXPECT_EQ(stdstring::substr("hello", 3, 100), "lo");
    // A start equal to the length gives an empty string.
    EXPECT_EQ(stdstring::substr("hello", 5, 1), "");
    // A very large start gives an empty string and does not wrap around.
    EXPECT_EQ(stdstring::substr("hello", 0xFFFFFFFFu, 1), "");
    // The UTF-16 form counts code units, so index 1 is the é unit.
    EXPECT_EQ(stdstring::substr(u"h\u00e9llo", 1, 2), u"\u00e9l");
    EXPECT_EQ(stdstring::substr(u"abc", 3, 2), u"");
}

TEST(StdString, Replace)
{
    struct Case {
        const char* s;
        const char* from;
        const char* to;
        const char* result;
    };
    // Replacement runs left to right over matches that do not overlap: "aaaa" with "aa" to "a"
    // gives two matches and so "aa". An empty search string changes nothing.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // replaced text is not searched again
        {"aaa", "", "x", "aaa"},
        {"a.b.c", ".", "::", "a::b::c"},
        {"abab", "ab", "", ""},
        {"xabcx", "abc", "b", "xbx"},
        {"nothing", "zz", "y", "nothing"},
        {"aaaa", "aa", "a", "aa"},
    };
    for (const Case& c : cases) {
        // replace edits the string in place, so each case works on its own copy.
        std::string s = c.s;
        stdstring::replace(s, c.from, c.to);
        EXPECT_EQ(s, c.result) << c.s << " " << c.from << " -> " << c.to;
    }
    // Each Chinese character here is one UTF-16 unit, replaced by two units.
    std::u16string w = u"\u4e2d-\u4e2d";
    stdstring::replace(w, u"\u4e2d", u"\u6587\u6587");
    EXPECT_EQ(w, u"\u6587\u6587-\u6587\u6587");
    // The wide form also ignores an empty search string.
    stdstring::replace(w, u"", u"x");
    EXPECT_EQ(w, u"\u6587\u6587-\u6587\u6587");
}

TEST(StdString, Trimmed)
{
    // Only the six ASCII space bytes are trimmed: the 0xA0 byte and an embedded zero byte are
    // kept.
    const std::pair<std::string, std::string> cases[] = {
        {"  a b  ", "a b"}, {"\t\n\v\f\rx\r\n", "x"}, {"   ", ""},     {"", ""},
        {"abc", "abc"},     {"\xA0x\xA0", "\xA0x\xA0"}, {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        std::string s = c.first;
        // trimmed both changes its argument and returns the result, so both are checked.
        EXPECT_EQ(stdstring::trimmed(s), c.second);
        EXPECT_EQ(s, c.second);
    }
}

TEST(StdString, CaseMappingCopiesAndInPlace)
{
    // The trailing É is UTF-8, two bytes outside ASCII, which the narrow forms must leave as they
    // are.
    const std::string mixed = "Hello, World 123 \xC3\x89";
    EXPECT_EQ(stdstring::toLower(mixed), "hello, world 123 \xC3\x89");
    EXPECT_EQ(stdstring::toUpper(mixed), "HELLO, WORLD 123 \xC3\x89");
    EXPECT_EQ(mixed, "Hello, World 123 \xC3\x89"); // the copy forms leave the argument alone

    std::string s = mixed;
    stdstring::toLower(&s);
    EXPECT_EQ(s, "hello, world 123 \xC3\x89");
    stdstring::toUpper(&s);
    EXPECT_EQ(s, "HELLO, WORLD 123 \xC3\x89");
    // A null pointer is accepted by the in-place form and does nothing.
    stdstring::toLower(static_cast<std::string*>(nullptr));

    // Wide forms follow the C locale's towlower/towupper: ASCII at least, and
    // surrogate units stay untouched.
    const std::u16string w = u"AbC\u4e2d\U0001F600";
    EXPECT_EQ(stdstring::toLower(w), u"abc\u4e2d\U0001F600");
    EXPECT_EQ(stdstring::toUpper(w), u"ABC\u4e2d\U0001F600");
    std::u16string wi = w;
    stdstring::toUpper(&wi);
    EXPECT_EQ(wi, u"ABC\u4e2d\U0001F600");

    // With a UTF-8 locale the wide forms map beyond ASCII.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = old ? old : "C";
    // The checks only run where C.UTF-8 is installed; otherwise setlocale returns null and they
    // are skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(stdstring::toLower(std::u16string(u"\u00c9\u0391")), u"\u00e9\u03b1");
        EXPECT_EQ(stdstring::toUpper(std::u16string(u"\u00e9\u03b1")), u"\u00c9\u0391");
        // The saved locale is restored only on the branch that changed it.
        std::setlocale(LC_CTYPE, saved.c_str());
    }
}

TEST(StdString, FormatString)
{
    EXPECT_EQ(stdstring::FormatString("%d-%s-%.2f", 42, "x", 1.5), "42-x-1.50");
    EXPECT_EQ(stdstring::FormatString("%s", ""), "");
    // A null format gives an empty string rather than failing.
    EXPECT_EQ(stdstring::FormatString(nullptr), "");
    const std::string big(5000, 'q');
    // A 5000-character argument must come back whole, so output of any length is kept in full.
    EXPECT_EQ(stdstring::FormatString("<%s>", big.c_str()), "<" + big + ">");
    // %lld with an explicit long long checks that 64-bit values pass through the varargs.
    EXPECT_EQ(stdstring::FormatString("%lld", static_cast<long long>(-9000000000LL)), "-9000000000");
}

TEST(StdString, JoinString)
{
    // Empty pieces before the first non-empty one add no separator, but later empty pieces do: "",
    // "a", "", "b" gives "a,,b".
    EXPECT_EQ(stdstring::JoinString({"", "a", "", "b"}, ","), "a,,b");
    EXPECT_EQ(stdstring::JoinString({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(stdstring::JoinString({}, ","), "");
    EXPECT_EQ(stdstring::JoinString({"", ""}, ","), "");
    EXPECT_EQ(stdstring::JoinString({"a", ""}, ","), "a,");
}

TEST(StdString, SplitString)
{
    struct Case {
        std::string s;
        char sep;
        bool keepEmpty;
        StrList pieces;
    };
    // keepEmpty keeps the empty pieces between, before and after separators, so "," gives two
    // empty pieces. An empty input gives no pieces in either mode.
    const Case cases[] = {
        {"a,b,", ',', true, {"a", "b", ""}},
        {"a,b,", ',', false, {"a", "b"}},
        {"a,,b", ',', false, {"a", "b"}},
        {"a,,b", ',', true, {"a", "", "b"}},
        {",a", ',', true, {"", "a"}},
        {",", ',', true, {"", ""}},
        {",", ',', false, {}},
        {"", ',', true, {}},
        {"", ',', false, {}},
        {"abc", ',', true, {"abc"}},
        {std::string("a,b\0,c", 6), ',', true, {"a", "b"}}, // the scan ends at a zero byte
        {"a b", '\0', true, {"a b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s + (c.keepEmpty ? " keep" : " drop"));
        // The list starts with a stale entry to show that SplitString clears it before filling it.
        StrList list = {"stale"};
        // The return value is the number of pieces stored.
        EXPECT_EQ(stdstring::SplitString(list, c.s, c.sep, c.keepEmpty), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(list, c.pieces);
    }
    // The namespace form differs only for an empty string.
    StrList list;
    // Unlike the stdstring form, the namespace form returns one empty piece for an empty string
    // when keepEmpty is set.
    EXPECT_EQ(VELLORA::SplitString(list, "", ',', true), 1);
    EXPECT_EQ(list, StrList{""});
    EXPECT_EQ(VELLORA::SplitString(list, "", ',', false), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(VELLORA::SplitString(list, "x,,y,", ',', true), 4);
    EXPECT_EQ(list, (StrList{"x", "", "y", ""}));
}

TEST(StdString, SplitStringRgx)
{
    struct Case {
        std::string s;
        std::string pattern;
        bool keepEmpty;
        StrList pieces;
    };
    // The pieces are the text between regex matches. When the input ends with a match, no empty
    // piece follows it even with keepEmpty, so "1a2" gives "" and "a".
    const Case cases[] = {
        {"a1b22c", "[0-9]+", false, {"a", "b", "c"}},
        {"1a2", "[0-9]", true, {"", "a"}}, // no empty piece after the last match
        {"1a2", "[0-9]", false, {"a"}},
        {"a,,b", ",", true, {"a", "", "b"}},
        {"a,,b", ",", false, {"a", "b"}},
        {"plain", ";", true, {"plain"}},
        {"", ",", true, {}},
        {"a  b\tc", "\\s+", false, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s + " / " + c.pattern);
        StrList list = {"stale"};
        EXPECT_EQ(stdstring::SplitStringRgx(list, c.s, c.pattern, c.keepEmpty), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(list, c.pieces);
    }
    StrList list = {"stale"};
    // An invalid pattern makes the call return 0 with an empty list instead of throwing.
    EXPECT_EQ(stdstring::SplitStringRgx(list, "a(b", "(", true), 0); // invalid pattern: no throw
    EXPECT_TRUE(list.empty());
}

// One long match makes the regex matcher recurse deeply (a run of 30 000
// spaces already overflows an 8 MiB stack); it must still split, also when
// called from a thread with a small stack.
#if defined(__SANITIZE_THREAD__)
#define VLT_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// VLT_TSAN is set only under ThreadSanitizer, detected either by the GCC macro or by the Clang
// feature test.
#define VLT_TSAN 1
#endif
#endif

TEST(StdString, SplitStringRgxLongMatch)
{
#if defined(VLT_TSAN)
    // ThreadSanitizer's own shadow call stack is far smaller than the real
    // one; keep the recursion within it.
    const std::size_t run = 2000;
#else
    // 100000 spaces is well beyond the 30000 that already overflows an 8 MiB stack, so a matcher
    // that recursed per character would crash here.
    const std::size_t run = 100000;
#endif
    // The text is "a", a run of spaces, "b", half as many semicolons, then "c", so each separator
    // forms one long match.
    const std::string text = "a" + std::string(run, ' ') + "b" + std::string(run / 2, ';') + "c";
    StrList list;
    EXPECT_EQ(stdstring::SplitStringRgx(list, text, "\\s+|;+", false), 3);
    EXPECT_EQ(list, (StrList{"a", "b", "c"}));

    StrList fromThread;
    // A std::thread gets the platform's default thread stack, which can be smaller than the main
    // stack, and the split must still complete there.
    std::thread worker([&] { stdstring::SplitStringRgx(fromThread, text, "(\\s|;)+", false); });
    worker.join();
    EXPECT_EQ(fromThread, (StrList{"a", "b", "c"}));
}

// --- numbers -----------------------------------------------------------------------

TEST(StdString, IntegerParsing)
{
    struct Case {
        const char* s;
        int i;
        std::int64_t ll;
    };
    // stoi and stol give 0 when the value does not fit in 32 bits, rather than clamping, and stoll
    // gives 0 outside the 64-bit range. Parsing skips leading ASCII space, accepts one sign, stops
    // at the first non-digit, and reads decimal only, so "0x1F" gives 0 and a leading 0xA0 byte
    // gives 0.
    const Case cases[] = {
        {"  -12xyz", -12, -12},
        {"x", 0, 0},
        {"", 0, 0},
        {"99999999999", 0, 99999999999LL},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 0, 2147483648LL},
        {"-2147483648", -2147483647 - 1, -2147483648LL},
        {"-2147483649", 0, -2147483649LL},
        {"+7", 7, 7},
        {"- 7", 0, 0},
        {"\t\n 42 ", 42, 42},
        {"0x1F", 0, 0},
        {"007", 7, 7},
        {"9223372036854775807", 0, INT64_MAX},
        {"9223372036854775808", 0, 0},
        {"-9223372036854775808", 0, INT64_MIN},
        {"-9223372036854775809", 0, 0},
        {"123456789012345678901234567890", 0, 0},
        {"\xA0" "5", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(stdstring::stoi(c.s), c.i);
        // stol is expected to equal the 32-bit result even where long is 64 bits.
        EXPECT_EQ(stdstring::stol(c.s), static_cast<long>(c.i));
        EXPECT_EQ(stdstring::stoll(c.s), c.ll);
    }
}

TEST(StdString, FloatParsing)
{
    struct Case {
        const char* s;
        double d;
    };
    // Out-of-range results give 0.0 instead of infinity, and so do subnormal values such as
    // 1e-310. "inf", "nan" and hex are not read. Parsing stops at the first character that cannot
    // continue the number, so "2e" gives 2 and "1,5" gives 1.
    const Case cases[] = {
        {"3.25", 3.25},   {"  -0.5kg", -0.5}, {"1e3", 1000.0}, {"1E-2x", 0.01},  {"2e", 2.0},
        {".5", 0.5},      {"5.", 5.0},        {"+4", 4.0},     {"x1", 0.0},      {"", 0.0},
        {".", 0.0},       {"-", 0.0},         {"1e400", 0.0},  {"-1e400", 0.0}, {"1e-400", 0.0},
        {"1e-310", 0.0},  {"inf", 0.0},       {"nan", 0.0},    {"0x10", 0.0},    {"1,5", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(stdstring::stod(c.s), c.d);
    }
    // '.' stays the decimal point whatever the locale.
    EXPECT_FLOAT_EQ(stdstring::stof("1.5"), 1.5f);
    // 1e39 overflows float and 1e-50 underflows it, and both give 0.
    EXPECT_EQ(stdstring::stof("1e39"), 0.0f);   // beyond float
    EXPECT_EQ(stdstring::stof("1e-50"), 0.0f);  // below float
    EXPECT_FLOAT_EQ(stdstring::stof("-2.5e3"), -2500.0f);
}

TEST(StdString, TruthValues)
{
    // A string is true when it starts with a digit from 1 to 9 or with t or T. Leading space is
    // not skipped, so " true" is false, and "yes" is false.
    const std::pair<const char*, bool> cases[] = {
        {"1", true},  {"9x", true},   {"t", true},     {"True", true},   {"0", false},
        {"f", false}, {"yes", false}, {" true", false}, {"false", false},
    };
    for (const auto& c : cases) {
        // The default passed is the opposite of the expected answer, so only a decoded value can
        // pass.
        EXPECT_EQ(stdstring::stob(c.first, !c.second), c.second) << c.first;
    }
    // Only an empty string returns the default.
    EXPECT_TRUE(stdstring::stob("", true));
    EXPECT_FALSE(stdstring::stob("", false));
}

// --- C-string helpers ------------------------------------------------------------------

TEST(CStringHelpers, HexRoundTrip)
{
    // out[3] starts as 0xEE and lies outside the two bytes the call should write.
    unsigned char out[4] = {0, 0, 0, 0xEE};
    // Four hex digits in either case give two bytes, and the byte count is returned.
    EXPECT_EQ(VELLORA::HexToBuf("0aFf", 4, out), 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    // out[2] still holds its earlier zero: nothing is written past the decoded bytes.
    EXPECT_EQ(out[2], 0);

    char hex[5] = {0, 0, 0, 0, 'z'};
    // BufToHex writes uppercase digits and returns the number of characters written.
    EXPECT_EQ(VELLORA::BufToHex(out, 2, hex), 4);
    EXPECT_EQ(std::string(hex, 5), "0AFFz"); // no terminator written

    EXPECT_EQ(VELLORA::HexToBuf("abc", 3, out), 1); // odd last character ignored
    EXPECT_EQ(out[0], 0xAB);
    // A single hex digit gives no byte.
    EXPECT_EQ(VELLORA::HexToBuf("a", 1, out), 0);

    // Every byte value survives the round trip.
    unsigned char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    char text[512];
    // 256 bytes need 512 hex characters, so the text buffer has no room for a terminator and none
    // is needed.
    ASSERT_EQ(VELLORA::BufToHex(all, 256, text), 512);
    unsigned char back[256];
    ASSERT_EQ(VELLORA::HexToBuf(text, 512, back), 256);
    EXPECT_EQ(std::memcmp(all, back, 256), 0);
}

TEST(CStringHelpers, FindStr)
{
    char hay[] = "hello world";
    char world[] = "world";
    char lo[] = "lo";
    // A len of -1 searches the whole string.
    EXPECT_EQ(VELLORA::FindStr(hay, world, -1), hay + 6);
    EXPECT_EQ(VELLORA::FindStr(hay, world, 11), hay + 6);
    // With len 10 the search covers "hello worl", so "world" cannot fit.
    EXPECT_EQ(VELLORA::FindStr(hay, world, 10), nullptr); // the match would run past len
    // "lo" at 3 ends at 5, exactly within len 5; with len 4 it no longer fits.
    EXPECT_EQ(VELLORA::FindStr(hay, lo, 5), hay + 3);
    EXPECT_EQ(VELLORA::FindStr(hay, lo, 4), nullptr);
    EXPECT_EQ(VELLORA::FindStr(hay, world, 0), nullptr);
    EXPECT_STREQ(hay, "hello world"); // untouched
    // A len beyond the string's end searches up to its zero byte.
    char shortHay[] = "ab\0ab-";
    char dash[] = "-";
    // The search ends at the zero byte after "ab", so the "-" at index 5 is not reached.
    EXPECT_EQ(VELLORA::FindStr(shortHay, dash, 6), nullptr);
}

TEST(CStringHelpers, MatchSubString)
{
    char out[16];
    // size is the capacity of out on input and the length needed, terminator included, on output.
    int size = 10;
    // "abc" needs 4 bytes with its terminator.
    EXPECT_TRUE(VELLORA::MatchSubString("x[abc]y", "[", "]", out, size));
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(size, 4);

    size = 3;
    // A buffer that is too small makes the call fail, but size still reports the 4 bytes needed.
    EXPECT_FALSE(VELLORA::MatchSubString("x[abc]y", "[", "]", out, size));
    EXPECT_EQ(size, 4);

    size = 0;
    // A null out pointer asks only for the size, and the call succeeds.
    EXPECT_TRUE(VELLORA::MatchSubString("x[abc]y", "[", "]", nullptr, size));
    EXPECT_EQ(size, 4);

    size = 7;
    EXPECT_FALSE(VELLORA::MatchSubString("x[abc", "[", "]", out, size));
    // When either marker is missing, size is left as it was.
    EXPECT_EQ(size, 7);
    EXPECT_FALSE(VELLORA::MatchSubString("xabc]", "[", "]", out, size));
    EXPECT_EQ(size, 7);
    // The end marker is searched only after the begin marker.
    EXPECT_FALSE(VELLORA::MatchSubString("]x[abc", "[", "]", out, size));

    size = 16;
    // Markers longer than one character work too; empty content needs only 1 byte, for the
    // terminator.
    EXPECT_TRUE(VELLORA::MatchSubString("<a></a>", "<a>", "</a>", out, size));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(size, 1);
}

TEST(CStringHelpers, NStrCpy)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // At most n-1 characters are copied and always terminated; the copied count is returned.
    EXPECT_EQ(VELLORA::NStrCpy(buf, "hello world", 8), 7);
    EXPECT_STREQ(buf, "hello w");
    EXPECT_EQ(VELLORA::NStrCpy(buf, "hi", 8), 2);
    EXPECT_STREQ(buf, "hi");
    buf[0] = 'q';
    // With n equal to 0 nothing is written, not even a terminator.
    EXPECT_EQ(VELLORA::NStrCpy(buf, "hi", 0), 0);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(VELLORA::NStrCpy(buf, "hi", 1), 0);
    // With n equal to 1 only the terminator fits.
    EXPECT_EQ(buf[0], '\0');
}

TEST(CStringHelpers, NSprintf)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Output beyond n-1 characters is cut off, and the return value counts what was stored, not
    // the full formatted length.
    EXPECT_EQ(VELLORA::NSprintf(buf, 8, "%s", "abcdefghijkl"), 7);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(VELLORA::NSprintf(buf, 8, "%d", 42), 2);
    EXPECT_STREQ(buf, "42");
    buf[0] = 'q';
    // NSprintf treats n equal to 0 and 1 the same way NStrCpy does.
    EXPECT_EQ(VELLORA::NSprintf(buf, 0, "%d", 42), 0);
    EXPECT_EQ(buf[0], 'q');
    EXPECT_EQ(VELLORA::NSprintf(buf, 1, "%d", 42), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(VELLORA::NSprintf(buf, 8, "%s", ""), 0);
}

TEST(CStringHelpers, StringReplace)
{
    char path[] = "a\\b\\c";
    // Every matching character is replaced in place.
    VELLORA::StringReplace(path, '\\', '/');
    EXPECT_STREQ(path, "a/b/c");
    char empty[] = "";
    // Asking to replace the zero byte must not overwrite the terminator.
    VELLORA::StringReplace(empty, '\0', 'x');
    EXPECT_EQ(empty[0], '\0');
    // A null string is accepted and does nothing.
    VELLORA::StringReplace(nullptr, 'a', 'b');
}

// --- formatting and identity -------------------------------------------------------------

TEST(StringUtil, FormatTimeStr)
{
    // With false the time is formatted in UTC. 951782400 is a leap day, and 2147483647 is the
    // largest signed 32-bit count of seconds.
    EXPECT_EQ(VELLORA::FormatTimeStr(0, false), "1970-01-01 00:00:00");
    EXPECT_EQ(VELLORA::FormatTimeStr(951782400, false), "2000-02-29 00:00:00");
    EXPECT_EQ(VELLORA::FormatTimeStr(2147483647, false), "2038-01-19 03:14:07");
    // A negative time gives an empty string in both modes.
    EXPECT_EQ(VELLORA::FormatTimeStr(-1, false), "");
    EXPECT_EQ(VELLORA::FormatTimeStr(-1, true), "");
    const std::string local = VELLORA::FormatTimeStr(1700000000, true);
    // The local time depends on the host time zone, so only its shape is checked.
    EXPECT_TRUE(std::regex_match(local, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << local;
}

TEST(StringUtil, ColorValue)
{
    // Components are read in R,G,B order into the low three bytes with 0xFF alpha on top:
    // "255,128,0" gives 0xFF0080FF. Each value keeps only its low byte, so 256 gives 0 and -1
    // gives 0xFF. Missing or non-numeric parts give 0, and a fourth part is ignored.
    const std::pair<const char*, unsigned> cases[] = {
        {"255,128,0", 0xFF0080FFu}, {"10", 0xFF00000Au},   {"0,0,255", 0xFFFF0000u}, {"1,,2", 0xFF000201u},
        {"", 0xFF000000u},          {"256,-1,x", 0xFF00FF00u}, {"1,2,3,4", 0xFF030201u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VELLORA::getColorValue(c.first), c.second) << c.first;
}

TEST(StringUtil, CreateUUIDIsRandomVersion4)
{
    // The third group must start with the version digit 4, and the fourth group with a variant
    // digit from 8 to B.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = VELLORA::CreateUUID();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // All 200 ids must differ.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(StringUtil, ChecksumIsCrc16X25)
{
    // The check string "123456789" gives 0x906E.
    EXPECT_EQ(VELLORA::Checksum("123456789", 9), 0x906E);
    EXPECT_EQ(VELLORA::Checksum("", 0), 0);
    // A null pointer gives 0 whatever the length.
    EXPECT_EQ(VELLORA::Checksum(nullptr, 5), 0);
    // The sliced fast path must agree with the bitwise definition at every
    // length and alignment.
    std::string data;
    // The data is a fixed pseudo-random byte pattern, so failures can be reproduced.
    for (int i = 0; i < 300; ++i)
        data.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
    // Start offsets 0 to 7 cover every alignment an 8-byte read can have.
    for (unsigned offset = 0; offset < 8; ++offset) {
        for (unsigned len = 0; offset + len <= data.size(); len += 13) {
            // This is the reflected bitwise CRC: start at 0xFFFF, shift right with polynomial
            // 0x8408, and invert the result.
            unsigned crc = 0xFFFF;
            for (unsigned i = 0; i < len; ++i) {
                crc ^= static_cast<unsigned char>(data[offset + i]);
                for (int k = 0; k < 8; ++k)
                    crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
            }
            const unsigned expected = len == 0 ? 0 : (crc ^ 0xFFFF);
            // ASSERT stops at the first mismatch, and the message gives its offset and length.
            ASSERT_EQ(VELLORA::Checksum(data.data() + offset, len), expected) << offset << "+" << len;
        }
    }
}

TEST(StringUtil, ByteOrder)
{
    // x86_64 and the other hosts we build on are little-endian.
    EXPECT_EQ(VELLORA::ToBigEndianInt16(0x1122), 0x2211);
    EXPECT_EQ(VELLORA::ToBigEndianInt32(0x11223344u), 0x44332211u);
    EXPECT_EQ(VELLORA::ToBigEndianInt64(0x1122334455667788ULL), 0x8877665544332211ULL);
    // The same call converts both ways, and the result is network order.
    const unsigned v = VELLORA::ToBigEndianInt32(0xA1B2C3D4u);
    unsigned char bytes[4];
    // Copying to bytes shows the memory layout: the most significant byte 0xA1 comes first.
    std::memcpy(bytes, &v, 4);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[3], 0xD4);
    // A byte swap undone by the same swap gives back the original value.
    EXPECT_EQ(VELLORA::ToBigEndianInt32(v), 0xA1B2C3D4u);
    EXPECT_EQ(VELLORA::ToBigEndianInt64(VELLORA::ToBigEndianInt64(42)), 42u);
}

} // namespace
