#include <vlcommon/core/ReadParamsUnion.h>
#include <vlcommon/core/VLJson.h>
#include <vlcommon/core/WriteParamsUnion.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace VELLORA;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

std::string nested(int depth, const std::string& inner = "")
{
    const auto n = static_cast<std::size_t>(depth);
    return std::string(n, '[') + inner + std::string(n, ']');
}

// Texts that are not one strict JSON value.
const std::vector<std::string> kMalformed = {
    "",
    " ",
    kBom,
    "[1,]",
    "{\"a\":1,}",
    "[1] [2]",
    "{\"a\":1} x",
    "// note\n{}",
    "{'a':1}",
    "{a:1}",
    "[1",
    "{\"a\" 1}",
    "\"abc",
    "tru",
    "NaN",
    "Infinity",
    "01",
    "+1",
    ".5",
    "1.",
    "0x10",
    "1e400",
    "9e308",
    "[-1e309]",
    "\"tab\there\"",
    "\"\\x41\"",
    "\"\\ud800x\"",
    std::string("{}\0{}", 5),
    std::string("[1]\0", 4),
    std::string("[\"a\0b\"]", 7),
    " " + kBom + "{}",
    std::string(100000, '['),
    std::string(100000, '{'),
};

} // namespace

// ---- JsonToVariant ---------------------------------------------------------

TEST(JsonToVariant, MapsKindsOfAnObject)
{
    const VLVariant v = JsonToVariant(R"({"a":1,"b":[true,2.5,"x"],"c":null})");
    ASSERT_EQ(v.type(), VAR_MAP);
    const VLVariantMap m = v.toMap();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m["a"].type(), VAR_INT64);
    EXPECT_EQ(m["a"].toInt64(), 1);
    const VLVariantList b = m["b"].toList();
    ASSERT_EQ(b.size(), 3u);
    auto it = b.begin();
    EXPECT_EQ(it->type(), VAR_BOOL);
    EXPECT_TRUE(it->toBool());
    ++it;
    EXPECT_EQ(it->type(), VAR_DOUBLE);
    EXPECT_EQ(it->toDouble(), 2.5);
    ++it;
    EXPECT_EQ(it->type(), VAR_STRING);
    EXPECT_EQ(it->toString(), "x");
    EXPECT_EQ(m.count("c"), 1u);
    EXPECT_FALSE(m["c"].isValid());
}

