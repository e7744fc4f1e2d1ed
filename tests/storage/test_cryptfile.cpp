// VLCryptFileDevice on real files. The expected on-disk bytes are computed
// here independently: the header field by field and the content as plain XOR
// key[p mod 16], with the MD5 digests taken from an outside tool.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <vlcommon/core/VLDataStream.h>
#include <vlcommon/storage/VLCryptFileDevice.h>

#include "VLTestSupport.h"

using namespace VELLORA;

namespace {

const unsigned char kDefaultKey[16] = {0x5a, 0x0c, 0xe7, 0x91, 0x3b, 0x46, 0xd8, 0x22,
                                       0xf1, 0x6e, 0x09, 0xb4, 0x7d, 0xc3, 0x58, 0xa0};
// MD5 of the 16 default key bytes, and of "secretsecretsecr".
const char* const kDefaultKeyMd5 = "970ad11253bc172f7de27774b0c8730c";
const char* const kSecretKeyMd5 = "6de1813c8884eea28ea48f868cd5dbba";

const int RWC = VLFile::OPEN_READ | VLFile::OPEN_WRITE | VLFile::OPEN_CREATE;

std::string readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeRaw(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string unhex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string be32(std::uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

std::string header(std::uint32_t magic, std::uint32_t size, std::int32_t version, std::int32_t type,
                   const std::string& digest)
{
    return be32(magic) + be32(size) + be32(static_cast<std::uint32_t>(version)) +
           be32(static_cast<std::uint32_t>(type)) + be32(static_cast<std::uint32_t>(digest.size())) + digest;
}

std::string scramble(const std::string& plain, const unsigned char key[16], std::int64_t start)
{
    std::string out = plain;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(out[i] ^ key[(start + static_cast<std::int64_t>(i)) % 16]);
    return out;
}

} // namespace

TEST(VLCryptFile, NewFileGetsTheHeader)
{
    vltest::TempDir dir;
    const std::string path = dir.file("new.vle");
    VLCryptFileDevice dev;
    ASSERT_TRUE(dev.Open(path, RWC));
    EXPECT_EQ(dev.encryptType(), 1);
    EXPECT_EQ(dev.GetSize(), 0);
    EXPECT_EQ(dev.GetPos(), 0);
    EXPECT_TRUE(dev.AtEnd());
    dev.FlushBuffers();
    EXPECT_EQ(readRaw(path), header(0x564C4545, 36, 1, 1, unhex(kDefaultKeyMd5)));
    EXPECT_EQ(readRaw(path).substr(0, 4), "VLEE");
}

TEST(VLCryptFile, BytesOnDiskFollowThePosition)
{
    vltest::TempDir dir;
    const std::string path = dir.file("xor.vle");
    {
        VLCryptFileDevice dev;
        ASSERT_TRUE(dev.Open(path, RWC));
        const char plain[3] = {'a', 'b', 'c'};
        char caller[3];
        std::memcpy(caller, plain, 3);
        EXPECT_EQ(dev.WriteData(caller, 3), 3);
        EXPECT_EQ(std::memcmp(caller, plain, 3), 0); // the caller's buffer is untouched
        EXPECT_EQ(dev.WriteData("Z", 1, 17), 1);
        EXPECT_EQ(dev.GetSize(), 18);
        EXPECT_EQ(dev.GetPos(), 18);
    }
    const std::string raw = readRaw(path);
    ASSERT_EQ(raw.size(), 36u + 18u);
    EXPECT_EQ(raw.substr(36, 3), scramble("abc", kDefaultKey, 0));
    EXPECT_EQ(static_cast<unsigned char>(raw[36 + 17]), static_cast<unsigned char>('Z' ^ kDefaultKey[1]));

    VLCryptFileDevice dev;
    ASSERT_TRUE(dev.Open(path, VLFile::OPEN_READ));
    char back[3] = {};
    EXPECT_EQ(dev.ReadData(back, 3), 3);
    EXPECT_EQ(std::string(back, 3), "abc");
    ASSERT_TRUE(dev.Seek(17, VLFile::SEEK_FROM_BEGIN));
    EXPECT_EQ(std::string(dev.ReadData(5).constData(), 1), "Z");
    // Reads past the end give 0, never a negative count.
    EXPECT_EQ(dev.ReadData(back, 3), 0);
    EXPECT_EQ(dev.ReadData(back, 0), 0);
    // VLFile's own ReadAll returns the stored bytes of the whole file.
    const VLByteArray all = dev.ReadAll();
    EXPECT_EQ(std::string(all.constData(), static_cast<std::size_t>(all.size())), raw);
}

TEST(VLCryptFile, RandomWritesReadBackAndMatchAnIndependentScramble)
{
    vltest::TempDir dir;
    const std::string path = dir.file("random.vle");
    std::mt19937 rng(1234);
    std::string plain(600000, '\0');
    for (char& c : plain)
        c = static_cast<char>(rng());
    {
        VLCryptFileDevice dev("secret");
        ASSERT_TRUE(dev.Open(path, RWC));
        // Sequential chunks of odd sizes, then rewrites of random ranges in place.
        std::size_t done = 0;
        while (done < plain.size()) {
            const std::size_t n = std::min<std::size_t>(plain.size() - done, 1 + rng() % 150000);
            ASSERT_EQ(dev.WriteData(plain.data() + done, static_cast<int>(n)), static_cast<int>(n));
            done += n;
        }
        for (int i = 0; i < 200; ++i) {
            const std::size_t pos = rng() % plain.size();
            const std::size_t n = std::min<std::size_t>(plain.size() - pos, 1 + rng() % 300);
            for (std::size_t j = 0; j < n; ++j)
                plain[pos + j] = static_cast<char>(rng());
            ASSERT_EQ(dev.WriteData(plain.data() + pos, static_cast<int>(n), static_cast<std::int64_t>(pos)),
                      static_cast<int>(n));
        }
    }
    const unsigned char secretKey[16] = {'s', 'e', 'c', 'r', 'e', 't', 's', 'e',
                                         'c', 'r', 'e', 't', 's', 'e', 'c', 'r'};
    const std::string raw = readRaw(path);
    EXPECT_EQ(raw.substr(0, 36), header(0x564C4545, 36, 1, 1, unhex(kSecretKeyMd5)));
    EXPECT_EQ(raw.substr(36), scramble(plain, secretKey, 0));

    VLCryptFileDevice dev("secret");
    ASSERT_TRUE(dev.Open(path, VLFile::OPEN_READ));
    EXPECT_EQ(dev.GetSize(), static_cast<std::int64_t>(plain.size()));
    std::string back;
    char buf[7777];
    for (int n; (n = dev.ReadData(buf, sizeof buf)) > 0;)
        back.append(buf, static_cast<std::size_t>(n));
    EXPECT_TRUE(back == plain);
    EXPECT_TRUE(dev.AtEnd());
    ASSERT_TRUE(dev.Seek(0, VLFile::SEEK_FROM_END));
    EXPECT_EQ(dev.GetPos(), dev.GetSize());
    ASSERT_TRUE(dev.Seek(-5, VLFile::SEEK_FROM_CURRENT));
    EXPECT_EQ(std::string(dev.ReadData(5).constData(), 5), plain.substr(plain.size() - 5));
}

TEST(VLCryptFile, KeysAndDefaults)
{
    vltest::TempDir dir;
    const std::string path = dir.file("keys.vle");
    {
        VLCryptFileDevice dev("secret");
        ASSERT_TRUE(dev.Open(path, RWC));
        EXPECT_EQ(dev.WriteData("payload", 7), 7);
    }
    const std::string before = readRaw(path);

    struct Case {
        std::string key;
        bool opens;
    };
    const Case cases[] = {
        {"secret", true},
        {"secretsecretsecr", true},          // the same 16 expanded bytes
        {"secretsecretsecrEXTRA", true},     // cut after 16 bytes
        {"Secret", false},
        {"secretsecretsecX", false},
        {"", false},                         // the default key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        VLCryptFileDevice dev(c.key);
        EXPECT_EQ(dev.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE), c.opens);
        EXPECT_EQ(dev.isOpen(), c.opens);
        if (c.opens)
            EXPECT_EQ(std::string(dev.ReadData(7).constData(), 7), "payload");
        else
            EXPECT_EQ(dev.GetSize(), 0);
    }
    EXPECT_EQ(readRaw(path), before);

    // A 3-character key is used as its characters repeated to 16 bytes.
    const std::string abcPath = dir.file("abc.vle");
    {
        VLCryptFileDevice dev("abc");
        ASSERT_TRUE(dev.Open(abcPath, RWC));
        EXPECT_EQ(dev.WriteData("0123456789abcdefgh", 18), 18);
    }
    const unsigned char abcKey[16] = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a'};
    EXPECT_EQ(readRaw(abcPath).substr(36), scramble("0123456789abcdefgh", abcKey, 0));
    VLCryptFileDevice longForm("abcabcabcabcabca");
    EXPECT_TRUE(longForm.Open(abcPath, VLFile::OPEN_READ));

    // The default constructor and an empty key are the same device.
    const std::string defPath = dir.file("def.vle");
    {
        VLCryptFileDevice dev;
        ASSERT_TRUE(dev.Open(defPath, RWC));
        EXPECT_EQ(dev.WriteData("x", 1), 1);
    }
    VLCryptFileDevice empty("");
    EXPECT_TRUE(empty.Open(defPath, VLFile::OPEN_READ));
}

TEST(VLCryptFile, ProcessDefaultKeySetting)
{
    vltest::TempDir dir;
    EXPECT_EQ(VLCryptFileDevice::GetDefaultKey(), std::string(reinterpret_cast<const char*>(kDefaultKey), 16));
    VLCryptFileDevice::SetDefaultKey("hostkey");
    EXPECT_EQ(VLCryptFileDevice::GetDefaultKey(), "hostkeyhostkeyho");
    {
        VLCryptFileDevice dev;
        ASSERT_TRUE(dev.Open(dir.file("host.vle"), RWC));
    }
    VLCryptFileDevice::SetDefaultKey("");
    EXPECT_EQ(VLCryptFileDevice::GetDefaultKey(), std::string(reinterpret_cast<const char*>(kDefaultKey), 16));
    VLCryptFileDevice builtin;
    EXPECT_FALSE(builtin.Open(dir.file("host.vle"), VLFile::OPEN_READ));
    VLCryptFileDevice explicitKey("hostkey");
    EXPECT_TRUE(explicitKey.Open(dir.file("host.vle"), VLFile::OPEN_READ));
}

TEST(VLCryptFile, HeaderTypeZeroIsPlain)
{
    vltest::TempDir dir;
    const std::string path = dir.file("plain.vle");
    const std::string head = header(0x564C4545, 36, 1, 0, unhex(kDefaultKeyMd5));
    writeRaw(path, head + "plain text");
    VLCryptFileDevice dev;
    ASSERT_TRUE(dev.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE));
    EXPECT_EQ(dev.encryptType(), 0);
    // No position correction: the whole file, header included.
    EXPECT_EQ(dev.GetSize(), 46);
    EXPECT_EQ(dev.GetPos(), 36);
    EXPECT_EQ(std::string(dev.ReadData(100).constData(), 10), "plain text");
    EXPECT_EQ(dev.WriteData("!", 1), 1);
    ASSERT_TRUE(dev.Seek(0, VLFile::SEEK_FROM_BEGIN));
    EXPECT_EQ(std::string(dev.ReadData(4).constData(), 4), "VLEE");
    dev.Close();
    EXPECT_EQ(readRaw(path), head + "plain text!");
}

