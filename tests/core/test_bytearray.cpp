#include <vlcommon/core/VLByteArray.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

using VELLORA::VLByteArray;
using VELLORA::VLByteArrayList;

namespace {

std::string str(const VLByteArray& a)
{
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

// A null array shares the one static data space, so its data pointer is the
// same as that of any default-constructed array.
bool isNull(const VLByteArray& a)
{
    return a.constData() == VLByteArray().constData() && a.size() == 0 && a.capacity() == 0;
}

std::vector<std::string> pieces(const VLByteArrayList& l)
{
    std::vector<std::string> out;
    for (const VLByteArray& a : l)
        out.push_back(str(a));
    return out;
}

// Built by a dynamic initialiser of this program: the library's null space
// must already be usable.
const VLByteArray g_early = VLByteArray() + VLByteArray("early", -1);

} // namespace

TEST(ByteArray, NullArrayReadsAsEmptyZeroTerminatedString)
{
    VLByteArray a;
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_TRUE(a.isEmpty());
    ASSERT_NE(a.constData(), nullptr);
    EXPECT_EQ(a.constData()[0], 0);

    VLByteArray b;
    char* p = b.getData(); // no longer null, still empty
    ASSERT_NE(p, nullptr);
    EXPECT_NE(b.constData(), a.constData());
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.capacity(), 0);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    EXPECT_EQ(str(g_early), "early");
}

TEST(ByteArray, Construction)
{
    EXPECT_TRUE(isNull(VLByteArray("abc", 0)));
    EXPECT_TRUE(isNull(VLByteArray(nullptr, 5)));
    EXPECT_TRUE(isNull(VLByteArray(nullptr, -1)));
    EXPECT_TRUE(isNull(VLByteArray(0, 'x')));
    EXPECT_TRUE(isNull(VLByteArray(-3, 'x')));
    EXPECT_TRUE(isNull(VLByteArray(std::string())));

    VLByteArray c("abc", -1);
    EXPECT_EQ(c.size(), 3);
    EXPECT_EQ(c.capacity(), 3);
    EXPECT_EQ(c.constData()[3], 0);

    VLByteArray f(4, 'x');
    EXPECT_EQ(str(f), "xxxx");
    EXPECT_EQ(f.capacity(), 4);

    const std::string withZero("a\0b", 3);
    VLByteArray s(withZero);
    EXPECT_EQ(str(s), withZero);
    EXPECT_EQ(s.capacity(), 3);

    VLByteArray part("abcdef", 2);
    EXPECT_EQ(str(part), "ab");
    EXPECT_EQ(part.constData()[2], 0);

    VLByteArray assigned(c);
    assigned = "hello";
    EXPECT_EQ(str(assigned), "hello");
    EXPECT_EQ(assigned.capacity(), 5);
    EXPECT_EQ(str(c), "abc");
    assigned = "";
    EXPECT_TRUE(isNull(assigned));
    assigned = static_cast<const char*>(nullptr);
    EXPECT_TRUE(isNull(assigned));
}

TEST(ByteArray, MoveSwapAndClear)
{
    VLByteArray a("abc", -1);
    const char* p = a.constData();
    VLByteArray b(std::move(a));
    EXPECT_EQ(b.constData(), p);
    EXPECT_TRUE(isNull(a)); // NOLINT(bugprone-use-after-move): moved-from is null by contract

    VLByteArray c("xy", -1);
    c.swap(b);
    EXPECT_EQ(str(c), "abc");
    EXPECT_EQ(str(b), "xy");
    c = std::move(b);
    EXPECT_EQ(str(c), "xy");
    c.clear();
    EXPECT_TRUE(isNull(c));
}

// Capacity chosen by the allocator when a resize must grow: powers of two
// (minus the header) below 4 KiB, whole 4 KiB steps above.
TEST(ByteArray, ResizeCapacityRounding)
{
    struct Case {
        int size;
        int capacity;
    };
    const Case cases[] = {{1, 3},       {2, 3},       {3, 19},      {18, 19},     {19, 51},     {20, 51},
                          {100, 115},   {115, 243},   {2034, 2035}, {2035, 4083}, {4083, 8179},
                          {4084, 8179}, {5000, 8179}, {8178, 8179}, {8179, 12275}};
    for (const Case& c : cases) {
        VLByteArray a;
        a.resize(c.size);
        EXPECT_EQ(a.size(), c.size) << c.size;
        EXPECT_EQ(a.capacity(), c.capacity) << c.size;
        EXPECT_EQ(a.constData()[c.size], 0) << c.size;
    }
}