TEST(JsonToVariant, NumberKindsAtTheirBoundaries)
{
    struct Case {
        const char* json;
        VAR_TYPE type;
        std::int64_t i;
        double d;
    };
    const Case cases[] = {
        {"0", VAR_INT64, 0, 0},
        {"-0", VAR_INT64, 0, 0},
        {"-1", VAR_INT64, -1, 0},
        {"2147483647", VAR_INT64, 2147483647, 0},
        {"2147483648", VAR_INT64, 2147483648LL, 0},
        {"-2147483649", VAR_INT64, -2147483649LL, 0},
        {"4294967296", VAR_INT64, 4294967296LL, 0},
        {"9223372036854775807", VAR_INT64, std::numeric_limits<std::int64_t>::max(), 0},
        {"-9223372036854775808", VAR_INT64, std::numeric_limits<std::int64_t>::min(), 0},
        // Above the signed range but within the unsigned one: no variant holds it.
        {"9223372036854775808", VAR_INVALID, 0, 0},
        {"18446744073709551615", VAR_INVALID, 0, 0},
        // Beyond every integer range: a double.
        {"18446744073709551616", VAR_DOUBLE, 0, 18446744073709551616.0},
        {"-9223372036854775809", VAR_DOUBLE, 0, -9223372036854775809.0},
        {"1.0", VAR_DOUBLE, 0, 1.0},
        {"1e2", VAR_DOUBLE, 0, 100.0},
        {"2.5E-3", VAR_DOUBLE, 0, 0.0025},
        {"1e308", VAR_DOUBLE, 0, 1e308},
        {"-1.7976931348623157e308", VAR_DOUBLE, 0, -1.7976931348623157e308},
        {"5e-324", VAR_DOUBLE, 0, 5e-324},
        {"0e308", VAR_DOUBLE, 0, 0.0},
        {"0e40", VAR_DOUBLE, 0, 0.0},
        {"-0.0e-5", VAR_DOUBLE, 0, 0.0},
        {"1e-400", VAR_DOUBLE, 0, 0.0},
        {"123456789012345678901234567890", VAR_DOUBLE, 0, 123456789012345678901234567890.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const VLVariant v = JsonToVariant(c.json);
        ASSERT_EQ(v.type(), c.type);
        if (c.type == VAR_INT64) {
            EXPECT_EQ(v.toInt64(), c.i);
        } else if (c.type == VAR_DOUBLE) {
            EXPECT_EQ(v.toDouble(), c.d);
        }
    }

    const VLVariant negZero = JsonToVariant("-0.0");
    ASSERT_EQ(negZero.type(), VAR_DOUBLE);
    EXPECT_TRUE(std::signbit(negZero.toDouble()));
    EXPECT_EQ(VariantToJson(negZero), "-0.0");
    // Too small for a double: zero, keeping the sign.
    EXPECT_TRUE(std::signbit(JsonToVariant("-1e-400").toDouble()));
}

TEST(JsonToVariant, DoublesReadToTheNearestValue)
{
    // Texts a fast approximate reader gets wrong in the last bit.
    for (const char* text : {"1.0683297489203891e-05", "-181.05178861528398", "0.00019864205159059046",
                             "9007199254740993.0", "2.4703282292062328e-324", "1.7976931348623157e308"}) {
        SCOPED_TRACE(text);
        const VLVariant v = JsonToVariant(text);
        ASSERT_EQ(v.type(), VAR_DOUBLE);
        EXPECT_EQ(v.toDouble(), std::strtod(text, nullptr));
        EXPECT_EQ(JsonToVariant(VariantToJson(v)).toDouble(), v.toDouble());
    }
}

TEST(JsonToVariant, StringsScalarsAndEscapes)
{
    EXPECT_EQ(JsonToVariant("\"\\u00e9\\n\\\"\"").toString(), "\xC3\xA9\n\"");
    EXPECT_EQ(JsonToVariant("\"\\ud83d\\ude00\"").toString(), "\xF0\x9F\x98\x80");
    // An escaped zero stays inside the string.
    const VLVariant z = JsonToVariant("\"a\\u0000b\"");
    EXPECT_EQ(z.toString(), std::string("a\0b", 3));
    EXPECT_EQ(JsonToVariant("false").type(), VAR_BOOL);
    EXPECT_FALSE(JsonToVariant("null").isValid());
    EXPECT_EQ(JsonToVariant(" \t\r\n[] \n").type(), VAR_LIST);
    EXPECT_TRUE(JsonToVariant("[]").toList().empty());
    EXPECT_TRUE(JsonToVariant("{}").toMap().empty());
}

// Short string values are read once per distinct value and shared: many
// distinct ones of equal length, repeats far apart, and the lengths around
// the short limit all read back exactly.
TEST(JsonToVariant, ManyShortStringsReadBackExactly)
{
    std::vector<std::string> values;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i)
            values.push_back("v" + std::to_string(1000 + (i * 7) % 300));
        values.push_back("");
        values.push_back(std::string(15, 'x'));
        values.push_back(std::string(16, 'x'));
        values.push_back(std::string(15, 'y'));
    }
    std::string text = "[";
    for (const std::string& v : values)
        text += (text.size() > 1 ? ",\"" : "\"") + v + "\"";
    text += "]";
    const VLVariantList list = JsonToVariant(text).toList();
    ASSERT_EQ(list.size(), values.size());
    auto it = list.begin();
    for (const std::string& v : values) {
        EXPECT_EQ(it->type(), VAR_STRING);
        EXPECT_EQ((it++)->toString(), v);
    }
    EXPECT_EQ(VariantToJson(JsonToVariant(text)), text);
}