TEST(VLCryptFile, DamagedHeadersAreRefused)
{
    vltest::TempDir dir;
    const std::string digest = unhex(kDefaultKeyMd5);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string badDigest = digest;
    badDigest[15] = static_cast<char>(badDigest[15] ^ 1);
    const Case cases[] = {
        {"seven bytes", header(0x564C4545, 36, 1, 1, digest).substr(0, 7)},
        {"magic only", header(0x564C4545, 36, 1, 1, digest).substr(0, 8)},
        {"truncated header", header(0x564C4545, 36, 1, 1, digest).substr(0, 30)},
        {"foreign magic", header(0x504B0304, 36, 1, 1, digest) + "data"},
        {"header size 35", header(0x564C4545, 35, 1, 1, digest) + "data"},
        {"header size 0", header(0x564C4545, 0, 1, 1, digest) + "data"},
        {"header beyond the file", header(0x564C4545, 1000, 1, 1, digest) + "data"},
        {"header size 4 GiB", header(0x564C4545, 0xFFFFFFFFu, 1, 1, digest) + "data"},
        {"version 0", header(0x564C4545, 36, 0, 1, digest) + "data"},
        {"negative version", header(0x564C4545, 36, -1, 1, digest) + "data"},
        {"short digest", header(0x564C4545, 36, 1, 1, digest.substr(0, 15)) + "d"},
        {"digest length huge", be32(0x564C4545) + be32(36) + be32(1) + be32(1) + be32(0x7FFFFFFF) + digest},
        {"wrong digest", header(0x564C4545, 36, 1, 1, badDigest) + "data"},
        {"plain text", "just some text that is long enough to hold a header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.vle");
        writeRaw(path, c.bytes);
        VLCryptFileDevice dev;
        EXPECT_FALSE(dev.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE));
        EXPECT_FALSE(dev.isOpen());
        EXPECT_EQ(dev.GetPos(), 0);
        EXPECT_EQ(readRaw(path), c.bytes);
    }

    // A longer header (a later version) is accepted; its extra bytes are skipped.
    const std::string path = dir.file("long.vle");
    writeRaw(path, header(0x564C4545, 40, 2, 1, digest) + "EXTR" + scramble("hi", kDefaultKey, 0));
    VLCryptFileDevice dev;
    ASSERT_TRUE(dev.Open(path, VLFile::OPEN_READ));
    EXPECT_EQ(dev.GetSize(), 2);
    EXPECT_EQ(std::string(dev.ReadData(2).constData(), 2), "hi");
}