TEST(ByteArray, ResizeKeepsBytesAndSharesWhenUnchanged)
{
    VLByteArray a("hello", -1);
    VLByteArray shared(a);
    shared.resize(5);
    EXPECT_EQ(shared.constData(), a.constData()) << "same size must not copy";

    shared.resize(3);
    EXPECT_EQ(str(shared), "hel");
    EXPECT_EQ(shared.capacity(), 5) << "shrinking keeps the capacity";
    EXPECT_EQ(str(a), "hello");

    shared.resize(2); // exclusive now: in place
    const char* p = shared.constData();
    shared.resize(4);
    EXPECT_EQ(shared.constData(), p);
    EXPECT_EQ(shared.size(), 4);
    EXPECT_EQ(shared.constData()[4], 0);

    shared.resize(0);
    EXPECT_TRUE(isNull(shared));
    a.resize(-1);
    EXPECT_TRUE(isNull(a));
}

TEST(ByteArray, AppendGrowsToExactSizeUnlessReserved)
{
    VLByteArray a("abc", -1);
    a.append("de", -1);
    EXPECT_EQ(str(a), "abcde");
    EXPECT_EQ(a.capacity(), 5);
    a.append('f');
    EXPECT_EQ(a.capacity(), 6);
    a += std::string("gh");
    a += "ij";
    a.append("klmn", 2);
    a.append(nullptr, 3);
    a.append("zz", 0);
    EXPECT_EQ(str(a), "abcdefghijkl");
    EXPECT_EQ(a.capacity(), 12);
    EXPECT_EQ(a.constData()[12], 0);

    VLByteArray r;
    r.reserve(64);
    EXPECT_EQ(r.capacity(), 64);
    const char* p = r.constData();
    for (int i = 0; i < 64; ++i)
        r.append(static_cast<char>('a' + i % 26));
    EXPECT_EQ(r.constData(), p) << "appends within a reservation stay in place";
    EXPECT_EQ(r.size(), 64);
    r.append('!');
    EXPECT_EQ(r.capacity(), 65);

    VLByteArray s("xy", -1);
    s.reserve(1); // never shrinks
    EXPECT_EQ(s.capacity(), 2);
}

TEST(ByteArray, AppendOwnBytes)
{
    VLByteArray a("abc", -1);
    a.append(a.constData(), a.size()); // reallocates while reading the old buffer
    EXPECT_EQ(str(a), "abcabc");
    a.reserve(100);
    a.append(a.constData() + 1, 2); // in place
    EXPECT_EQ(str(a), "abcabcbc");
    a += a;
    EXPECT_EQ(str(a), "abcabcbcabcabcbc");
}

TEST(ByteArray, CopyOnWrite)
{
    VLByteArray a("shared", -1);
    VLByteArray b(a);
    EXPECT_EQ(a.constData(), b.constData());

    b.append("!", -1);
    EXPECT_EQ(str(a), "shared");
    EXPECT_EQ(str(b), "shared!");

    VLByteArray c(a);
    c.set(0, 'S');
    EXPECT_EQ(str(a), "shared");
    EXPECT_EQ(str(c), "Shared");
    EXPECT_EQ(c.capacity(), a.capacity());

    VLByteArray d(a);
    d.remove(0, 1);
    EXPECT_EQ(str(a), "shared");
    EXPECT_EQ(str(d), "hared");

    VLByteArray e;
    e = a;
    e.getData()[1] = 'H';
    EXPECT_EQ(str(a), "shared");
    EXPECT_EQ(str(e), "sHared");
}

TEST(ByteArray, AppendToEmptySharesOther)
{
    VLByteArray other("data", -1);
    VLByteArray a;
    a += other;
    EXPECT_EQ(a.constData(), other.constData());
    a.append("+", -1);
    EXPECT_EQ(str(other), "data");
    EXPECT_EQ(str(a), "data+");

    VLByteArray b;
    b.append(other);
    other.append("-", -1);
    EXPECT_EQ(str(b), "data");
    EXPECT_EQ(str(other), "data-");

    VLByteArray sum = VLByteArray("ab", -1) + VLByteArray("cd", -1);
    EXPECT_EQ(str(sum), "abcd");
    VLByteArray left("ab", -1);
    VLByteArray joined = left + VLByteArray();
    EXPECT_EQ(joined.constData(), left.constData());
}

