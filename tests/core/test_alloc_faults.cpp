// Allocation faults: this program replaces the global operator new so that the
// Nth allocation of the test thread throws std::bad_alloc, and walks N from 1
// until an operation completes without meeting the fault. For every N the
// operation must either succeed with the right result, throw std::bad_alloc,
// or report failure the way its contract says; afterwards the objects it
// touched must still hold a consistent value and work normally, no file
// descriptor may be left open, and (under ASan) nothing may leak.
// malloc is left alone, so buffers the library takes from malloc directly
// (VLByteArray storage, zlib, RapidJSON) never fail here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <string>

#include <vlcommon/core/ReadParamsUnion.h>
#include <vlcommon/core/VLByteArray.h>
#include <vlcommon/core/VLDataStream.h>
#include <vlcommon/core/VLJson.h>
#include <vlcommon/core/VLVariant.h>
#include <vlcommon/core/WriteParamsUnion.h>
#include <vlcommon/core/stdstring.h>
#include <vlcommon/crypto/VLBase64.h>
#include <vlcommon/crypto/VLMD5.h>
#include <vlcommon/storage/VLCryptFileDevice.h>
#include <vlcommon/storage/VLFile.h>

#include "VLTestSupport.h"

namespace {

// Counting happens only on the thread that armed the fault, so helper
// threads of the runtime never see it.
thread_local long t_countdown = 0; // 0: disarmed
thread_local bool t_hit = false;

void* allocate(std::size_t n)
{
    if (t_countdown > 0 && --t_countdown == 0) {
        t_hit = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace VELLORA;


// Runs op with the Nth allocation failing, for N = 1, 2, ... until op gets
// through untouched. op returns whether it succeeded; check(outcome) then
// verifies the state, where outcome is 1 for success, 0 for a reported
// failure and -1 for std::bad_alloc. A reported failure is accepted only
// when failureAllowed. Returns the number of allocations op needs.
long walk(const char* name, const std::function<bool()>& op, const std::function<void(int outcome)>& check,
          bool failureAllowed = false)
{
    SCOPED_TRACE(name);
    const auto failures = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    const int failuresBefore = failures();
    for (long n = 1; n < 1000000; ++n) {
        const int fds = vltest::openHandleCount();
        int outcome;
        t_hit = false;
        t_countdown = n;
        try {
            outcome = op() ? 1 : 0;
        } catch (const std::bad_alloc&) {
            outcome = -1;
        }
        t_countdown = 0;
        const bool hit = t_hit;
        EXPECT_EQ(vltest::openHandleCount(), fds) << "file descriptors leaked with allocation " << n << " failing";
        if (outcome == 0 && (!hit || !failureAllowed))
            ADD_FAILURE() << "reported failure with allocation " << n << (hit ? " failing" : " not reached");
        if (outcome == -1 && !hit)
            ADD_FAILURE() << "bad_alloc without a fault";
        check(outcome);
        if (failures() != failuresBefore) {
            ADD_FAILURE() << "first failure with allocation " << n << " failing";
            return n;
        }
        if (!hit) {
            EXPECT_EQ(outcome, 1);
            std::printf("%-32s %ld allocations\n", name, n - 1);
            return n;
        }
    }
    ADD_FAILURE() << "never completed";
    return 0;
}

const std::string kText = "Grüße, 你好, mixed ASCII text with a surrogate pair 😀 and more words to split";

TEST(AllocFaults, ByteArrayOperations)
{
    const VLByteArray base("alpha,beta,,gamma delta", 23);
    VLByteArray a;
    VLByteArrayList parts;
    walk(
        "append std::string",
        [&] {
            a = base;
            a += std::string(" tail");
            return true;
        },
        [&](int o) {
            ASSERT_TRUE(a == base || a == VLByteArray("alpha,beta,,gamma delta tail", 28)) << o;
            a.append("!", 1);
            EXPECT_EQ(a.constData()[a.size() - 1], '!');
        });
    walk(
        "split and join",
        [&] {
            parts = base.split(',');
            a = parts.join('/');
            return true;
        },
        [&](int o) {
            if (o == 1) {
                EXPECT_EQ(parts.size(), 4u);
                EXPECT_TRUE(a == VLByteArray("alpha/beta//gamma delta", 23));
            }
            EXPECT_EQ(base.split(',').join('/'), VLByteArray("alpha/beta//gamma delta", 23));
        });
    walk(
        "percent encoding",
        [&] {
            a = base.toPercentEncoding();
            return true;
        },
        [&](int o) {
            if (o == 1) {
                EXPECT_EQ(std::string(a.constData(), a.size()), "alpha%2Cbeta%2C%2Cgamma%20delta");
            }
        });
}

TEST(AllocFaults, TextConversions)
{
    const std::u16string wide = UTF8ToUnicode(kText);
    const std::string gbk = Utf8ToGBK("你好, GBK text");
    ASSERT_FALSE(wide.empty());
    ASSERT_FALSE(gbk.empty());
    struct Case {
        const char* name;
        std::function<std::string()> run;
    };
    const Case cases[] = {
        {"UTF8ToUnicode", [&] { return UnicodeToUTF8(UTF8ToUnicode(kText)); }},
        {"UnicodeToUTF8", [&] { return UnicodeToUTF8(wide); }},
        {"GBKToUnicode", [&] { return UnicodeToUTF8(GBKToUnicode(gbk)); }},
        {"UnicodeToGBK", [&] { return UnicodeToGBK(UTF8ToUnicode("你好, GBK text")); }},
        {"GBKToUtf8", [&] { return GBKToUtf8(gbk); }},
        {"Utf8ToGBK", [&] { return Utf8ToGBK("你好, GBK text"); }},
        {"toLower", [&] { return stdstring::toLower(kText); }},
        {"FormatString", [&] { return stdstring::FormatString("%s|%d|%s", kText.c_str(), 42, kText.c_str()); }},
        {"SplitString",
         [&] {
             std::vector<std::string> l;
             stdstring::SplitString(l, kText, ' ', false);
             return stdstring::JoinString(l, "+");
         }},
    };
    for (const Case& c : cases) {
        const std::string expected = c.run();
        ASSERT_FALSE(expected.empty()) << c.name;
        std::string got;
        walk(
            c.name,
            [&] {
                got.clear();
                got = c.run();
                return true;
            },
            [&](int o) {
                if (o == 1) {
                    EXPECT_EQ(got, expected);
                }
            });
    }
}

TEST(AllocFaults, VariantConversions)
{
    VLVariantMap m;
    m["name"] = VLVariant(kText);
    m["list"] = VLVariant(VLStringList{"a", "bb", "ccc"});
    m["n"] = VLVariant(42);
    VLVariant v;
    VLVariantMap copy;
    walk(
        "build and convert",
        [&] {
            v = VLVariant(m);
            copy = v.toMap();
            copy["extra"] = VLVariant(std::string("x"));
            v = VLVariant(copy);
            return v.toMap().value("list").toStringList().size() == 3 && VLVariant(1.5).toString() == "1.500000";
        },
        [&](int) {
            // Whatever step failed, v is one of the two complete maps.
            const VLVariantMap now = v.toMap();
            EXPECT_TRUE(!v.isValid() || now.size() == 3 || now.size() == 4) << now.size();
            if (v.isValid()) {
                EXPECT_EQ(now.value("name").toString(), kText);
            }
            v.clear();
            copy.clear();
        });
}

TEST(AllocFaults, Base64AndMd5)
{
    const std::string data = kText + kText + kText;
    std::string enc, dec, md5;
    walk(
        "base64 round trip",
        [&] {
            enc.clear();
            dec.clear();
            return VLBase64::encode(data, enc) && VLBase64::decode(enc, dec);
        },
        [&](int o) {
            if (o == 1) {
                EXPECT_EQ(dec, data);
            }
        },
        true);
    walk(
        "md5",
        [&] {
            md5 = VLMD5::get_md5(data);
            return true;
        },
        [&](int o) {
            if (o == 1) {
                EXPECT_EQ(md5, VLMD5::get_md5(data));
            }
            EXPECT_EQ(VLMD5::get_md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
        });
}

TEST(AllocFaults, Files)
{
    vltest::TempDir dir;
    const std::string path = dir.file("f.bin");
    const VLByteArray content(kText.data(), static_cast<int>(kText.size()));
    VLByteArray read;
    walk(
        "WriteFile and ReadFile",
        [&] {
            read.clear();
            return VLFile::WriteFile(path, content) && (read = VLFile::ReadFile(path)) == content;
        },
        [&](int o) {
            if (o == 1) {
                EXPECT_TRUE(read == content);
            }
        },
        true);

    // A data stream over an array and one over a file, written and read back.
    auto roundTrip = [&](VLDataStream& out, VLDataStream& in) {
        out << 7 << kText << content << 2.5 << static_cast<long long>(-9);
        int i = 0;
        std::string s;
        VLByteArray b;
        double d = 0;
        long long ll = 0;
        in >> i >> s >> b >> d >> ll;
        return in.status() == VLDataStream::STATUS_OK && i == 7 && s == kText && b == content && d == 2.5 && ll == -9;
    };
    walk(
        "data stream over an array",
        [&] {
            VLByteArray buf;
            VLDataStream out(buf);
            const VLByteArray& cbuf = buf;
            VLDataStream in(cbuf);
            return roundTrip(out, in);
        },
        // A read that cannot allocate fails the stream's status.
        [](int) {}, true);
    walk(
        "data stream over a file",
        [&] {
            VLFile f;
            if (!f.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE | VLFile::OPEN_TRUNCATE))
                return false;
            VLDataStream out(f);
            VLFile r;
            out << 7 << kText << content << 2.5 << static_cast<long long>(-9);
            f.FlushBuffers();
            if (!r.Open(path, VLFile::OPEN_READ))
                return false;
            VLDataStream in(r);
            int i = 0;
            std::string s;
            VLByteArray b;
            in >> i >> s >> b;
            return in.status() == VLDataStream::STATUS_OK && i == 7 && s == kText && b == content;
        },
        [](int) {}, true);
    walk(
        "scrambled file",
        [&] {
            VLCryptFileDevice dev("alloc-key");
            if (!dev.Open(dir.file("c.vle"), VLFile::OPEN_READ | VLFile::OPEN_WRITE | VLFile::OPEN_CREATE |
                                                 VLFile::OPEN_TRUNCATE))
                return false;
            if (dev.WriteData(kText.data(), static_cast<int>(kText.size())) != static_cast<int>(kText.size()))
                return false;
            std::string back(kText.size(), '\0');
            return dev.Seek(0, VLFile::SEEK_FROM_BEGIN) &&
                   dev.ReadData(&back[0], static_cast<int>(back.size())) == static_cast<int>(back.size()) &&
                   back == kText;
        },
        [](int) {}, true);
}

TEST(AllocFaults, Json)
{
    const std::string json = R"({"a":1,"b":"text \u00fc","c":[1,2.5,true,null,{"d":"e"}],"f":{"g":[]}})";
    const std::string compact = VariantToJson(JsonToVariant(json));
    ASSERT_FALSE(compact.empty());
    std::string out;
    walk(
        "JsonToVariant and VariantToJson",
        [&] {
            out = VariantToJson(JsonToVariant(json));
            return true;
        },
        [&](int o) {
            // A parse that met the fault may give an invalid variant ("null").
            if (o == 1) {
                EXPECT_TRUE(out == compact || out == "null") << out;
            }
        });
    std::map<std::string, std::string> m{{"keep", "me"}};
    walk(
        "JsonToMap",
        [&] { return JsonToMap(R"({"x":"1","y":2,"z":"three"})", m); },
        [&](int o) {
            // Complete, or the old entry plus some of the new ones, each
            // with its right value.
            const std::map<std::string, std::string> full{{"keep", "me"}, {"x", "1"}, {"y", "2"}, {"z", "three"}};
            if (o == 1) {
                EXPECT_EQ(m, full);
            }
            for (const auto& [k, v] : m) {
                const auto it = full.find(k);
                EXPECT_TRUE(it != full.end() && it->second == v) << k << "=" << v;
            }
            EXPECT_EQ(m["keep"], "me");
            m = {{"keep", "me"}};
        },
        true);
    walk(
        "params unions",
        [&] {
            WriteParamsUnion w;
            w.addParam("id", 12);
            w.addParam("name", kText);
            w.addParam("list", std::list<std::string>{"a", "b"});
            ReadParamsUnion r(w.toSvrJson());
            return r.getIntValue("id") == 12 && r.getStringValue("name") == kText &&
                   r.getStringListValue("list").size() == 2;
        },
        [](int) {}, true);
}

} // namespace