// A sparse file can be larger than any header size the field can hold, so
// only the 32-bit signed content offset stops a header of 2 GiB or more; with
// it accepted, Seek(0) failed and a seek to 2^31 - 16 wrote over the magic.
TEST(VLCryptFile, HeaderOfTwoGiBOrMoreIsRefused)
{
    vltest::TempDir dir;
    const std::string digest = unhex(kDefaultKeyMd5);
    const std::uint32_t sizes[] = {0x80000000u, 0x80000010u, 0xFFFFFFF0u};
    for (std::uint32_t headerSize : sizes) {
        SCOPED_TRACE(headerSize);
        const std::string path = dir.file("sparse.vle");
        const std::string head = header(0x564C4545, headerSize, 1, 1, digest);
        writeRaw(path, head);
        ASSERT_TRUE(vltest::setFileSize(path, std::uint64_t(headerSize) + 64));
        VLCryptFileDevice dev;
        EXPECT_FALSE(dev.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE));
        EXPECT_FALSE(dev.isOpen());
        EXPECT_FALSE(dev.Seek(0x7FFFFFF0, VLFile::SEEK_FROM_BEGIN));
        EXPECT_EQ(dev.WriteData("XXXX", 4), -1);
        std::ifstream in(path, std::ios::binary);
        std::string onDisk(head.size(), '\0');
        in.read(&onDisk[0], static_cast<std::streamsize>(onDisk.size()));
        EXPECT_EQ(onDisk, head);
    }
}

