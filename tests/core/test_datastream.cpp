// VLDataStream: the byte layout of every item, the sticky status, array and
// file streams.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <vlcommon/core/VLDataStream.h>
#include <vlcommon/storage/VLFile.h>

#include "VLTestSupport.h"

using namespace VELLORA;

namespace {

std::string hex(const VLByteArray& ba)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < ba.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ba.constData()[i]);
        if (i)
            out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

VLByteArray bytes(std::initializer_list<int> list)
{
    VLByteArray ba;
    for (int b : list)
        ba.append(static_cast<char>(b));
    return ba;
}

} // namespace

TEST(VLDataStreamLayout, EveryItemType)
{
    struct Case {
        const char* name;
        std::function<void(VLDataStream&)> write;
        const char* expected;
        std::function<bool(VLDataStream&)> readBack;
    };
    const Case cases[] = {
        {"signed char", [](VLDataStream& s) { s << static_cast<signed char>(-1); }, "ff",
         [](VLDataStream& s) { signed char v = 0; s >> v; return v == -1; }},
        {"unsigned char", [](VLDataStream& s) { s << static_cast<unsigned char>(0x80); }, "80",
         [](VLDataStream& s) { unsigned char v = 0; s >> v; return v == 0x80; }},
        {"char", [](VLDataStream& s) { s << 'a'; }, "61", [](VLDataStream& s) { char v = 0; s >> v; return v == 'a'; }},
        {"bool true", [](VLDataStream& s) { s << true; }, "01", [](VLDataStream& s) { bool v = false; s >> v; return v; }},
        {"bool false", [](VLDataStream& s) { s << false; }, "00",
         [](VLDataStream& s) { bool v = true; s >> v; return !v; }},
        {"short", [](VLDataStream& s) { s << static_cast<short>(-2); }, "ff fe",
         [](VLDataStream& s) { short v = 0; s >> v; return v == -2; }},
        {"unsigned short", [](VLDataStream& s) { s << static_cast<unsigned short>(0x1234); }, "12 34",
         [](VLDataStream& s) { unsigned short v = 0; s >> v; return v == 0x1234; }},
        {"int", [](VLDataStream& s) { s << 1; }, "00 00 00 01", [](VLDataStream& s) { int v = 0; s >> v; return v == 1; }},
        {"negative int", [](VLDataStream& s) { s << -2; }, "ff ff ff fe",
         [](VLDataStream& s) { int v = 0; s >> v; return v == -2; }},
        {"unsigned int", [](VLDataStream& s) { s << 0xdeadbeefu; }, "de ad be ef",
         [](VLDataStream& s) { unsigned v = 0; s >> v; return v == 0xdeadbeefu; }},
        {"float", [](VLDataStream& s) { s << 1.0f; }, "3f 80 00 00",
         [](VLDataStream& s) { float v = 0; s >> v; return v == 1.0f; }},
        {"int64", [](VLDataStream& s) { s << static_cast<std::int64_t>(-2); }, "ff ff ff ff ff ff ff fe",
         [](VLDataStream& s) { std::int64_t v = 0; s >> v; return v == -2; }},
        {"uint64", [](VLDataStream& s) { s << static_cast<std::uint64_t>(0x0102030405060708ull); },
         "01 02 03 04 05 06 07 08",
         [](VLDataStream& s) { std::uint64_t v = 0; s >> v; return v == 0x0102030405060708ull; }},
        {"long long", [](VLDataStream& s) { s << 5LL; }, "00 00 00 00 00 00 00 05",
         [](VLDataStream& s) { long long v = 0; s >> v; return v == 5; }},
        {"double", [](VLDataStream& s) { s << 1.0; }, "3f f0 00 00 00 00 00 00",
         [](VLDataStream& s) { double v = 0; s >> v; return v == 1.0; }},
        {"std::string", [](VLDataStream& s) { s << std::string("ab"); }, "00 00 00 02 61 62",
         [](VLDataStream& s) { std::string v; s >> v; return v == "ab"; }},
        {"string with zero", [](VLDataStream& s) { s << std::string("a\0b", 3); }, "00 00 00 03 61 00 62",
         [](VLDataStream& s) { std::string v; s >> v; return v == std::string("a\0b", 3); }},
        {"byte array", [](VLDataStream& s) { s << VLByteArray("xyz"); }, "00 00 00 03 78 79 7a",
         [](VLDataStream& s) { VLByteArray v; s >> v; return v == VLByteArray("xyz"); }},
        {"empty byte array", [](VLDataStream& s) { s << VLByteArray(); }, "00 00 00 00",
         [](VLDataStream& s) { VLByteArray v("x"); s >> v; return v.isEmpty(); }},
        {"C string", [](VLDataStream& s) { s << "hi"; }, "00 00 00 02 68 69",
         [](VLDataStream& s) { VLByteArray v; s >> v; return v == VLByteArray("hi"); }},
        {"null C string", [](VLDataStream& s) { s << static_cast<const char*>(nullptr); }, "00 00 00 00",
         [](VLDataStream& s) { std::string v = "x"; s >> v; return v.empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VLByteArray ba;
        VLDataStream out(ba);
        c.write(out);
        EXPECT_EQ(hex(ba), c.expected);
        EXPECT_EQ(out.pos(), static_cast<unsigned>(ba.size()));
        const VLByteArray& cba = ba;
        VLDataStream in(cba);
        EXPECT_TRUE(c.readBack(in));
        EXPECT_EQ(in.status(), VLDataStream::STATUS_OK);
        EXPECT_TRUE(in.atEnd());
    }
}

TEST(VLDataStreamLayout, ItemsFollowEachOther)
{
    VLByteArray ba;
    VLDataStream out(ba);
    out << 1 << std::string("ab") << true;
    EXPECT_EQ(hex(ba), "00 00 00 01 00 00 00 02 61 62 01");

    const double values[] = {-0.0, std::numeric_limits<double>::infinity(), 1e-310, 3.141592653589793};
    VLByteArray nums;
    VLDataStream w(nums);
    for (double v : values)
        w << v << static_cast<float>(v);
    VLDataStream r(static_cast<const VLByteArray&>(nums));
    for (double v : values) {
        double d;
        float f;
        r >> d >> f;
        EXPECT_EQ(std::memcmp(&d, &v, sizeof d), 0);
        const float fv = static_cast<float>(v);
        EXPECT_EQ(std::memcmp(&f, &fv, sizeof f), 0);
    }
    double nan = 0;
    VLByteArray n;
    VLDataStream nw(n);
    nw << std::nan("");
    VLDataStream nr(static_cast<const VLByteArray&>(n));
    nr >> nan;
    EXPECT_TRUE(std::isnan(nan));
}

TEST(VLDataStreamStatus, StickyAfterShortRead)
{
    const VLByteArray three = bytes({0x61, 0x62, 0x63});
    VLDataStream s(three);
    int i = 7;
    s >> i;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(s.pos(), 0u);
    char c = 'z';
    unsigned char uc = 9;
    signed char sc = 9;
    bool b = true;
    double d = 5;
    std::string str = "keep?";
    VLByteArray arr("keep?");
    s >> c >> uc >> sc >> b >> d >> str >> arr;
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(uc, 9);
    EXPECT_EQ(sc, 9);
    EXPECT_FALSE(b);
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(str.empty());
    EXPECT_TRUE(arr.isEmpty());
    EXPECT_EQ(s.pos(), 0u);

    s.resetStatus();
    s >> c;
    EXPECT_EQ(c, 'a');
    s >> uc >> sc;
    EXPECT_EQ(uc, 'b');
    EXPECT_EQ(sc, 'c');
    EXPECT_EQ(s.status(), VLDataStream::STATUS_OK);
    EXPECT_TRUE(s.atEnd());
}

TEST(VLDataStreamStatus, LengthPrefixBeyondTheData)
{
    for (const VLByteArray& data : {bytes({0, 0, 0, 0x10, 'a', 'b'}), bytes({0xff, 0xff, 0xff, 0xff, 'a'}),
                                    bytes({0x80, 0, 0, 0})}) {
        VLDataStream s1(data);
        std::string str = "x";
        s1 >> str;
        EXPECT_EQ(s1.status(), VLDataStream::STATUS_FAIL);
        EXPECT_TRUE(str.empty());
        EXPECT_EQ(s1.pos(), 4u);

        VLDataStream s2(data);
        VLByteArray arr("x");
        s2 >> arr;
        EXPECT_EQ(s2.status(), VLDataStream::STATUS_FAIL);
        EXPECT_TRUE(arr.isEmpty());
    }

    // A zero length is a valid empty item of four bytes.
    const VLByteArray zero = bytes({0, 0, 0, 0, 1});
    VLDataStream s(zero);
    VLByteArray arr("x");
    s >> arr;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_OK);
    EXPECT_TRUE(arr.isEmpty());
    EXPECT_EQ(s.pos(), 4u);
    bool b = false;
    s >> b;
    EXPECT_TRUE(b);
}

TEST(VLDataStreamArray, OverwriteGrowSeekAndReadOnly)
{
    VLByteArray ba("abcdef");
    VLByteArray shared = ba;
    VLDataStream s(ba);
    s << static_cast<short>(0x4142);
    EXPECT_EQ(std::string(ba.constData(), 6), "ABcdef");
    EXPECT_EQ(ba.size(), 6);
    // The copy that shared the data keeps the old bytes.
    EXPECT_EQ(std::string(shared.constData(), 6), "abcdef");
    EXPECT_TRUE(s.seek(0, VLDataStream::SEEK_FROM_END));
    EXPECT_TRUE(s.atEnd());
    s << 'g';
    EXPECT_EQ(ba.size(), 7);
    EXPECT_EQ(std::string(ba.constData(), 7), "ABcdefg");

    EXPECT_FALSE(s.seek(-1, VLDataStream::SEEK_FROM_BEGIN));
    EXPECT_FALSE(s.seek(1, VLDataStream::SEEK_FROM_END));
    EXPECT_EQ(s.pos(), 7u);
    EXPECT_TRUE(s.seek(-3, VLDataStream::SEEK_FROM_CURRENT));
    EXPECT_EQ(s.pos(), 4u);
    EXPECT_FALSE(s.seek(4, VLDataStream::SEEK_FROM_CURRENT));
    EXPECT_EQ(s.seek(7, VLDataStream::SEEK_FROM_BEGIN), true);

    // A read failure does not stop writes.
    int i;
    s >> i;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
    s << 'h';
    EXPECT_EQ(ba.size(), 8);

    const VLByteArray ro("xyz");
    VLDataStream r(ro);
    r << 12345 << std::string("dropped");
    EXPECT_EQ(std::string(ro.constData(), 3), "xyz");
    EXPECT_EQ(r.pos(), 0u);
    EXPECT_EQ(r.status(), VLDataStream::STATUS_OK);

    // Two streams over one array keep their own positions.
    VLByteArray twice;
    VLDataStream a(twice);
    a << 1 << 2;
    VLDataStream b = a;
    EXPECT_TRUE(b.seek(0, VLDataStream::SEEK_FROM_BEGIN));
    int x = 0;
    b >> x;
    EXPECT_EQ(x, 1);
    EXPECT_EQ(a.pos(), 8u);
}

TEST(VLDataStreamArray, BoolReadsAnyNonZero)
{
    const VLByteArray two = bytes({0x02});
    VLDataStream s(two);
    bool b = false;
    s >> b;
    EXPECT_TRUE(b);
}

TEST(VLDataStreamFile, WriteReadAndShortReads)
{
    vltest::TempDir dir;
    const std::string path = dir.file("stream.bin");
    {
        VLFile f;
        ASSERT_TRUE(f.Open(path, VLFile::OPEN_WRITE | VLFile::OPEN_CREATE));
        VLDataStream s(f);
        s << 1 << std::string("ab") << true << VLByteArray("xyz") << 2.5 << static_cast<std::int64_t>(-9);
        EXPECT_EQ(s.status(), VLDataStream::STATUS_OK);
        EXPECT_EQ(s.pos(), 34u);
    }
    VLByteArray raw = VLFile::ReadFile(path);
    EXPECT_EQ(hex(raw).substr(0, 32), "00 00 00 01 00 00 00 02 61 62 01");

    VLFile f;
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ));
    VLDataStream s(f);
    int i = 0;
    std::string str;
    bool b = false;
    VLByteArray arr;
    double d = 0;
    std::int64_t l = 0;
    s >> i >> str >> b >> arr >> d >> l;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_OK);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(str, "ab");
    EXPECT_TRUE(b);
    EXPECT_EQ(arr, VLByteArray("xyz"));
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(l, -9);
    EXPECT_TRUE(s.atEnd());
    s >> i;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
    EXPECT_EQ(i, 0);

    s.resetStatus();
    EXPECT_TRUE(s.seek(4, VLDataStream::SEEK_FROM_BEGIN));
    EXPECT_EQ(s.pos(), 4u);
    EXPECT_FALSE(s.seek(-1, VLDataStream::SEEK_FROM_BEGIN));
    s >> str;
    EXPECT_EQ(str, "ab");

    // Writing through a read-only device fails the status.
    s << 5;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
}