TEST(JsonToVariant, RepeatedNameKeepsTheLastValueAndKeysAreSorted)
{
    const VLVariantMap m = JsonToVariant(R"({"b":1,"a":2,"b":3,"c":{"x":1,"x":[2]},"a":4})").toMap();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m["a"].toInt64(), 4);
    EXPECT_EQ(m["b"].toInt64(), 3);
    const VLVariantMap c = m["c"].toMap();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c["x"].type(), VAR_LIST);
}

TEST(JsonToVariant, ByteOrderMarkAtTheStartIsSkipped)
{
    EXPECT_EQ(JsonToVariant(kBom + R"({"a":1})").toMap()["a"].toInt64(), 1);
    EXPECT_EQ(JsonToVariant(kBom + "7").toInt64(), 7);
    // Only at the very start, and only once.
    EXPECT_FALSE(JsonToVariant(kBom + kBom + "7").isValid());
    EXPECT_FALSE(JsonToVariant("[" + kBom + "1]").isValid());
}

TEST(JsonToVariant, MalformedTextGivesInvalid)
{
    for (const std::string& text : kMalformed) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        EXPECT_FALSE(JsonToVariant(text).isValid());
    }
}

TEST(JsonToVariant, NestingBeyondTheLimitIsRefusedWithoutCrashing)
{
    const VLVariant atLimit = JsonToVariant(nested(kJsonMaxVariantDepth, "1"));
    ASSERT_EQ(atLimit.type(), VAR_LIST);
    EXPECT_EQ(VariantToJson(atLimit), nested(kJsonMaxVariantDepth, "1"));

    EXPECT_FALSE(JsonToVariant(nested(kJsonMaxVariantDepth + 1, "1")).isValid());
    EXPECT_FALSE(JsonToVariant(nested(100000)).isValid());
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(100000, '}');
    EXPECT_FALSE(JsonToVariant(objects).isValid());
}

// ---- VariantToJson ---------------------------------------------------------

TEST(VariantToJson, WritesEveryType)
{
    VLVariantMap inner;
    inner["z"] = VLVariant(1);
    VLVariantList list{VLVariant(true), VLVariant(false), VLVariant(), VLVariant(2.5)};
    VLVariantMap m;
    m["bytes"] = VLVariant(VLByteArray("abc", 3));
    m["int"] = VLVariant(-5);
    m["i64"] = VLVariant(std::numeric_limits<std::int64_t>::min());
    m["list"] = VLVariant(list);
    m["map"] = VLVariant(inner);
    m["str"] = VLVariant("q\"\\\n\x01");
    m["strs"] = VLVariant(VLStringList{"a", "b"});
    m["big"] = VLVariant(1e308);
    EXPECT_EQ(VariantToJson(VLVariant(m)),
              R"({"big":1e308,"bytes":null,"i64":-9223372036854775808,"int":-5,)"
              R"("list":[true,false,null,2.5],"map":{"z":1},"str":"q\"\\\n\u0001","strs":null})");

    EXPECT_EQ(VariantToJson(VLVariant()), "null");
    EXPECT_EQ(VariantToJson(VLVariant("x")), "\"x\"");
    EXPECT_EQ(VariantToJson(VLVariant(std::string("a\0b", 3))), "\"a\\u0000b\"");
    EXPECT_EQ(VariantToJson(VLVariant(7)), "7");
    EXPECT_EQ(VariantToJson(VLVariant(VLVariantList{})), "[]");
    EXPECT_EQ(VariantToJson(VLVariant(VLVariantMap{})), "{}");
}

TEST(VariantToJson, NonFiniteDoublesAndRecordsAreNull)
{
    const double inf = std::numeric_limits<double>::infinity();
    VLVariantList l{VLVariant(inf), VLVariant(-inf), VLVariant(std::numeric_limits<double>::quiet_NaN()),
                    VLVariant(1)};
    EXPECT_EQ(VariantToJson(VLVariant(l)), "[null,null,null,1]");

    struct Rec {
        int x;
    };
    const int code = VLVariant::registerCustomType("JsonTestRecord");
    const VLVariant rec = VLVariant::fromCustom(code, Rec{3});
    ASSERT_TRUE(rec.isValid());
    EXPECT_EQ(VariantToJson(rec), "null");
    EXPECT_EQ(VariantToJson(VLVariant(VLVariantList{rec, VLVariant(2)})), "[null,2]");
}

