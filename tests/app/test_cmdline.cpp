// The parameter table and the packed "vlmt...:" command-line word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vlcommon/app/VLCmdParamDeal.h>
#include <vlcommon/app/VLMTCmdLineAnalyse.h>
#include <vlcommon/crypto/VLBase64.h>

namespace {

using Table = VLCmdParamDeal::ParamMap;

std::string b64(const std::string& s)
{
    std::string out;
    VLBase64::encode(s, out);
    return out;
}

} // namespace

TEST(CmdParamDeal, InitFromArguments)
{
    const char* args[] = { "program", "-A=1", "-B", "-C=x=y", "-A=2" };
    VLCmdParamDeal p;
    p.SetParamValue("stale", "1");
    p.Init(5, const_cast<char**>(args), '=');
    EXPECT_EQ(p.allParams(), (Table { { "-A", "2" }, { "-B", "" }, { "-C", "x=y" } })) << "later duplicates win";
    EXPECT_EQ(p.ToString('\n', '='), "-A=2\n-B=\n-C=x=y\n");

    p.Init(1, const_cast<char**>(args), '=');
    EXPECT_TRUE(p.allParams().empty()) << "the program name alone gives an empty table";
    p.SetParamValue("x", "1");
    p.Init(0, nullptr, '=');
    EXPECT_TRUE(p.allParams().empty());
    EXPECT_EQ(p.ToString('\n', '='), "");
}

TEST(CmdParamDeal, InitFromText)
{
    VLCmdParamDeal p;
    p.Init("\n\n-A=1\n\n-B:=2\n-C", '\n', '=');
    EXPECT_EQ(p.allParams(), (Table { { "-A", "1" }, { "-B:", "2" }, { "-C", "" } })) << "empty items are dropped";

    p.Init(std::string("-A=1;-B=2\0;-C=3", 15), ';', '=');
    EXPECT_EQ(p.allParams(), (Table { { "-A", "1" }, { "-B", "2" } })) << "the text ends at its first zero byte";

    p.Init("k:v|k2:v:w", '|', ':');
    EXPECT_EQ(p.ToString('|', ':'), "k:v|k2:v:w|");
}

