// zlib helpers: round trips in memory and through files, result codes for bad
// input, the output limit, and interoperation with Python's zlib.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <zlib.h>

#include <vlcommon/storage/VLZlib.h>

#include "VLTestSupport.h"

using VELLORA::VLByteArray;
using VELLORA::zlib_compress;
using VELLORA::zlib_fileCompress;
using VELLORA::zlib_fileUncompress;
using VELLORA::zlib_uncompress;

namespace {

// Text-like runs mixed with noise, so that compression has work of both kinds.
std::string mixedData(std::size_t size, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(size);
    const std::string words[] = {"meeting ", "video ", "client ", "frame ", "0123456789 ", "\r\n"};
    while (out.size() < size) {
        if (rng() % 4 == 0) {
            for (int i = 0; i < 64 && out.size() < size; ++i)
                out.push_back(static_cast<char>(rng()));
        } else {
            const std::string& w = words[rng() % 6];
            out.append(w, 0, std::min(w.size(), size - out.size()));
        }
    }
    return out;
}

std::string str(const VLByteArray& b)
{
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}



TEST(Zlib, RoundTripsInMemory)
{
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(102400), std::size_t(102401),
                             std::size_t(5 * 1024 * 1024 + 17)}) {
        const std::string data = mixedData(size, static_cast<unsigned>(size));
        for (int level : {-1, 0, 1, 9}) {
            VLByteArray packed;
            ASSERT_EQ(zlib_compress(VLByteArray(data), packed, level), Z_OK) << size;
            ASSERT_FALSE(packed.isEmpty()); // even no input makes a stream
            VLByteArray back("stale", 5);
            ASSERT_EQ(zlib_uncompress(packed, back), Z_OK) << size << " level " << level;
            ASSERT_EQ(str(back), data) << size << " level " << level;
        }
    }
}

TEST(Zlib, CompressEdgeCases)
{
    // The same object as source and destination.
    VLByteArray a(mixedData(300000));
    const std::string original = str(a);
    ASSERT_EQ(zlib_compress(a, a, 6), Z_OK);
    VLByteArray b;
    ASSERT_EQ(zlib_uncompress(a, b), Z_OK);
    EXPECT_EQ(str(b), original);
    ASSERT_EQ(zlib_uncompress(b, b), Z_DATA_ERROR);
    EXPECT_EQ(str(b), original);

    // A level zlib does not know.
    VLByteArray dst("old", 3);
    EXPECT_EQ(zlib_compress(VLByteArray("abc", 3), dst, 10), Z_STREAM_ERROR);
    EXPECT_TRUE(dst.isEmpty());

    // An empty source gives an empty result.
    dst = VLByteArray("old", 3);
    EXPECT_EQ(zlib_uncompress(VLByteArray(), dst), Z_OK);
    EXPECT_TRUE(dst.isEmpty());
}

TEST(Zlib, DamagedTruncatedAndOversizedInputLeaveTheOutputAlone)
{
    const std::string data = mixedData(400000);
    VLByteArray packed;
    ASSERT_EQ(zlib_compress(VLByteArray(data), packed, 6), Z_OK);
    const std::string good = str(packed);

    struct Case {
        const char* what;
        std::string input;
        int expected;
    };
    std::string badHeader = good;
    badHeader[0] = 0x79;
    std::string badBody = good;
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i)
        badBody[i] = static_cast<char>(~badBody[i]);
    std::string badChecksum = good;
    badChecksum[good.size() - 1] ^= 1;
    const std::string dictionary("\x78\xbb\x00\x00\x00\x01", 6); // asks for a preset dictionary
    const Case cases[] = {
        {"header", badHeader, Z_DATA_ERROR},
        {"body", badBody, Z_DATA_ERROR},
        {"checksum", badChecksum, Z_DATA_ERROR},
        {"needs dictionary", dictionary, Z_DATA_ERROR},
        {"text", "this is not zlib data at all", Z_DATA_ERROR},
        {"cut by one", good.substr(0, good.size() - 1), Z_BUF_ERROR},
        {"cut in half", good.substr(0, good.size() / 2), Z_BUF_ERROR},
        {"header only", good.substr(0, 2), Z_BUF_ERROR},
        {"one byte", good.substr(0, 1), Z_BUF_ERROR},
    };
    for (const Case& c : cases) {
        VLByteArray out("keep", 4);
        EXPECT_EQ(zlib_uncompress(VLByteArray(c.input), out), c.expected) << c.what;
        EXPECT_EQ(str(out), "keep") << c.what;
    }

    // Bytes behind the end of the stream are ignored.
    VLByteArray out;
    EXPECT_EQ(zlib_uncompress(VLByteArray(good + "trailing"), out), Z_OK);
    EXPECT_EQ(str(out), data);
}

