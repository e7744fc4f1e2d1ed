/*
 * Checks VLVariant against tables of expected results: the type tag each constructor picks,
 * numeric and text conversions, shared access to container payloads, reference-counted custom
 * payloads and custom type codes, VLVariantMap lookups, concurrent copying and the release of
 * deeply nested values. Record instances are counted in one process-wide counter, so each test
 * that makes Records expects the count to fall back to zero once its variants go out of scope. Two
 * tests register the same "test.Record" name and rely on getting the same code back.
 */
#include <vlcommon/core/VLVariant.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace VELLORA;

namespace {

// A record of another subsystem carried under a code of its own; counts its
// live instances so that payload release is observable.
struct Record {
    // Both constructors increment and the destructor decrements, so temporaries are counted too; a
    // count of 1 after fromCustom means the argument temporary is gone and exactly one stored copy
    // is alive.
    static std::atomic<int> live;
    std::string host;
    int port = 0;
    Record(std::string h, int p) : host(std::move(h)), port(p) { ++live; }
    Record(const Record& o) : host(o.host), port(o.port) { ++live; }
    ~Record() { --live; }
};
std::atomic<int> Record::live{0};

const std::string kTwentyNines = "99999999999999999999";

} // namespace

TEST(Variant, PlainTypesAndTags)
{
    // A default variant is invalid, but an empty string is a valid string: emptiness and
    // invalidity are separate.
    EXPECT_FALSE(VLVariant().isValid());
    EXPECT_EQ(VLVariant().type(), VAR_INVALID);
    EXPECT_EQ(VLVariant(true).type(), VAR_BOOL);
    EXPECT_EQ(VLVariant(7).type(), VAR_INT);
    EXPECT_EQ(VLVariant(std::int64_t(7)).type(), VAR_INT64);
    // long long and std::int64_t both land on VAR_INT64, and the float below is stored as
    // VAR_DOUBLE.
    EXPECT_EQ(VLVariant(7LL).type(), VAR_INT64);
    EXPECT_EQ(VLVariant(3.7f).type(), VAR_DOUBLE);
    EXPECT_EQ(VLVariant(3.7).type(), VAR_DOUBLE);
    EXPECT_EQ(VLVariant("").type(), VAR_STRING);
    EXPECT_TRUE(VLVariant("").isValid());
    // A null char pointer still yields a string variant, not an invalid one.
    EXPECT_EQ(VLVariant(static_cast<const char*>(nullptr)).type(), VAR_STRING);
    EXPECT_EQ(VLVariant(std::string("x")).type(), VAR_STRING);
    EXPECT_EQ(VLVariant(VLStringList{"a"}).type(), VAR_STRINGLIST);
    EXPECT_EQ(VLVariant(VLByteArray("a", 1)).type(), VAR_BYTEARRAY);
    EXPECT_EQ(VLVariant(VLVariantMap()).type(), VAR_MAP);
    EXPECT_EQ(VLVariant(VLVariantList()).type(), VAR_LIST);

    // Numbers sit inline in DataInfo, while strings are held as a custom payload.
    EXPECT_FALSE(VLVariant(7).dataInfo().isCustomType());
    EXPECT_FALSE(VLVariant(7.0).dataInfo().isCustomType());
    EXPECT_TRUE(VLVariant("x").dataInfo().isCustomType());
    EXPECT_EQ(VLVariant(-1).dataInfo().value.i, -1) << "int is sign-extended";
    EXPECT_EQ(VLVariant(true).dataInfo().value.i, 1);
    // A default DataInfo is invalid with a zero value, the same state clear() leaves behind.
    DataInfo zero;
    EXPECT_EQ(zero.type, VAR_INVALID);
    EXPECT_EQ(zero.value.i, 0);
}