TEST(VLDataStreamFile, CorruptLengthDoesNotAllocate)
{
    vltest::TempDir dir;
    const std::string path = dir.file("corrupt.bin");
    // A 4 GiB prefix followed by a few bytes: the read fails at once, without
    // sizing a string to the prefix.
    VLByteArray data = bytes({0xff, 0xff, 0xff, 0xf0, 1, 2, 3});
    ASSERT_TRUE(VLFile::WriteFile(path, data));
    VLFile f;
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ));
    {
        VLDataStream s(f);
        std::string str = "x";
        s >> str;
        EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
        EXPECT_TRUE(str.empty());
    }
    ASSERT_TRUE(f.Seek(0, VLFile::SEEK_FROM_BEGIN));
    VLDataStream s(f);
    VLByteArray arr("x");
    s >> arr;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
    EXPECT_TRUE(arr.isEmpty());
}

// A sparse file makes a prefix up to INT_MAX pass the "bytes remain" check:
// a prefix the array cannot hold fails the read instead of throwing, and the
// stream stays usable after resetStatus().
TEST(VLDataStreamFile, PrefixBeyondTheArrayLimitFails)
{
    vltest::TempDir dir;
    const std::string path = dir.file("sparse.bin");
    const std::uint32_t prefixes[] = {0x7FFFFFF0u, 0x7FFFFFFFu,
                                      static_cast<std::uint32_t>(VLByteArray::MAX_SIZE) + 1};
    for (std::uint32_t prefix : prefixes) {
        SCOPED_TRACE(prefix);
        {
            VLFile f;
            ASSERT_TRUE(f.Open(path, VLFile::OPEN_CREATE | VLFile::OPEN_WRITE | VLFile::OPEN_TRUNCATE));
            VLDataStream w(f);
            w << prefix;
            ASSERT_TRUE(f.Seek(static_cast<std::int64_t>(prefix) + 3, VLFile::SEEK_FROM_BEGIN));
            w << static_cast<char>(1);
            ASSERT_EQ(w.status(), VLDataStream::STATUS_OK);
        }
        VLFile f;
        ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ));
        ASSERT_EQ(f.GetSize(), static_cast<std::int64_t>(prefix) + 4);
        VLDataStream s(f);
        VLByteArray arr("x");
        EXPECT_NO_THROW(s >> arr);
        EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
        EXPECT_TRUE(arr.isEmpty());
        s.resetStatus();
        ASSERT_TRUE(s.seek(0, VLDataStream::SEEK_FROM_BEGIN));
        std::uint32_t again = 0;
        s >> again;
        EXPECT_EQ(again, prefix);
    }
}