TEST(ByteArray, FromRawDataCopiesOnlyOnWrite)
{
    char raw[] = {'w', 'x', 'y', 'z', '#'};
    const std::string before(raw, sizeof raw);

    VLByteArray r = VLByteArray::fromRawData(raw, 4);
    EXPECT_EQ(r.constData(), raw);
    EXPECT_EQ(r.size(), 4);
    EXPECT_EQ(r.capacity(), 4);
    EXPECT_TRUE(isNull(VLByteArray::fromRawData(raw, 0)));
    EXPECT_TRUE(isNull(VLByteArray::fromRawData(nullptr, 4)));

    struct Case {
        const char* what;
        void (*write)(VLByteArray&);
        const char* bytes;
        int capacity;
    };
    const Case cases[] = {
        {"getData", [](VLByteArray& a) { a.getData(); }, "wxyz", 4},
        {"set", [](VLByteArray& a) { a.set(0, 'W'); }, "Wxyz", 4},
        {"append", [](VLByteArray& a) { a.append("12", 2); }, "wxyz12", 6},
        {"resize up", [](VLByteArray& a) { a.resize(5); }, nullptr, 19},
        {"resize down", [](VLByteArray& a) { a.resize(2); }, "wx", 4},
        {"remove", [](VLByteArray& a) { a.remove(1, 1); }, "wyz", 4},
    };
    for (const Case& c : cases) {
        VLByteArray a = VLByteArray::fromRawData(raw, 4);
        VLByteArray keep(a);
        c.write(a);
        EXPECT_NE(a.constData(), raw) << c.what;
        EXPECT_EQ(a.capacity(), c.capacity) << c.what;
        if (c.bytes) {
            EXPECT_EQ(str(a), c.bytes) << c.what;
        }
        EXPECT_EQ(a.constData()[a.size()], 0) << c.what;
        EXPECT_EQ(keep.constData(), raw) << c.what;
    }
    EXPECT_EQ(std::string(raw, sizeof raw), before) << "the wrapped bytes are never written";

    // Reads and same-size resizes stay on the raw bytes.
    VLByteArray s = VLByteArray::fromRawData(raw, 4);
    s.resize(4);
    EXPECT_EQ(s.left(10).constData(), raw);
    EXPECT_EQ(s.mid(0).constData(), raw);
    EXPECT_EQ(s.indexOf('z'), 3);
    EXPECT_EQ(str(s.mid(1, 2)), "xy");
}

TEST(ByteArray, Remove)
{
    struct Case {
        int pos;
        int len;
        const char* expect;
    };
    const Case cases[] = {
        {2, 3, "abfghij"}, {0, 1, "bcdefghij"}, {9, 1, "abcdefghi"}, {5, 100, "abcde"}, {-1, 2, "abcdefghij"},
        {3, 0, "abcdefghij"}, {3, -2, "abcdefghij"}, {10, 1, "abcdefghij"}, {0, 10, ""},
    };
    for (const Case& c : cases) {
        VLByteArray a("abcdefghij", -1);
        a.remove(c.pos, c.len);
        EXPECT_EQ(str(a), c.expect) << c.pos << "," << c.len;
        EXPECT_EQ(a.constData()[a.size()], 0);
        if (!*c.expect) {
            EXPECT_TRUE(isNull(a));
        }
    }
    VLByteArray a("abcdefghij", -1);
    a.remove(2, 3);
    EXPECT_EQ(a.capacity(), 10) << "removal keeps the capacity";
}