TEST(VLCryptFile, SeeksStayOutOfTheHeader)
{
    vltest::TempDir dir;
    VLCryptFileDevice dev;
    ASSERT_TRUE(dev.Open(dir.file("seek.vle"), RWC));
    ASSERT_EQ(dev.WriteData("0123456789", 10), 10);
    EXPECT_FALSE(dev.Seek(-1, VLFile::SEEK_FROM_BEGIN));
    EXPECT_FALSE(dev.Seek(-11, VLFile::SEEK_FROM_END));
    EXPECT_FALSE(dev.Seek(-11, VLFile::SEEK_FROM_CURRENT));
    EXPECT_EQ(dev.GetPos(), 10);
    EXPECT_TRUE(dev.Seek(-10, VLFile::SEEK_FROM_END));
    EXPECT_EQ(dev.GetPos(), 0);
    EXPECT_TRUE(dev.Seek(4, VLFile::SEEK_FROM_CURRENT));
    EXPECT_EQ(std::string(dev.ReadData(2).constData(), 2), "45");
}

TEST(VLCryptFile, AppendModeScramblesAtTheEnd)
{
    vltest::TempDir dir;
    const std::string path = dir.file("append.vle");
    {
        VLCryptFileDevice dev;
        ASSERT_TRUE(dev.Open(path, RWC));
        ASSERT_EQ(dev.WriteData("0123456789", 10), 10);
    }
    {
        VLCryptFileDevice dev;
        ASSERT_TRUE(dev.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE | VLFile::OPEN_APPEND));
        ASSERT_TRUE(dev.Seek(2, VLFile::SEEK_FROM_BEGIN));
        EXPECT_EQ(dev.WriteData("abc", 3), 3);
    }
    EXPECT_EQ(readRaw(path).substr(36), scramble("0123456789abc", kDefaultKey, 0));
}