TEST(VLDataStreamArray, ManyItemsWhileCopiesShareTheArray)
{
    VLByteArray ba;
    VLDataStream s(ba);
    std::vector<VLByteArray> snapshots;
    for (int i = 0; i < 200000; ++i) {
        s << i << std::string(static_cast<std::size_t>(i % 7), 'x');
        if (i % 50000 == 0)
            snapshots.push_back(ba);
    }
    EXPECT_EQ(s.status(), VLDataStream::STATUS_OK);
    EXPECT_EQ(static_cast<unsigned>(ba.size()), s.pos());
    // Each snapshot kept the bytes it had: item i=0 only, then 50001 items, ...
    for (std::size_t k = 0; k < snapshots.size(); ++k) {
        VLDataStream r(static_cast<const VLByteArray&>(snapshots[k]));
        int v = -1;
        std::string str;
        int count = 0;
        while (!r.atEnd()) {
            r >> v >> str;
            ASSERT_EQ(v, count);
            ASSERT_EQ(str.size(), static_cast<std::size_t>(count % 7));
            ++count;
        }
        EXPECT_EQ(count, static_cast<int>(k) * 50000 + 1);
    }
    VLDataStream r(static_cast<const VLByteArray&>(ba));
    int v = 0;
    std::string str;
    for (int i = 0; i < 200000; ++i) {
        r >> v >> str;
        ASSERT_EQ(v, i);
    }
    EXPECT_TRUE(r.atEnd());
}