TEST(VariantToJson, MembersInByteWiseKeyOrder)
{
    VLVariantMap m;
    m["\xC3\xA9"] = VLVariant(1);
    m["b"] = VLVariant(2);
    m["B"] = VLVariant(3);
    m[""] = VLVariant(4);
    m["a"] = VLVariant(5);
    EXPECT_EQ(VariantToJson(VLVariant(m)), "{\"\":4,\"B\":3,\"a\":5,\"b\":2,\"\xC3\xA9\":1}");
}

TEST(VariantToJson, RoundTripsThroughJsonToVariant)
{
    // Canonical texts: keys in order, numbers as the writer prints them.
    const char* texts[] = {
        "null",
        "true",
        "0",
        "-9223372036854775808",
        "9223372036854775807",
        "0.1",
        "-0.0",
        "1e308",
        "2.2250738585072014e-308",
        "\"\xE4\xB8\xAD\xE6\x96\x87\"",
        "[]",
        "{}",
        R"({"":[{}],"a":[1,2.5,"x\"y",true,false,null,{"k":"v"}],"b":{"c":{"d":[[[]]]}}})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(VariantToJson(JsonToVariant(text)), text);
    }
    // Large integers do not survive: they read as invalid, written back as null.
    EXPECT_EQ(VariantToJson(JsonToVariant("[18446744073709551615]")), "[null]");
}

TEST(VariantToJson, DeepVariantIsWrittenWithoutRecursion)
{
    const int depth = 100000;
    VLVariant v(1);
    for (int i = 0; i < depth; ++i) {
        VLVariantMap m;
        m["k"] = std::move(v);
        v = VLVariant(std::move(m));
    }
    std::string expect;
    for (int i = 0; i < depth; ++i)
        expect += "{\"k\":";
    expect += "1" + std::string(depth, '}');
    EXPECT_EQ(VariantToJson(v), expect);

    // Taken apart from the top, so that no level is destroyed with its
    // whole subtree still attached.
    while (const VLVariantMap* m = v.customData<VLVariantMap>(VAR_MAP)) {
        VLVariant inner = m->begin()->second;
        v = std::move(inner);
    }
}

// ---- JsonToMap and MapToJson ----------------------------------------------

TEST(JsonToMap, RefusesWhatIsNotAnObjectAndLeavesTheMapAlone)
{
    const std::vector<std::string> refused = {"[1,2]", "1", "\"a\"", "null", "[{\"a\":1}]"};
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        std::map<std::string, std::string> sm{{"keep", "1"}};
        std::map<int, std::string> im{{5, "keep"}};
        EXPECT_FALSE(JsonToMap(text, sm));
        EXPECT_FALSE(JsonToMap(text, im));
        EXPECT_EQ(sm, (std::map<std::string, std::string>{{"keep", "1"}}));
        EXPECT_EQ(im, (std::map<int, std::string>{{5, "keep"}}));
    }
    for (const std::string& text : kMalformed) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
        std::map<std::string, std::string> sm{{"keep", "1"}};
        EXPECT_FALSE(JsonToMap(text, sm));
        EXPECT_EQ(sm.size(), 1u);
    }

    std::map<std::string, std::string> sm{{"keep", "1"}};
    EXPECT_TRUE(JsonToMap("{}", sm));
    EXPECT_EQ(sm, (std::map<std::string, std::string>{{"keep", "1"}}));
}

TEST(JsonToMap, ValuesByTheTextRuleAndKeysByTheirLeadingNumber)
{
    std::map<std::string, std::string> sm{{"old", "stays"}, {"s", "replaced"}};
    ASSERT_TRUE(JsonToMap(kBom + R"({"n":12,"neg":-3,"s":"x","t":true,"z":null,"d":2.5,"i64":3000000000,)"
                                 R"("o":{"a":1},"a":[1],"s":"y"})",
                          sm));
    const std::map<std::string, std::string> expect{
        {"old", "stays"}, {"n", "12"}, {"neg", "-3"}, {"s", "y"},   {"t", ""}, {"z", ""},
        {"d", ""},        {"i64", ""}, {"o", ""},     {"a", ""},
    };
    EXPECT_EQ(sm, expect);

    std::map<int, std::string> im{{9, "stays"}};
    ASSERT_TRUE(JsonToMap(R"({"7":"x","07":"y","a":"z"," -4tail":5,"99999999999":"big"})", im));
    const std::map<int, std::string> iexpect{{9, "stays"}, {7, "y"}, {0, "big"}, {-4, "5"}};
    EXPECT_EQ(im, iexpect);
}