TEST(CmdParamDeal, ReadWriteAndDelete)
{
    VLCmdParamDeal p;
    p.SetParamValue("-N", -5);
    p.SetParamValue("-S", std::string("text"));
    p.SetParamValue("-E", "");
    p.SetParamValue("-Z", static_cast<const char*>(nullptr));
    p.SetParamValue("-X", "12abc");
    p.SetParamValue("-Y", "abc");

    std::string value = "untouched";
    EXPECT_FALSE(p.GetParamValue("-missing", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_TRUE(p.GetParamValue("-N", value));
    EXPECT_EQ(value, "-5");
    EXPECT_EQ(p.GetParamIntValue("-N"), -5);
    EXPECT_EQ(p.GetParamIntValue("-X"), 12);
    EXPECT_EQ(p.GetParamIntValue("-Y"), 0);
    EXPECT_EQ(p.GetParamIntValue("-missing"), 0);
    EXPECT_EQ(p.GetParamStrValue("-S"), "text");
    EXPECT_EQ(p.GetParamStrValue("-missing"), "");
    EXPECT_EQ(p.GetParamStrValue("-Z"), "");
    EXPECT_TRUE(p.IsParamExist("-E")) << "an empty value still exists";
    EXPECT_FALSE(p.IsParamExist("-e")) << "keys are case-sensitive";

    p.DelParam("-E");
    p.DelParam("-never");
    EXPECT_FALSE(p.IsParamExist("-E"));

    VLCmdParamDeal copy = p;
    copy.SetParamValue("-S", "changed");
    copy.allParams()["-new"] = "1";
    EXPECT_EQ(p.GetParamStrValue("-S"), "text") << "copies are independent";
    EXPECT_FALSE(p.IsParamExist("-new"));
    p = copy;
    EXPECT_EQ(p.GetParamStrValue("-S"), "changed");
    p.Clear();
    EXPECT_TRUE(p.allParams().empty());
    EXPECT_EQ(copy.allParams().size(), 6u);
}

TEST(MTCmdLine, RoundTripThroughThePackedWord)
{
    VLMTCmdLineAnalyse a;
    a.SetPrfix("vlmtClient:");
    a.SetParamValue("-MEET", "123;key");
    a.SetParamValue("-ACNT", "7;4;auth;414243");
    a.SetParamValue("-EMPTY", "");
    a.SetParamValue("-EQ", "a=b=c");
    const std::string word = a.getVLMTStr();
    EXPECT_EQ(word, "vlmtClient:" + b64(a.ToString('\n', '=')));

    VLMTCmdLineAnalyse b;
    ASSERT_TRUE(b.setVLMTStr(word));
    EXPECT_EQ(b.GetPrfix(), "vlmtClient:");
    EXPECT_EQ(b.getParams(), a.getParams());

    VLMTCmdLineAnalyse c = b;
    c.SetPrfix("vlmtOther:");
    EXPECT_EQ(b.GetPrfix(), "vlmtClient:");
    c = b;
    EXPECT_EQ(c.GetPrfix(), "vlmtClient:");
    EXPECT_EQ(c.getParams(), a.getParams());
}

// The text has no escapes: an entry that holds a separator must not come
// back as other keys, and the entries around it must survive.
TEST(MTCmdLine, EntriesTheTextCannotCarryAreLeftOut)
{
    const struct {
        const char* name;
        std::string key, value;
    } cases[] = {
        {"line feed in a value", "-NAME", "x\n-TUNNEL=1;evil"},
        {"line feed in a key", "-A\n-TUNNEL", "1"},
        {"separator in a key", "-TUNNEL=1;evil\n-X", "y"},
        {"key/value separator in a key", "-TUNNEL=1", "x"},
        {"zero byte in a value", "-NAME", std::string("x\0-TUNNEL=1", 11)},
        {"zero byte in a key", std::string("-A\0B", 4), "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VLMTCmdLineAnalyse a;
        a.SetPrfix("vlmt:");
        a.SetParamValue("-KEEP", "1");
        a.SetParamValue(c.key, c.value);
        a.SetParamValue("-ZLAST", "2");
        EXPECT_EQ(a.ToString('\n', '='), "-KEEP=1\n-ZLAST=2\n");
        VLMTCmdLineAnalyse b;
        ASSERT_TRUE(b.setVLMTStr(a.getVLMTStr()));
        EXPECT_EQ(b.getParams(), (Table{{"-KEEP", "1"}, {"-ZLAST", "2"}}));
    }
    // With other separators the same characters are plain text.
    VLCmdParamDeal t;
    t.SetParamValue("-A", "x\ny=z");
    EXPECT_EQ(t.ToString(';', ':'), "-A:x\ny=z;");
}

TEST(MTCmdLine, DecodeCases)
{
    const std::string body = b64("-A=1\n-B=2\n");
    ASSERT_EQ(body.back(), '=') << "the case needs Base64 padding";
    const struct {
        std::string word;
        bool ok;
        std::string prefix; // expected prefix output ("?" = untouched)
        std::string params;
    } cases[] = {
        { "vlmt:" + body, true, "vlmt:", "-A=1\n-B=2\n" },
        { "VLMT:" + body, true, "VLMT:", "-A=1\n-B=2\n" },
        { "VlMtabc:" + body, true, "VlMtabc:", "-A=1\n-B=2\n" },
        { "vlmt:", false, "vlmt:", "" },
        { "vlmt" + body, false, "?", "?" },
        { "vlm", false, "?", "?" },
        { "", false, "?", "?" },
        { "xlmt:" + body, false, "?", "?" },
        { " vlmt:" + body, false, "?", "?" },
        { "vlmt:" + b64("A=1\n"), false, "vlmt:", "A=1\n" },
        { "vlmt:" + body.substr(1), false, "vlmt:", "" },
        { "vlmt:" + body + "\n", false, "vlmt:", "" },
        // A valid first group that decodes to "-A=" and garbage behind it.
        { "vlmt:" + b64("-A=") + "*!*!", false, "vlmt:", "" },
    };
    for (const auto& c : cases) {
        std::string prefix = "?", params = "?";
        EXPECT_EQ(VLMTCmdLineAnalyse::DecodeCmdLine(c.word, prefix, params), c.ok) << c.word;
        EXPECT_EQ(prefix, c.prefix) << c.word;
        EXPECT_EQ(params, c.params) << c.word;
    }

    VLMTCmdLineAnalyse a;
    ASSERT_TRUE(a.setVLMTStr("vlmt:" + body));
    EXPECT_EQ(a.getParams(), (Table { { "-A", "1" }, { "-B", "2" } })) << "padding adds no key";
}

TEST(MTCmdLine, FailedWordChangesNothing)
{
    VLMTCmdLineAnalyse a;
    a.SetPrfix("vlmtKeep:");
    a.SetParamValue("-K", "v");
    const std::string bad[] = { "vlmt:", "vlmt", "abc:" + b64("-A=1\n"), "vlmt:" + b64("A=1\n"), "vlmt:@@@@" };
    for (const auto& word : bad) {
        EXPECT_FALSE(a.setVLMTStr(word)) << word;
        EXPECT_EQ(a.GetPrfix(), "vlmtKeep:");
        EXPECT_EQ(a.getParams(), (Table { { "-K", "v" } }));
    }
}