TEST(ByteArray, LeftRightMid)
{
    const VLByteArray ten("0123456789", -1);
    struct Case {
        const char* what;
        VLByteArray got;
        const char* expect;
        bool shares;
    };
    const Case cases[] = {
        {"left(3)", ten.left(3), "012", false},
        {"left(10)", ten.left(10), "0123456789", true},
        {"left(99)", ten.left(99), "0123456789", true},
        {"left(0)", ten.left(0), "", false},
        {"left(-1)", ten.left(-1), "", false},
        {"right(3)", ten.right(3), "789", false},
        {"right(10)", ten.right(10), "0123456789", true},
        {"right(-2)", ten.right(-2), "", false},
        {"mid(2,3)", ten.mid(2, 3), "234", false},
        {"mid(2)", ten.mid(2), "23456789", false},
        {"mid(0)", ten.mid(0), "0123456789", true},
        {"mid(0,10)", ten.mid(0, 10), "0123456789", true},
        {"mid(8,5)", ten.mid(8, 5), "89", false},
        {"mid(-5,3)", ten.mid(-5, 3), "0123456789", true},
        {"mid(-2,5)", ten.mid(-2, 5), "012", false},
        {"mid(-2,2)", ten.mid(-2, 2), "", false},
        {"mid(-3,-1)", ten.mid(-3, -1), "0123456789", true},
        {"mid(10)", ten.mid(10), "", false},
        {"mid(3,0)", ten.mid(3, 0), "", false},
        {"mid(0,INT_MAX)", ten.mid(0, INT_MAX), "0123456789", false}, // clamped: a copy
        {"mid(5,INT_MAX)", ten.mid(5, INT_MAX), "56789", false},
        {"mid(INT_MIN,5)", ten.mid(INT_MIN, 5), "0123456789", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str(c.got), c.expect) << c.what;
        EXPECT_EQ(c.got.constData() == ten.constData(), c.shares) << c.what;
        if (!*c.expect) {
            EXPECT_TRUE(isNull(c.got)) << c.what;
        } else {
            EXPECT_EQ(c.got.constData()[c.got.size()], 0) << c.what;
        }
    }
    EXPECT_TRUE(isNull(VLByteArray().mid(0)));
}