TEST(JsonToMap, DeeplyNestedMemberParsesWithoutCrashing)
{
    std::map<std::string, std::string> sm;
    EXPECT_TRUE(JsonToMap("{\"deep\":" + nested(100000) + ",\"n\":1}", sm));
    EXPECT_EQ(sm["deep"], "");
    EXPECT_EQ(sm["n"], "1");
}

TEST(MapToJson, WritesStringMembersInKeyOrder)
{
    std::string out = "old";
    EXPECT_TRUE(MapToJson(std::map<int, std::string>{{10, "a"}, {2, "b"}, {-1, "c"}}, out));
    EXPECT_EQ(out, R"({"-1":"c","2":"b","10":"a"})");
    EXPECT_TRUE(MapToJson(std::map<int, std::string>{}, out));
    EXPECT_EQ(out, "{}");
    EXPECT_TRUE(MapToJson(std::map<std::string, std::string>{{"b", "1"}, {"a\"", "x\ny"}, {"", ""}}, out));
    EXPECT_EQ(out, R"({"":"","a\"":"x\ny","b":"1"})");
    EXPECT_TRUE(MapToJson(std::map<std::string, std::string>{}, out));
    EXPECT_EQ(out, "{}");

    const std::map<std::string, std::string> in{{"k", "v\x01"}, {"\xC3\xA9", "\"q\""}};
    ASSERT_TRUE(MapToJson(in, out));
    std::map<std::string, std::string> back;
    ASSERT_TRUE(JsonToMap(out, back));
    EXPECT_EQ(back, in);
}

// ---- ReadParamsUnion -------------------------------------------------------

class ReadParams : public testing::Test {
protected:
    ReadParams()
        : r(R"({"n":12,"t":true,"f":false,"one":1,"strTrue":"true","num":"42abc","frac":3.9,"neg":" -7x",)"
            R"("low":4294967297,"huge":18446744073709551615,"max":9223372036854775807,"s":"text",)"
            R"("sbig":"99999999999","snbig":"-99999999999","s64":"123456789012","nul":null,)"
            R"("bytes":[65,66,323,-1,"48"],"empty":[],"ints":[1,"2",2.5,null,4294967296,-3],)"
            R"("strs":[1,"a",true,3000000000,null,[1]],"obj":{"7":"x","07":"y","a":1,"b":false},)"
            R"("dup":1,"dup":2,"key":"full","ke":"prefix","zero":0e40})")
    {
    }
    ReadParamsUnion r;
};