TEST(Zlib, OutputLimitStopsABomb)
{
    const std::string zeros(20 * 1024 * 1024, '\0');
    VLByteArray bomb;
    ASSERT_EQ(zlib_compress(VLByteArray(zeros), bomb, 9), Z_OK);
    ASSERT_LT(bomb.size(), 64 * 1024);
    VLByteArray out("keep", 4);
    EXPECT_EQ(zlib_uncompress(bomb, out, 1024 * 1024), Z_BUF_ERROR);
    EXPECT_EQ(str(out), "keep");
    EXPECT_EQ(zlib_uncompress(bomb, out, zeros.size() - 1), Z_BUF_ERROR);
    ASSERT_EQ(zlib_uncompress(bomb, out, zeros.size()), Z_OK);
    EXPECT_EQ(static_cast<std::size_t>(out.size()), zeros.size());
}

class ZlibFiles : public ::testing::Test {
protected:
    vltest::TempDir m_dir;
    std::string f(const std::string& name) const { return m_dir.file(name); }
};

TEST_F(ZlibFiles, RoundTripsThroughFilesAndMemory)
{
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(1048576), std::size_t(2 * 1048576 + 1),
                             std::size_t(3 * 1048576 + 12345)}) {
        const std::string data = mixedData(size, static_cast<unsigned>(size) + 3);
        vltest::writeFile(f("src"), data);
        ASSERT_EQ(zlib_fileCompress(f("src"), f("packed"), -1), 0) << size;
        ASSERT_EQ(zlib_fileUncompress(f("packed"), f("back")), 0) << size;
        ASSERT_EQ(vltest::readFile(f("back")), data) << size;

        // Each side reads the other's output.
        VLByteArray out;
        ASSERT_EQ(zlib_uncompress(VLByteArray(vltest::readFile(f("packed"))), out), Z_OK);
        ASSERT_EQ(str(out), data);
        VLByteArray packed;
        ASSERT_EQ(zlib_compress(VLByteArray(data), packed, 9), Z_OK);
        vltest::writeFile(f("mem"), str(packed));
        ASSERT_EQ(zlib_fileUncompress(f("mem"), f("back2")), 0);
        ASSERT_EQ(vltest::readFile(f("back2")), data);
    }
    // Incompressible input, which grows, and Windows-style separators.
    std::mt19937 rng(5);
    std::string noise(1500000, '\0');
    for (char& c : noise)
        c = static_cast<char>(rng());
    vltest::writeFile(f("noise"), noise);
    const std::string winDir = m_dir.path() + "\\";
    ASSERT_EQ(zlib_fileCompress(winDir + "noise", winDir + "noise.z", 9), 0);
    ASSERT_EQ(zlib_fileUncompress(winDir + "noise.z", winDir + "noise.back"), 0);
    EXPECT_EQ(vltest::readFile(f("noise.back")), noise);
}