// Numeric conversions, one row per source value.
TEST(Variant, NumericConversions)
{
    struct Case {
        const char* what;
        VLVariant v;
        bool b;
        int i;
        short s;
        std::int64_t i64;
        double d;
    };
    // big is 4294967301; toInt keeps its low 32 bits and toShort its low 16, both 5. Likewise
    // 70000 is 0x11170, whose low 16 bits 0x1170 are 4464.
    const std::int64_t big = (std::int64_t(1) << 32) + 5;
    // Doubles truncate toward zero and saturate (1e300 gives int64 max, whose low 32 bits read as
    // int -1), while out-of-range strings give 0; int64 min has all-zero low 32 bits, hence toInt
    // 0. Strings read a leading integer prefix ("1.5e3xyz" is 1 as an integer but 1500 as a
    // double), and an out-of-range double text such as "1e400" reads as 0.0.
    const Case cases[] = {
        {"invalid", VLVariant(), false, 0, 0, 0, 0.0},
        {"true", VLVariant(true), true, 1, 1, 1, 1.0},
        {"false", VLVariant(false), false, 0, 0, 0, 0.0},
        {"int -1", VLVariant(-1), true, -1, -1, -1, -1.0},
        {"int 70000", VLVariant(70000), true, 70000, 4464, 70000, 70000.0},
        {"int64 2^32+5", VLVariant(big), true, 5, 5, big, 4294967301.0},
        {"int64 2^32", VLVariant(std::int64_t(1) << 32), true, 0, 0, std::int64_t(1) << 32, 4294967296.0},
        {"float 3.7", VLVariant(3.7f), true, 3, 3, 3, static_cast<double>(3.7f)},
        {"float -3.7", VLVariant(-3.7f), true, -3, -3, -3, static_cast<double>(-3.7f)},
        {"double 0.5", VLVariant(0.5), false, 0, 0, 0, 0.5},
        {"double -0.9", VLVariant(-0.9), false, 0, 0, 0, -0.9},
        {"double 1e300", VLVariant(1e300), true, -1, -1, std::numeric_limits<std::int64_t>::max(), 1e300},
        {"double nan", VLVariant(std::nan("")), false, 0, 0, 0, std::nan("")},
        {"string 42", VLVariant("42"), true, 42, 42, 42, 42.0},
        {"string ' -7'", VLVariant(" -7"), true, -7, -7, -7, -7.0},
        {"string '12abc'", VLVariant("12abc"), true, 12, 12, 12, 12.0},
        {"string 'abc'", VLVariant("abc"), false, 0, 0, 0, 0.0},
        {"string 'true'", VLVariant("true"), false, 0, 0, 0, 0.0},
        {"string '1'", VLVariant("1"), true, 1, 1, 1, 1.0},
        {"string '2'", VLVariant("2"), true, 2, 2, 2, 2.0},
        {"string ''", VLVariant(""), false, 0, 0, 0, 0.0},
        {"string '0.5'", VLVariant("0.5"), false, 0, 0, 0, 0.5},
        {"string '+8x'", VLVariant("+8x"), true, 8, 8, 8, 8.0},
        {"string '+-8'", VLVariant("+-8"), false, 0, 0, 0, 0.0},
        {"string '- 8'", VLVariant("- 8"), false, 0, 0, 0, 0.0},
        {"string '\\t\\n\\v\\f\\r 5'", VLVariant("\t\n\v\f\r 5"), true, 5, 5, 5, 5.0},
        {"string '1.5e3xyz'", VLVariant("1.5e3xyz"), true, 1, 1, 1, 1500.0},
        {"string '-.25'", VLVariant("-.25"), false, 0, 0, 0, -0.25},
        {"string twenty nines", VLVariant(kTwentyNines), false, 0, 0, 0, 1e20},
        {"string int64 max", VLVariant("9223372036854775807"), true, -1, -1,
         std::numeric_limits<std::int64_t>::max(), 9223372036854775807.0},
        {"string int64 min", VLVariant("-9223372036854775808"), true, 0, 0,
         std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
        {"string int64 max + 1", VLVariant("9223372036854775808"), false, 0, 0, 0, 9223372036854775808.0},
        {"string '1e400'", VLVariant("1e400"), true, 1, 1, 1, 0.0},
        {"string '1e-400'", VLVariant("1e-400"), true, 1, 1, 1, 0.0},
        {"string 'inf'", VLVariant("inf"), false, 0, 0, 0, 0.0},
        {"string '-nan'", VLVariant("-nan"), false, 0, 0, 0, 0.0},
        {"string 'Infinity'", VLVariant("Infinity"), false, 0, 0, 0, 0.0},
        {"string list", VLVariant(VLStringList{"1"}), false, 0, 0, 0, 0.0},
        {"byte array", VLVariant(VLByteArray("1", 1)), false, 0, 0, 0, 0.0},
        {"map", VLVariant(VLVariantMap{{"a", VLVariant(1)}}), false, 0, 0, 0, 0.0},
        {"list", VLVariant(VLVariantList{VLVariant(1)}), false, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.v.toInt64(), c.i64) << c.what;
        EXPECT_EQ(c.v.toInt(), c.i) << c.what;
        EXPECT_EQ(c.v.toShort(), c.s) << c.what;
        // NaN never compares equal to itself, so it is tested with isnan.
        if (std::isnan(c.d)) {
            EXPECT_TRUE(std::isnan(c.v.toDouble())) << c.what;
        } else {
            EXPECT_EQ(c.v.toDouble(), c.d) << c.what;
            // toFloat is compared only where the double fits in a float; the overflowing cases are
            // checked separately below.
            if (std::fabs(c.d) <= std::numeric_limits<float>::max()) {
                EXPECT_EQ(c.v.toFloat(), static_cast<float>(c.d)) << c.what;
            }
        }
    }
    // toBool follows the integer reading, not the text or the fraction.
    for (const Case& c : cases)
        EXPECT_EQ(c.v.toBool(), c.v.toInt64() != 0) << c.what;
    // This second pass checks the table's own b column, which must agree with the rule checked
    // just above.
    for (const Case& c : cases)
        EXPECT_EQ(c.v.toBool(), c.b) << c.what;
    // A double beyond the float range converts to a signed infinity.
    EXPECT_EQ(VLVariant(1e300).toFloat(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(VLVariant(-1e300).toFloat(), -std::numeric_limits<float>::infinity());
}

TEST(Variant, ToString)
{
    // Doubles print in fixed notation with six decimals, so -0.0000004 keeps its sign as
    // "-0.000000", 2.0000005 rounds up to "2.000001" and 1e20 is written out in full. Embedded NUL
    // bytes survive, and containers and invalid values give an empty string.
    struct Case {
        VLVariant v;
        std::string expect;
    };
    const Case cases[] = {
        {VLVariant(true), "true"},
        {VLVariant(false), "false"},
        {VLVariant(0), "0"},
        {VLVariant(-42), "-42"},
        {VLVariant(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {VLVariant(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {VLVariant(0.1), "0.100000"},
        {VLVariant(1.5), "1.500000"},
        {VLVariant(2.0), "2.000000"},
        {VLVariant(-0.0000004), "-0.000000"},
        {VLVariant(1234567.875), "1234567.875000"},
        {VLVariant(2.0000005), "2.000001"},
        {VLVariant(3.7f), "3.700000"},
        {VLVariant(1e20), "100000000000000000000.000000"},
        {VLVariant("text"), "text"},
        {VLVariant(std::string("a\0b", 3)), std::string("a\0b", 3)},
        {VLVariant(), ""},
        {VLVariant(VLVariantMap{{"a", VLVariant(1)}}), ""},
        {VLVariant(VLVariantList{VLVariant(1)}), ""},
        {VLVariant(VLByteArray("abc", 3)), ""},
        {VLVariant(VLStringList{"a"}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.v.toString(), c.expect) << c.expect;

    // The process locale must not change the decimal point.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The name returned by setlocale can be overwritten by the next call, so it is copied before
    // the locale is changed.
    const std::string saved = old ? old : "C";
    // Both locales use a comma as the decimal separator; if neither is installed, these checks are
    // skipped without failing.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        EXPECT_EQ(VLVariant(1.5).toString(), "1.500000");
        EXPECT_EQ(VLVariant("2.5").toDouble(), 2.5);
    }
    // Restoring the saved locale keeps later tests in the process unaffected.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Variant, ContainerAccessors)
{
    const VLByteArray bytes("payload", -1);
    const VLVariant vb(bytes);
    // Equal constData pointers show that the variant refers to the caller's buffer.
    EXPECT_EQ(vb.toByteArray().constData(), bytes.constData()) << "the array is shared, not copied";
    EXPECT_EQ(VLVariant("text").toByteArray().size(), 0);
    // A string variant is not converted to bytes: the result has the same data pointer as a
    // default-constructed array.
    EXPECT_EQ(VLVariant("text").toByteArray().constData(), VLByteArray().constData()) << "null, not converted";

    const VLStringList names{"a", "b"};
    EXPECT_EQ(VLVariant(names).toStringList(), names);
    EXPECT_TRUE(VLVariant("a").toStringList().empty());

    const VLVariant inner(VLVariantMap{{"k", VLVariant("v")}});
    const VLVariantList list{VLVariant(1), inner};
    const VLVariantList back = VLVariant(list).toList();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.front().toInt(), 1);
    // Copying the list out copies its variants, and those copies point at the same inner map
    // payload.
    EXPECT_EQ(back.back().dataInfo().value.p, inner.dataInfo().value.p) << "elements share their payloads";
    EXPECT_TRUE(VLVariant(1).toList().empty());

    VLVariantMap m;
    m["x"] = VLVariant(5);
    m["y"] = VLVariant("z");
    const VLVariantMap mb = VLVariant(m).toMap();
    EXPECT_EQ(mb.size(), 2u);
    EXPECT_EQ(mb.value("x").toInt(), 5);
    EXPECT_EQ(mb.value("y").toString(), "z");
    EXPECT_TRUE(VLVariant(VLVariantList()).toMap().empty());
    EXPECT_TRUE(VLVariant().toMap().empty());
}

TEST(Variant, CopiesSharePayloadAndReleaseIt)
{
    // Registering an already-known name returns its existing code, so the later thread test gets
    // this same code.
    const int recordType = VLVariant::registerCustomType("test.Record");
    {
        // The Record temporary is copied into the payload and then destroyed, which is why live
        // reads 1 and not 2.
        VLVariant a = VLVariant::fromCustom(recordType, Record("h", 1));
        EXPECT_EQ(Record::live.load(), 1);
        const CustomData* p = a.dataInfo().value.p;
        EXPECT_EQ(p->refCount.load(), 1);

        VLVariant b(a);
        VLVariant c;
        c = a;
        EXPECT_EQ(b.dataInfo().value.p, p);
        EXPECT_EQ(c.dataInfo().value.p, p);
        // Copy construction and copy assignment each add one reference to the same CustomData.
        EXPECT_EQ(p->refCount.load(), 3);
        EXPECT_EQ(Record::live.load(), 1) << "copies never copy the payload";

        a.clear();
        EXPECT_FALSE(a.isValid());
        // clear() zeroes the stored value as well as the type, dropping its reference.
        EXPECT_EQ(a.dataInfo().value.i, 0);
        EXPECT_EQ(p->refCount.load(), 2);
        ASSERT_NE(b.customData<Record>(recordType), nullptr);
        EXPECT_EQ(b.customData<Record>(recordType)->host, "h");

        VLVariant& alias = c;
        // Self-assignment has to leave the count at 2; releasing before re-acquiring could free
        // the payload while it is still in use.
        c = alias; // self-assignment keeps the payload
        EXPECT_EQ(p->refCount.load(), 2);
        // Moving hands over the reference, so the count stays 2 and the source becomes invalid.
        VLVariant moved(std::move(c));
        EXPECT_FALSE(c.isValid()); // NOLINT(bugprone-use-after-move): moved-from is invalid by contract
        EXPECT_EQ(p->refCount.load(), 2);
        // Assigning a scalar drops b's reference; only moved still holds the payload, and the
        // Record stays alive.
        b = VLVariant(3);
        EXPECT_EQ(p->refCount.load(), 1);
        EXPECT_EQ(Record::live.load(), 1);
    }
    // moved goes out of scope at the end of the block, taking the count to zero and destroying the
    // Record.
    EXPECT_EQ(Record::live.load(), 0) << "the last holder destroys the payload";

    // A map variant: clearing the first leaves the copy intact.
    VLVariant m1(VLVariantMap{{"k", VLVariant("v")}});
    VLVariant m2(m1);
    EXPECT_EQ(m1.dataInfo().value.p, m2.dataInfo().value.p);
    // Clearing m1 drops only its own reference; m2 still holds the map.
    m1.clear();
    EXPECT_EQ(m2.toMap().value("k").toString(), "v");
}

TEST(Variant, AssignmentFromInsideOwnPayload)
{
    // The source lives inside the payload that the assignment releases.
    VLVariant v(VLVariantList{VLVariant("inner"), VLVariant(2)});
    // first lives inside the list that v alone owns. The test passes only if the assignment keeps
    // first's value before it releases that list.
    const VLVariant& first = v.customData<VLVariantList>(VAR_LIST)->front();
    v = first;
    EXPECT_EQ(v.type(), VAR_STRING);
    EXPECT_EQ(v.toString(), "inner");

    VLVariant w(VLVariantMap{{"k", VLVariant(VLByteArray("bytes", 5))}});
    // This is the same case through a map, where the inner value carries a byte-array payload of
    // its own.
    const VLVariant& inner = w.customData<VLVariantMap>(VAR_MAP)->begin()->second;
    w = inner;
    EXPECT_EQ(w.type(), VAR_BYTEARRAY);
    EXPECT_EQ(w.toByteArray().size(), 5);
}

TEST(Variant, CustomTypeCodes)
{
    // This name maps to the predefined VAR_EXPLAINDAT code instead of receiving a fresh one.
    EXPECT_EQ(VLVariant::registerCustomType("ExplainDat"), VAR_EXPLAINDAT);
    const int a = VLVariant::registerCustomType("test.A");
    const int b = VLVariant::registerCustomType("test.B");
    // New names get codes at or above VAR_FIRST_REGISTERED, different names get different codes,
    // and a repeated name gets its old code back.
    EXPECT_GE(a, VAR_FIRST_REGISTERED);
    EXPECT_GE(b, VAR_FIRST_REGISTERED);
    EXPECT_NE(a, b);
    EXPECT_EQ(VLVariant::registerCustomType("test.A"), a);

    const VLVariant rec = VLVariant::fromCustom(a, Record("host", 80));
    EXPECT_EQ(rec.type(), a);
    EXPECT_TRUE(rec.dataInfo().isCustomType());
    ASSERT_NE(rec.customData<Record>(a), nullptr);
    EXPECT_EQ(rec.customData<Record>(a)->port, 80);
    // customData checks both the type code and the requested C++ type, and a mismatch in either
    // gives nullptr.
    EXPECT_EQ(rec.customData<Record>(b), nullptr) << "wrong code";
    EXPECT_EQ(rec.customData<std::string>(a), nullptr) << "wrong record type";
    // Custom types have no text or number form, so they read as "" and 0.
    EXPECT_EQ(rec.toString(), "");
    EXPECT_EQ(rec.toInt(), 0);

    // Built-in codes only with their own payload type.
    EXPECT_FALSE(VLVariant::fromCustom(VAR_STRING, 5).isValid());
    EXPECT_FALSE(VLVariant::fromCustom(VAR_INT, 5).isValid());
    const VLVariant s = VLVariant::fromCustom(VAR_STRING, std::string("via custom"));
    EXPECT_EQ(s.toString(), "via custom");
    EXPECT_EQ(VLVariant("x").customData<VLByteArray>(VAR_STRING), nullptr);
    ASSERT_NE(VLVariant("x").customData<std::string>(VAR_STRING), nullptr);
}

TEST(VariantMap, ConstReadsNeverInsert)
{
    VLVariantMap m;
    m["b"] = VLVariant(2);
    m["a"] = VLVariant("one");
    const VLVariantMap& cm = m;
    // The const operator[] returns an invalid variant for a missing key and leaves the size at 2.
    EXPECT_FALSE(cm["missing"].isValid());
    EXPECT_EQ(m.size(), 2u);
    EXPECT_EQ(cm["b"].toInt(), 2);
    EXPECT_EQ(cm.value("A", VLVariant(9)).toInt(), 9) << "keys are case-sensitive";
    EXPECT_EQ(cm.value("a", VLVariant(9)).toString(), "one");
    EXPECT_FALSE(cm.value("").isValid());
    EXPECT_EQ(cm.value("aa", VLVariant("def")).toString(), "def");

    // The non-const operator[] inserts an invalid entry, making three keys.
    EXPECT_FALSE(m["missing"].isValid());
    EXPECT_EQ(m.size(), 3u) << "the writing operator[] inserts";
    EXPECT_EQ(m.begin()->first, "a") << "byte-wise order";

    // The copied map holds its own entries, so changing "b" in copy leaves m alone, while
    // unchanged values still share payloads.
    VLVariantMap copy(m);
    copy["b"] = VLVariant(20);
    EXPECT_EQ(m.value("b").toInt(), 2);
    EXPECT_EQ(copy.value("a").dataInfo().value.p, m.value("a").dataInfo().value.p) << "values share payloads";

    // The key's first byte is 0xC3, which sorts above 'z' (0x7A) under byte-wise comparison, so
    // "z" comes first.
    VLVariantMap byteOrder{{"\xc3\xa9", VLVariant(1)}, {"z", VLVariant(2)}};
    EXPECT_EQ(byteOrder.begin()->first, "z");
}

// Copies of shared payloads used on several threads at once (run under TSan
// as well): counts stay exact and the last release destroys the payload.
TEST(Variant, SharedPayloadAcrossThreads)
{
    // Same name as the earlier test, so the same code comes back.
    const int recordType = VLVariant::registerCustomType("test.Record");
    {
        VLVariantMap m;
        m["name"] = VLVariant("meeting");
        m["list"] = VLVariant(VLVariantList{VLVariant(1), VLVariant("x")});
        const VLVariant shared(m);
        const VLVariant rec = VLVariant::fromCustom(recordType, Record("r", 7));
        std::atomic<int> bad{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Each iteration copies, reads, moves and clears, adding and dropping references to
            // both shared payloads from four threads at once.
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    VLVariant c(shared);
                    VLVariant r = rec;
                    const VLVariantMap* mp = c.customData<VLVariantMap>(VAR_MAP);
                    if (!mp || mp->value("name").toString() != "meeting")
                        ++bad;
                    // The full map and list copies run only every 64th iteration, keeping the loop
                    // cheap.
                    if (i % 64 == 0 && c.toMap().value("list").toList().size() != 2)
                        ++bad;
                    if (r.customData<Record>(recordType)->port != 7)
                        ++bad;
                    VLVariant moved(std::move(c));
                    r.clear();
                }
            });
        }
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(bad.load(), 0);
        // After the joins, every thread-local copy has been destroyed, leaving only the originals
        // holding their payloads.
        EXPECT_EQ(shared.dataInfo().value.p->refCount.load(), 1);
        EXPECT_EQ(rec.dataInfo().value.p->refCount.load(), 1);
    }
    // rec went out of scope with the block, so no Record remains.
    EXPECT_EQ(Record::live.load(), 0);
}

TEST(Variant, DeeplyNestedValueIsDestroyedWithoutDeepRecursion)
{
    // Each level is a list holding the level below; the last holder goes at
    // the end. 200,000 levels overflowed the stack when destruction recursed.
    VLVariant v(VLVariantList{});
    // Each pass moves the current value into a new one-element list, so v ends up 200,000 lists
    // deep.
    for (int i = 0; i < 200000; ++i) {
        VLVariantList outer;
        outer.push_back(std::move(v));
        v = VLVariant(std::move(outer));
    }
    // With two holders, resetting v only lowers the count; the whole chain is released when keep
    // is reset.
    VLVariant keep = v; // shared: the first release frees nothing
    v = VLVariant();
    EXPECT_EQ(keep.toList().size(), 1u);
    keep = VLVariant();
    EXPECT_FALSE(keep.isValid());
}