TEST_F(ReadParams, IntegerGetters)
{
    struct Case {
        const char* key;
        int i;
        std::int64_t i64;
    };
    const Case cases[] = {
        {"n", 12, 12},
        {"num", 42, 42},
        {"neg", -7, -7},
        {"frac", 0, 0},
        {"t", 0, 0},
        {"s", 0, 0},
        {"nul", 0, 0},
        {"bytes", 0, 0},
        {"low", 1, 4294967297LL},
        {"huge", -1, -1},
        {"max", -1, std::numeric_limits<std::int64_t>::max()},
        {"sbig", std::numeric_limits<int>::max(), 99999999999LL},
        {"snbig", std::numeric_limits<int>::min(), -99999999999LL},
        {"s64", std::numeric_limits<int>::max(), 123456789012LL},
        {"dup", 1, 1},
        {"zero", 0, 0},
        {"absent", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(r.getIntValue(c.key), c.i);
        EXPECT_EQ(r.getInt64Value(c.key), c.i64);
    }
}

TEST_F(ReadParams, BoolAndStringGetters)
{
    EXPECT_TRUE(r.getBoolValue("t"));
    for (const char* key : {"f", "one", "strTrue", "nul", "absent"})
        EXPECT_FALSE(r.getBoolValue(key)) << key;

    EXPECT_EQ(r.getStringValue("n"), "12");
    EXPECT_EQ(r.getStringValue("s"), "text");
    EXPECT_EQ(r.getStringValue("num"), "42abc");
    for (const char* key : {"t", "frac", "low", "max", "nul", "obj", "strs", "absent"})
        EXPECT_EQ(r.getStringValue(key), "") << key;
    // Lookup matches the whole name, and the first of repeated names.
    EXPECT_EQ(r.getStringValue("key"), "full");
    EXPECT_EQ(r.getStringValue("ke"), "prefix");
    EXPECT_EQ(r.getStringValue("k"), "");
    EXPECT_EQ(r.getStringValue(nullptr), "");
}

TEST_F(ReadParams, ContainerGetters)
{
    const VLByteArray bytes = r.getByteArrayValue("bytes");
    ASSERT_EQ(bytes.size(), 5);
    EXPECT_EQ(std::string(bytes.constData(), 5), std::string("AB\x43\xFF" "0", 5));
    EXPECT_EQ(r.getByteArrayValue("empty").size(), 0);
    EXPECT_EQ(r.getByteArrayValue("s").size(), 0);
    EXPECT_EQ(r.getByteArrayValue("absent").size(), 0);

    EXPECT_EQ(r.getIntListValue("ints"), (std::list<int>{1, 2, 0, 0, 0, -3}));
    EXPECT_TRUE(r.getIntListValue("obj").empty());
    EXPECT_TRUE(r.getIntListValue("empty").empty());

    EXPECT_EQ(r.getStringListValue("strs"), (std::list<std::string>{"1", "a", "", "", "", ""}));
    EXPECT_TRUE(r.getStringListValue("s").empty());

    EXPECT_EQ(r.getIntMapValue("obj"), (std::map<int, std::string>{{7, "y"}, {0, ""}}));
    EXPECT_EQ(r.getStringMapValue("obj"),
              (std::map<std::string, std::string>{{"7", "x"}, {"07", "y"}, {"a", "1"}, {"b", ""}}));
    EXPECT_TRUE(r.getStringMapValue("strs").empty());
    EXPECT_TRUE(r.getIntMapValue("absent").empty());

    // The root is an object, not an array.
    EXPECT_TRUE(r.toStringListValue().empty());
}

TEST(ReadParamsUnion, RootArrayAndBadTextGiveDefaults)
{
    EXPECT_EQ(ReadParamsUnion(kBom + R"(["a",1,true])").toStringListValue(), (std::list<std::string>{"a", "1", ""}));

    for (const std::string& text : std::vector<std::string>{"{\"n\":1,}", "[{\"n\":1}]", "\"n\"", ""}) {
        SCOPED_TRACE(text);
        const ReadParamsUnion bad(text);
        EXPECT_EQ(bad.getIntValue("n"), 0);
        EXPECT_EQ(bad.getInt64Value("n"), 0);
        EXPECT_FALSE(bad.getBoolValue("n"));
        EXPECT_EQ(bad.getStringValue("n"), "");
        EXPECT_EQ(bad.getByteArrayValue("n").size(), 0);
        EXPECT_TRUE(bad.getIntListValue("n").empty());
        EXPECT_TRUE(bad.getStringListValue("n").empty());
        EXPECT_TRUE(bad.getIntMapValue("n").empty());
        EXPECT_TRUE(bad.getStringMapValue("n").empty());
    }
    EXPECT_TRUE(ReadParamsUnion("[1,]").toStringListValue().empty());

    // Deep nesting parses without recursion; the member is there but not a scalar.
    const ReadParamsUnion deep("{\"d\":" + nested(100000) + ",\"n\":3}");
    EXPECT_EQ(deep.getIntValue("n"), 3);
    EXPECT_EQ(deep.getStringListValue("d"), (std::list<std::string>{""}));
    EXPECT_EQ(ReadParamsUnion(nested(100000)).toStringListValue(), (std::list<std::string>{""}));
}

TEST(ReadParamsUnion, IsValidAndHasTellBadTextAndAbsentMembers)
{
    const ReadParamsUnion ok(R"({"n":0,"z":null,"s":""})");
    EXPECT_TRUE(ok.isValid());
    EXPECT_TRUE(ok.has("n"));
    EXPECT_TRUE(ok.has("z")) << "a null member is there";
    EXPECT_TRUE(ok.has("s"));
    EXPECT_FALSE(ok.has("m"));
    EXPECT_FALSE(ok.has(nullptr));
    for (const std::string& text : std::vector<std::string>{"{\"n\":1,}", "[{\"n\":1}]", "\"n\"", "", "null"}) {
        SCOPED_TRACE(text);
        const ReadParamsUnion bad(text);
        EXPECT_FALSE(bad.isValid());
        EXPECT_FALSE(bad.has("n"));
        EXPECT_FALSE(bad.valueAt("/n").isValid());
    }
}

TEST(ReadParamsUnion, ValueAtFollowsJsonPointers)
{
    const ReadParamsUnion r(kBom + R"({"Data":{"apiVersion":3,"ts":1700000000123,"list":[10,{"a/b":true,"m~n":"x"}]},)"
                                   R"("":"empty name","dup":1,"dup":2,"z":null,"07":"zero-led"})");
    struct Case {
        const char* pointer;
        VAR_TYPE type;
        std::string text; // toString of the result
    };
    const Case cases[] = {
        {"/Data/apiVersion", VAR_INT64, "3"},
        {"/Data/ts", VAR_INT64, "1700000000123"},
        {"/Data/list/0", VAR_INT64, "10"},
        {"/Data/list/1/a~1b", VAR_BOOL, "true"},
        {"/Data/list/1/m~0n", VAR_STRING, "x"},
        {"/", VAR_STRING, "empty name"},
        {"/dup", VAR_INT64, "1"},       // the first member with the name, as the getters read it
        {"/07", VAR_STRING, "zero-led"}, // a member name, not an index
        // Nothing there: an invalid variant.
        {"/Data/missing", VAR_INVALID, ""},
        {"/Data/list/2", VAR_INVALID, ""},
        {"/Data/list/-", VAR_INVALID, ""},
        {"/Data/list/01", VAR_INVALID, ""},
        {"/Data/list/+1", VAR_INVALID, ""},
        {"/Data/list/99999999999999999999", VAR_INVALID, ""},
        {"/Data/apiVersion/0", VAR_INVALID, ""},
        {"/Data/list/1/a/b", VAR_INVALID, ""},
        {"/Data/list/1/m~2n", VAR_INVALID, ""},
        {"/Data/list/1/m~", VAR_INVALID, ""},
        {"Data", VAR_INVALID, ""},
        {"/z", VAR_INVALID, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        const VLVariant v = r.valueAt(c.pointer);
        EXPECT_EQ(v.type(), c.type);
        EXPECT_EQ(v.toString(), c.text);
    }
    EXPECT_FALSE(r.valueAt(nullptr).isValid());
    const VLVariant root = r.valueAt("");
    ASSERT_EQ(root.type(), VAR_MAP);
    EXPECT_EQ(root.toMap().value("Data").toMap().value("apiVersion").toInt(), 3);
    EXPECT_EQ(r.valueAt("/Data/list").toList().size(), 2u);

    // A root array is addressed by index; deep nesting stays bounded.
    EXPECT_EQ(ReadParamsUnion(R"([["a"]])").valueAt("/0/0").toString(), "a");
    const ReadParamsUnion deep("{\"d\":" + nested(100000) + "}");
    EXPECT_FALSE(deep.valueAt("/d").isValid()) << "deeper than JsonToVariant's limit";
    EXPECT_EQ(deep.valueAt("/d/0/0/0").type(), VAR_INVALID);
}

// ---- WriteParamsUnion ------------------------------------------------------

TEST(WriteParamsUnion, NullBytesAddNothing)
{
    WriteParamsUnion w;
    EXPECT_EQ(w.toSvrJson(), "{}");
    w.addParam("n", static_cast<short>(-1));
    w.addParam("b", true);
    w.addParam("d", static_cast<const unsigned char*>(nullptr), 4);
    const unsigned char one = 1;
    w.addParam("e", &one, 0);
    w.addParam("e", &one, -3);
    EXPECT_EQ(w.toSvrJson(), R"({"n":-1,"b":true})");
}

TEST(WriteParamsUnion, EveryOverloadInOrderOfAddition)
{
    WriteParamsUnion w;
    w.addParam("s", static_cast<short>(-32768));
    w.addParam("us", static_cast<unsigned short>(65535));
    w.addParam("i", std::numeric_limits<int>::min());
    w.addParam("ui", std::numeric_limits<unsigned int>::max());
    w.addParam("i64", std::numeric_limits<std::int64_t>::min());
    w.addParam("ll", 5000000000LL);
    w.addParam("f", false);
    w.addParam("c", "x\"y");
    w.addParam("cn", static_cast<const char*>(nullptr));
    w.addParam("str", std::string("a\0b", 3));
    w.addParam("il", std::list<int>{1, -2});
    w.addParam("el", std::list<int>{});
    w.addParam("sl", std::list<std::string>{"a", ""});
    w.addParam("m", std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}});
    const unsigned char bytes[] = {0, 127, 128, 255};
    w.addParam("bytes", bytes, 4);
    w.addParam("s", static_cast<short>(1));
    w.addParam(nullptr, 1);
    const std::string expect = R"({"s":-32768,"us":65535,"i":-2147483648,"ui":4294967295,)"
                               R"("i64":-9223372036854775808,"ll":5000000000,"f":false,"c":"x\"y","cn":"",)"
                               R"("str":"a\u0000b","il":[1,-2],"el":[],"sl":["a",""],"m":{"a":"1","b":"2"},)"
                               R"("bytes":[0,127,128,255],"s":1,"":1})";
    EXPECT_EQ(w.toSvrJson(), expect);
    EXPECT_EQ(w.toSvrJson(), expect);
}