TEST(VLCryptFile, RefusesWhatItCannotInitialise)
{
    vltest::TempDir dir;
    const std::string path = dir.file("empty.vle");
    writeRaw(path, "");
    VLCryptFileDevice dev;
    // An empty file opened for reading only cannot get its header.
    EXPECT_FALSE(dev.Open(path, VLFile::OPEN_READ));
    EXPECT_FALSE(dev.isOpen());
    EXPECT_EQ(readRaw(path), "");
    EXPECT_EQ(dev.ReadData(nullptr, 5), 0);
    EXPECT_EQ(dev.WriteData("x", 1), -1);
    EXPECT_EQ(dev.GetSize(), 0);
    EXPECT_FALSE(dev.Open(dir.file("missing.vle"), VLFile::OPEN_READ));
}

TEST(VLCryptFile, DataStreamOverTheDevice)
{
    vltest::TempDir dir;
    const std::string path = dir.file("stream.vle");
    {
        VLCryptFileDevice dev("k");
        ASSERT_TRUE(dev.Open(path, RWC));
        VLDataStream s(dev);
        s << 42 << std::string("text") << 2.5 << VLByteArray("bytes");
        EXPECT_EQ(s.status(), VLDataStream::STATUS_OK);
        EXPECT_EQ(s.pos(), 29u);
    }
    VLCryptFileDevice dev("k");
    ASSERT_TRUE(dev.Open(path, VLFile::OPEN_READ));
    VLDataStream s(dev);
    int i = 0;
    std::string t;
    double d = 0;
    VLByteArray b;
    s >> i >> t >> d >> b;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_OK);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(t, "text");
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(b, VLByteArray("bytes"));
    EXPECT_TRUE(s.atEnd());
    // A length prefix beyond the logical end fails without reading the header.
    EXPECT_TRUE(s.seek(0, VLDataStream::SEEK_FROM_BEGIN));
    s >> b >> b;
    EXPECT_EQ(s.status(), VLDataStream::STATUS_FAIL);
}