TEST_F(ZlibFiles, ResultCodesForBadFilesAndInput)
{
    const std::string data = mixedData(3 * 1048576);
    vltest::writeFile(f("src"), data);
    ASSERT_EQ(zlib_fileCompress(f("src"), f("packed"), 6), 0);
    const std::string packed = vltest::readFile(f("packed"));

    EXPECT_EQ(zlib_fileCompress(f("missing"), f("out"), 6), -1);
    EXPECT_EQ(zlib_fileUncompress(f("missing"), f("out")), -2);
    EXPECT_EQ(zlib_fileCompress(m_dir.path(), f("out"), 6), -1); // a directory is no source
    EXPECT_EQ(zlib_fileCompress(f("src"), f("no/dir/out"), 6), -2);
    EXPECT_EQ(zlib_fileUncompress(f("packed"), f("no/dir/out")), -1);
    EXPECT_EQ(zlib_fileCompress(f("src"), f("out"), 42), -3);

    // Writing onto the source would destroy it before it is read.
    EXPECT_EQ(zlib_fileCompress(f("src"), f("src"), 6), -2);
    EXPECT_EQ(zlib_fileUncompress(f("packed"), m_dir.path() + "\\packed"), -1);
    EXPECT_EQ(vltest::readFile(f("src")), data);
    EXPECT_EQ(vltest::readFile(f("packed")), packed);

    struct Case {
        const char* what;
        std::string input;
    };
    std::string damaged = packed;
    for (std::size_t i = 1000; i < 1100; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    const Case bad[] = {
        {"truncated", packed.substr(0, packed.size() - 10)},
        {"truncated at a buffer edge", packed.substr(0, 1048576)},
        {"damaged", damaged},
        {"empty", ""},
        {"not zlib", "plain text, not compressed"},
    };
    for (const Case& c : bad) {
        vltest::writeFile(f("bad"), c.input);
        EXPECT_EQ(zlib_fileUncompress(f("bad"), f("out")), -4) << c.what;
    }
}

// Python's zlib reads our streams and we read its streams. Windows has no
// Python to rely on: zlib's own one-shot calls stand in for it there.
TEST_F(ZlibFiles, InteroperatesWithPythonZlib)
{
#ifdef _WIN32
    auto decompressWith = [&](const std::string& in, const std::string& out) {
        const std::string packed = vltest::readFile(in);
        std::string plain(16u << 20, '\0');
        uLongf len = static_cast<uLongf>(plain.size());
        if (uncompress(reinterpret_cast<Bytef*>(&plain[0]), &len, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())) != Z_OK)
            return -1;
        vltest::writeFile(out, plain.substr(0, len));
        return 0;
    };
    auto compressWith = [&](const std::string& in, const std::string& out, const char* level) {
        const std::string plain = vltest::readFile(in);
        std::string packed(compressBound(static_cast<uLong>(plain.size())), '\0');
        uLongf len = static_cast<uLongf>(packed.size());
        if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &len, reinterpret_cast<const Bytef*>(plain.data()),
                      static_cast<uLong>(plain.size()), std::atoi(level)) != Z_OK)
            return -1;
        vltest::writeFile(out, packed.substr(0, len));
        return 0;
    };
#else
    const std::string python = "/usr/bin/python3";
    ASSERT_TRUE(std::filesystem::exists(python));
    const std::string decompress =
        "import sys, zlib\n"
        "open(sys.argv[2], 'wb').write(zlib.decompress(open(sys.argv[1], 'rb').read()))\n";
    auto decompressWith = [&](const std::string& in, const std::string& out) {
        return vltest::runProcess(python, {"-c", decompress, in, out});
    };
    const std::string compress = "import sys, zlib\n"
                                 "open(sys.argv[2], 'wb').write(zlib.compress(open(sys.argv[1], 'rb').read(), "
                                 "int(sys.argv[3])))\n";
    auto compressWith = [&](const std::string& in, const std::string& out, const char* level) {
        return vltest::runProcess(python, {"-c", compress, in, out, level});
    };
#endif
    const std::string data = mixedData(2 * 1048576 + 99, 77);
    vltest::writeFile(f("plain"), data);

    VLByteArray packed;
    ASSERT_EQ(zlib_compress(VLByteArray(data), packed, 6), Z_OK);
    vltest::writeFile(f("ours.z"), str(packed));
    ASSERT_EQ(zlib_fileCompress(f("plain"), f("ours_file.z"), 9), 0);
    ASSERT_EQ(decompressWith(f("ours.z"), f("py_plain")), 0);
    EXPECT_EQ(vltest::readFile(f("py_plain")), data);
    ASSERT_EQ(decompressWith(f("ours_file.z"), f("py_plain2")), 0);
    EXPECT_EQ(vltest::readFile(f("py_plain2")), data);

    for (const char* level : {"0", "1", "9"}) {
        ASSERT_EQ(compressWith(f("plain"), f("py.z"), level), 0);
        VLByteArray out;
        ASSERT_EQ(zlib_uncompress(VLByteArray(vltest::readFile(f("py.z"))), out), Z_OK) << level;
        EXPECT_EQ(str(out), data);
        ASSERT_EQ(zlib_fileUncompress(f("py.z"), f("back")), 0) << level;
        EXPECT_EQ(vltest::readFile(f("back")), data);
    }
}

} // namespace