TEST(WriteParamsUnion, CopiesNamesAndValues)
{
    WriteParamsUnion w;
    {
        char name[] = "name";
        char value[] = "value";
        std::string s = "str";
        std::list<std::string> l{"l"};
        std::map<std::string, std::string> m{{"k", "v"}};
        w.addParam(name, value);
        w.addParam("s", s);
        w.addParam("l", l);
        w.addParam("m", m);
        std::memset(name, 'X', 4);
        std::memset(value, 'X', 5);
        s = "changed and long enough to move to the heap";
        l.front() = "changed";
        m["k"] = "changed";
    }
    EXPECT_EQ(w.toSvrJson(), R"({"name":"value","s":"str","l":["l"],"m":{"k":"v"}})");
}

TEST(WriteParamsUnion, ReadsBackThroughReadParamsUnion)
{
    std::vector<unsigned char> bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    WriteParamsUnion w;
    w.addParam("bytes", bytes.data(), 256);
    w.addParam("ints", std::list<int>{std::numeric_limits<int>::min(), 0, 7});
    w.addParam("strs", std::list<std::string>{"\xC3\xA9", "\n"});
    w.addParam("map", std::map<std::string, std::string>{{"10", "ten"}, {"2", "two"}});
    w.addParam("i64", std::numeric_limits<std::int64_t>::max());
    w.addParam("ok", true);

    const ReadParamsUnion r(w.toSvrJson());
    const VLByteArray back = r.getByteArrayValue("bytes");
    ASSERT_EQ(back.size(), 256);
    EXPECT_EQ(std::memcmp(back.constData(), bytes.data(), 256), 0);
    EXPECT_EQ(r.getIntListValue("ints"), (std::list<int>{std::numeric_limits<int>::min(), 0, 7}));
    EXPECT_EQ(r.getStringListValue("strs"), (std::list<std::string>{"\xC3\xA9", "\n"}));
    EXPECT_EQ(r.getIntMapValue("map"), (std::map<int, std::string>{{2, "two"}, {10, "ten"}}));
    EXPECT_EQ(r.getInt64Value("i64"), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(r.getBoolValue("ok"));
}