TEST(ByteArray, IndexOf)
{
    const VLByteArray a("abcabc", -1);
    struct Case {
        char c;
        int from;
        int expect;
    };
    const Case cases[] = {{'a', 0, 0}, {'a', 1, 3}, {'c', 4, 5}, {'a', -1, -1}, {'c', -1, 5}, {'a', -3, 3},
                          {'a', -100, 0}, {'a', 6, -1}, {'a', 100, -1}, {'x', 0, -1}, {'\0', 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(a.indexOf(c.c, c.from), c.expect) << c.c << " from " << c.from;
    EXPECT_EQ(VLByteArray().indexOf('a'), -1);
    EXPECT_EQ(VLByteArray("\xff", -1).indexOf('\xff'), 0);
}

TEST(ByteArray, Trimmed)
{
    const VLByteArray plain("x y", -1);
    EXPECT_EQ(plain.trimmed().constData(), plain.constData()) << "nothing trimmed shares";
    EXPECT_EQ(str(VLByteArray("\t x \r\n", -1).trimmed()), "x");
    EXPECT_EQ(str(VLByteArray("\v\fab c\v\f", -1).trimmed()), "ab c");
    EXPECT_TRUE(isNull(VLByteArray("   ", -1).trimmed()));
    EXPECT_TRUE(isNull(VLByteArray().trimmed()));
    VLByteArray emptyNonNull;
    emptyNonNull.getData();
    EXPECT_TRUE(isNull(emptyNonNull.trimmed()));
    EXPECT_EQ(str(VLByteArray("\xa0x\xa0", -1).trimmed()), "\xa0x\xa0");
    EXPECT_EQ(VLByteArray(std::string("\0x\0", 3)).trimmed().size(), 3) << "zero bytes are not spaces";
}

TEST(ByteArray, PercentEncoding)
{
    EXPECT_EQ(str(VLByteArray("a b/c~", -1).toPercentEncoding()), "a%20b/c~");
    EXPECT_EQ(str(VLByteArray("\xff", -1).toPercentEncoding()), "%FF");
    EXPECT_EQ(str(VLByteArray(std::string("\0\n%", 3)).toPercentEncoding()), "%00%0A%25");
    EXPECT_TRUE(isNull(VLByteArray().toPercentEncoding()));
    const VLByteArray clean("AZaz09-._~/", -1);
    EXPECT_EQ(clean.toPercentEncoding().constData(), clean.constData());

    // Every byte value against an independent rule.
    std::string all;
    std::string expect;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
        if (std::isalnum(b) || (b != 0 && std::strchr("-._~/", b))) {
            expect.push_back(static_cast<char>(b));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            expect += hex;
        }
    }
    const VLByteArray enc = VLByteArray(all).toPercentEncoding();
    EXPECT_EQ(str(enc), expect);
    EXPECT_EQ(enc.constData()[enc.size()], 0);
}

TEST(ByteArray, Split)
{
    struct Case {
        const char* text;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"a,b", {"a", "b"}},           {",a", {"", "a"}},          {"a,,b", {"a", "", "b"}},
        {"a,b,", {"a", "b"}},          {",", {""}},                {",,", {"", ""}},
        {"abc", {"abc"}},              {"", {}},                   {"a,b,,", {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        const VLByteArrayList l = VLByteArray(c.text, -1).split(',');
        EXPECT_EQ(pieces(l), c.expect) << c.text;
        for (const VLByteArray& piece : l) {
            if (piece.isEmpty()) {
                EXPECT_TRUE(isNull(piece)) << c.text;
            } else {
                EXPECT_EQ(piece.constData()[piece.size()], 0) << c.text;
            }
        }
    }
    const VLByteArray whole("no separator", -1);
    EXPECT_EQ(whole.split(',').front().constData(), whole.constData());
}

TEST(ByteArray, Join)
{
    const VLByteArray x("x", -1);
    VLByteArrayList one{x};
    EXPECT_EQ(one.join(',').constData(), x.constData());
    EXPECT_TRUE(isNull(VLByteArrayList().join(',')));

    VLByteArrayList l{VLByteArray(), x};
    EXPECT_EQ(str(l.join(',')), ",x");
    l.push_back(VLByteArray("yz", -1));
    EXPECT_EQ(str(l.join(',')), ",x,yz");
    EXPECT_EQ(str(l.join()), "xyz");
    EXPECT_EQ(str(l.join(VLByteArray("::", -1))), "::x::yz");
    EXPECT_EQ(str(l.join(VLByteArray())), "xyz");

    // split and join are inverse for texts without a trailing separator.
    const VLByteArray text("a,,b,c d", -1);
    EXPECT_EQ(text.split(',').join(','), text);
}

TEST(ByteArray, Comparison)
{
    struct Case {
        std::string a;
        std::string b;
        bool less;
        bool equal;
    };
    const Case cases[] = {
        {"ab", "abc", true, false},  {"abc", "ab", false, false}, {"\x01", "\xff", true, false},
        {"\xff", "\x01", false, false}, {"abc", "abc", false, true}, {"", "", false, true},
        {"", "a", true, false},      {std::string("a\0b", 3), std::string("a\0c", 3), true, false},
    };
    for (const Case& c : cases) {
        const VLByteArray a(c.a), b(c.b);
        EXPECT_EQ(a < b, c.less) << c.a << " < " << c.b;
        EXPECT_EQ(a == b, c.equal) << c.a << " == " << c.b;
        EXPECT_EQ(a != b, !c.equal) << c.a << " != " << c.b;
    }
}

TEST(ByteArray, SizesBeyondIntRangeFailAsAllocationFailure)
{
    VLByteArray a("0123456789", -1);
    EXPECT_THROW(a.append(a.constData(), INT_MAX - 5), std::bad_alloc);
    EXPECT_EQ(str(a), "0123456789") << "a failed append leaves the array as it was";
    VLByteArray big;
    EXPECT_THROW(big.reserve(INT_MAX), std::bad_alloc);
    EXPECT_TRUE(isNull(big));
}

// Copies of one array used on several threads at once: copying, reading,
// writing through private copies and destroying, with no data race on the
// shared bytes or the count (run under TSan as well).
TEST(ByteArray, SharedCopiesAcrossThreads)
{
    const VLByteArray source(std::string(4096, 'q'));
    const VLByteArray nullSource;
    const int kThreads = 4;
    const int kRounds = 2000;
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                VLByteArray copy(source);
                VLByteArray n(nullSource);
                VLByteArray whole = copy.mid(0);
                if (whole.constData() != source.constData() || copy.size() != 4096 || copy[4095] != 'q')
                    ++bad;
                if (i % 16 == t) {
                    copy.set(0, static_cast<char>('0' + t)); // private copy
                    copy.append("!", 1);
                    if (copy[0] != '0' + t || copy.size() != 4097)
                        ++bad;
                }
                n.append("x", 1);
                VLByteArray moved(std::move(copy));
                moved.clear();
            }
        });
    }
    // Hand copies to threads by value while the owner keeps reading.
    std::vector<std::thread> handoff;
    for (int t = 0; t < kThreads; ++t) {
        VLByteArray copy(source);
        handoff.emplace_back([copy, &bad]() mutable {
            for (int i = 0; i < 100; ++i) {
                VLByteArray local = copy;
                if (local.indexOf('q', -1) != 4095)
                    ++bad;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (auto& th : handoff)
        th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(source.size(), 4096);
    EXPECT_EQ(source.indexOf('q'), 0);
    EXPECT_EQ(source.indexOf('0'), -1) << "writes through copies never reach the source";
    EXPECT_TRUE(isNull(nullSource));
}
