// The start-parameter record read from a packed command line.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include <vlcommon/app/VLAppParameter.h>
#include <vlcommon/app/VLMTCmdLineAnalyse.h>
#include <vlcommon/frame/VLCommon.h>

namespace {

VLAppParameter fromTable(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    VLMTCmdLineAnalyse cmd;
    for (const auto& e : entries)
        cmd.SetParamValue(e.first, e.second);
    VLAppParameter p;
    p.Init(cmd);
    return p;
}

std::list<std::string> logList(const VLAppParameter& p, bool* enabled = nullptr)
{
    bool on = true;
    std::list<std::string> list { "stale" };
    p.GetLogReportCfg(on, list);
    if (enabled)
        *enabled = on;
    return list;
}

struct TestModeGuard {
    explicit TestModeGuard(int mode) { VELLORA::SetVLTestMode(mode); }
    ~TestModeGuard() { VELLORA::SetVLTestMode(0); }
};

} // namespace

TEST(AppParameter, NeverInitialisedAndEmptyTable)
{
    const VLAppParameter fresh;
    EXPECT_EQ(fresh.GetDomain(), 0);
    EXPECT_EQ(fresh.GetMemberType(), 0);
    EXPECT_EQ(fresh.GetAgentName(), "");
    EXPECT_FALSE(fresh.IsUseTunnl());
    EXPECT_EQ(fresh.getMeetJoinType(), VLAppParameter::JOIN_NORMAL);

    const VLAppParameter p = fromTable({});
    EXPECT_EQ(p.GetDomain(), 0);
    EXPECT_EQ(p.GetMeetingID(), 0);
    EXPECT_EQ(p.GetMeetingKey(), "");
    EXPECT_EQ(p.GetAgentName(), "VELLORA");
    EXPECT_EQ(p.GetMemberID(), 0);
    EXPECT_EQ(p.GetMemberType(), 0);
    EXPECT_EQ(p.GetNickname(), "");
    EXPECT_EQ(p.GetDestActor(), 0);
    EXPECT_EQ(p.GetWebVer(), 0);
    EXPECT_EQ(p.GetWebServers(), "");
    EXPECT_EQ(p.GetWDTXDType(), 0);
    EXPECT_EQ(p.GetWDTMeetID(), 0);
    EXPECT_TRUE(p.GetAccessList().empty());
    bool enabled = true;
    EXPECT_TRUE(logList(p, &enabled).empty());
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(p.IsCustomerService());
    EXPECT_FALSE(p.IsUseTunnl());
    EXPECT_FALSE(p.IsExcludeBadAccess());
    EXPECT_EQ(p.getMeetJoinType(), VLAppParameter::JOIN_NORMAL);
    EXPECT_FALSE(p.IsMuteJoin());
    EXPECT_FALSE(p.IsProjection());
    EXPECT_EQ(p.getProjectionCode(), "");
}

TEST(AppParameter, KeysAndItems)
{
    {
        const auto p = fromTable({ { "-MEET", "123;key" }, { "-DOMAIN", "9;ignored" } });
        EXPECT_EQ(p.GetMeetingID(), 123);
        EXPECT_EQ(p.GetMeetingKey(), "key");
        EXPECT_EQ(p.GetAgentName(), "VELLORA");
        EXPECT_EQ(p.GetDomain(), 9);
    }
    {
        const auto p = fromTable({ { "-MEET", ";;5;;k;agent;" } });
        EXPECT_EQ(p.GetMeetingID(), 5) << "empty items are dropped before counting";
        EXPECT_EQ(p.GetMeetingKey(), "k");
        EXPECT_EQ(p.GetAgentName(), "agent");
    }
    {
        const auto p = fromTable({ { "-ACNT", "42;4;auth;414243;3;17" } });
        EXPECT_EQ(p.GetMemberID(), 42);
        EXPECT_EQ(p.GetMemberType(), 6) << "member type 4 is stored as 6";
        EXPECT_EQ(p.GetMemberAuthStr(), "auth");
        EXPECT_EQ(p.GetNickname(), "ABC");
        EXPECT_EQ(p.GetDestActor(), 3);
        EXPECT_EQ(p.GetWebVer(), 17);
    }
    {
        const auto p = fromTable({ { "-ACNT", "1;260;a;e4b8ad" } });
        EXPECT_EQ(p.GetMemberType(), 6) << "the type is cut to 8 bits (260 -> 4), then 4 -> 6";
        EXPECT_EQ(p.GetNickname(), "\xe4\xb8\xad");
    }
    {
        const auto p = fromTable({ { "-ACSSVR", "1:10.0.0.1:8000;2:10.0.0.2;bad;3:h:1:2:3:4:5;::;1:dup;1:dup" } });
        const std::list<SAccessAddressData>& list = p.GetAccessList();
        ASSERT_EQ(list.size(), 5u);
        auto it = list.begin();
        EXPECT_EQ(it->kind, 1);
        EXPECT_EQ(it->address, "10.0.0.1");
        EXPECT_EQ(std::vector<int>({ it->value1, it->value2, it->value3, it->value4 }),
            std::vector<int>({ 8000, 4063, 0, 0 }));
        ++it;
        EXPECT_EQ(it->kind, 2);
        EXPECT_EQ(it->address, "10.0.0.2");
        EXPECT_EQ(
            std::vector<int>({ it->value1, it->value2, it->value3, it->value4 }), std::vector<int>({ 0, 4063, 0, 0 }));
        ++it;
        EXPECT_EQ(it->kind, 3);
        EXPECT_EQ(
            std::vector<int>({ it->value1, it->value2, it->value3, it->value4 }), std::vector<int>({ 1, 2, 3, 4 }));
        ++it;
        EXPECT_EQ(it->address, "dup");
        ++it;
        EXPECT_EQ(it->address, "dup") << "duplicates are kept";
    }
    {
        bool enabled = true;
        const auto p = fromTable({ { "-LOGCFG", "0;x;y" } });
        EXPECT_EQ(logList(p, &enabled), (std::list<std::string> { "x", "y" }));
        EXPECT_FALSE(enabled);
        const auto q = fromTable({ { "-LOGCFG", "1" } });
        EXPECT_TRUE(logList(q, &enabled).empty());
        EXPECT_TRUE(enabled);
    }
    {
        const auto p = fromTable({ { "-TUNNEL", "1;a,b" }, { "-WEBSVR", "w1;w2" }, { "-SIGPROXY", "p;q" } });
        EXPECT_TRUE(p.IsUseTunnl());
        EXPECT_EQ(p.GetTunnlSvr(), "a;b");
        EXPECT_EQ(p.GetWebServers(), "w1;w2") << "taken whole";
        EXPECT_EQ(p.sigProxyParam(), "p;q") << "taken whole";
    }
    {
        const auto p
            = fromTable({ { "-INVITE", "code;1" }, { "-EXCFG", "2" }, { "-YDYUSERID", "u1;u2" }, { "-SMNAME", "sm" } });
        EXPECT_EQ(p.GetInviteCode(), "code");
        EXPECT_TRUE(p.IsCustomerService());
        EXPECT_TRUE(p.IsExcludeBadAccess());
        EXPECT_EQ(p.GetYDYUSERID(), "u1");
        EXPECT_EQ(p.GetSMName(), "sm");
    }
    {
        const struct {
            const char* value;
            VLAppParameter::MEET_JOIN_TYPE type;
            bool mute, projection;
            const char* code;
        } joins[] = {
            { "2;code", VLAppParameter::JOIN_PROJECTION, false, true, "code" },
            { "1", VLAppParameter::JOIN_MUTE, true, false, "" },
            { "0;x", VLAppParameter::JOIN_NORMAL, false, false, "x" },
            { "7", static_cast<VLAppParameter::MEET_JOIN_TYPE>(7), false, false, "" },
        };
        for (const auto& j : joins) {
            const auto p = fromTable({ { "-JOINPARAM", j.value } });
            EXPECT_EQ(p.getMeetJoinType(), j.type) << j.value;
            EXPECT_EQ(p.IsMuteJoin(), j.mute) << j.value;
            EXPECT_EQ(p.IsProjection(), j.projection) << j.value;
            EXPECT_EQ(p.getProjectionCode(), j.code) << j.value;
        }
    }
    {
        const auto p = fromTable({ { "-MEET", "x12" }, { "-ACNT", "12abc;z" }, { "-meet", "5" } });
        EXPECT_EQ(p.GetMeetingID(), 0) << "non-numbers give 0; keys are case-sensitive";
        EXPECT_EQ(p.GetMemberID(), 12);
        EXPECT_EQ(p.GetMemberType(), 0);
    }
}

// A second Init keeps what the new table does not say for the "kept" fields
// and resets the others.
TEST(AppParameter, SecondInitKeepsOrResetsAsDocumented)
{
    VLMTCmdLineAnalyse first;
    first.SetParamValue("-MEET", "1;key;agent");
    first.SetParamValue("-ACNT", "2;3;auth;41;5;6");
    first.SetParamValue("-INVITE", "code;1");
    first.SetParamValue("-LOGCFG", "1;a");
    first.SetParamValue("-ACSSVR", "1:h");
    first.SetParamValue("-TUNNEL", "1;t");
    VLAppParameter p;
    p.Init(first);

    VLMTCmdLineAnalyse second;
    second.SetParamValue("-ACNT", "9");
    p.Init(second);
    EXPECT_EQ(p.GetMeetingID(), 0);
    EXPECT_EQ(p.GetMeetingKey(), "key");
    EXPECT_EQ(p.GetAgentName(), "agent");
    EXPECT_EQ(p.GetMemberID(), 9);
    EXPECT_EQ(p.GetMemberType(), 0);
    EXPECT_EQ(p.GetMemberAuthStr(), "auth");
    EXPECT_EQ(p.GetNickname(), "");
    EXPECT_EQ(p.GetDestActor(), 0);
    EXPECT_EQ(p.GetInviteCode(), "code");
    EXPECT_FALSE(p.IsCustomerService());
    bool enabled = false;
    EXPECT_TRUE(logList(p, &enabled).empty());
    EXPECT_TRUE(enabled) << "without -LOGCFG items the flag keeps its value";
    EXPECT_TRUE(p.GetAccessList().empty());
    EXPECT_FALSE(p.IsUseTunnl());
    EXPECT_EQ(p.GetTunnlSvr(), "");
}

TEST(AppParameter, TestModeTakesTheNicknameFromTheSmName)
{
    {
        TestModeGuard on(1);
        const auto p = fromTable({ { "-ACNT", "1;1;a;414243" }, { "-SMNAME", "tester;x" } });
        EXPECT_EQ(p.GetNickname(), "tester");
    }
    const auto p = fromTable({ { "-ACNT", "1;1;a;414243" }, { "-SMNAME", "tester" } });
    EXPECT_EQ(p.GetNickname(), "ABC");
}

TEST(AppParameter, ChangeMemberInfoAndNickname)
{
    auto p = fromTable({ { "-ACNT", "1;4;a;41" } });
    ASSERT_EQ(p.GetMemberType(), 6);
    p.changeMemberInfo(77, 4, "new");
    EXPECT_EQ(p.GetMemberID(), 77);
    EXPECT_EQ(p.GetMemberType(), 4) << "no 4 -> 6 here";
    EXPECT_EQ(p.GetMemberAuthStr(), "new");
    p.updateParamNickName("nick");
    EXPECT_EQ(p.GetNickname(), "nick");

    VLAppParameter copy = p;
    copy.updateParamNickName("other");
    EXPECT_EQ(p.GetNickname(), "nick");
    p = copy;
    EXPECT_EQ(p.GetNickname(), "other");
}

TEST(AppParameter, FullParameterSetThroughThePackedWord)
{
    VLMTCmdLineAnalyse cmd;
    cmd.SetPrfix("vlmtMeeting:");
    cmd.SetParamValue("-DOMAIN", 3);
    cmd.SetParamValue("-MEET", "123456;secret;Agent");
    cmd.SetParamValue("-ACNT", "987;4;authtext;e5bca0e4b889;2;5");
    cmd.SetParamValue("-ACSSVR", "1:10.0.0.1:8000:1:2:3;2:acc.example.com");
    cmd.SetParamValue("-LOGCFG", "1;log1.example.com;log2.example.com");
    cmd.SetParamValue("-WEBSVR", "https://a.example.com;https://b.example.com");
    cmd.SetParamValue("-SMNAME", "smname");
    cmd.SetParamValue("-INVITE", "inv42;1");
    cmd.SetParamValue("-TUNNEL", "1;t1.example.com:443,t2.example.com:443");
    cmd.SetParamValue("-SIGPROXY", "proxy;param=1");
    cmd.SetParamValue("-EXCFG", "1");
    cmd.SetParamValue("-YDYUSERID", "vor-user");
    cmd.SetParamValue("-JOINPARAM", "2;proj-code");
    const std::string word = cmd.getVLMTStr();

    VLMTCmdLineAnalyse decoded;
    ASSERT_TRUE(decoded.setVLMTStr(word));
    EXPECT_EQ(decoded.GetPrfix(), "vlmtMeeting:");
    EXPECT_EQ(decoded.getParams(), cmd.getParams());

    VLAppParameter p;
    ASSERT_TRUE(p.Init(word));
    EXPECT_EQ(p.GetDomain(), 3);
    EXPECT_EQ(p.GetMeetingID(), 123456);
    EXPECT_EQ(p.GetMeetingKey(), "secret");
    EXPECT_EQ(p.GetAgentName(), "Agent");
    EXPECT_EQ(p.GetMemberID(), 987);
    EXPECT_EQ(p.GetMemberType(), 6);
    EXPECT_EQ(p.GetMemberAuthStr(), "authtext");
    EXPECT_EQ(p.GetNickname(), "\xe5\xbc\xa0\xe4\xb8\x89");
    EXPECT_EQ(p.GetDestActor(), 2);
    EXPECT_EQ(p.GetWebVer(), 5);
    EXPECT_EQ(p.GetWebServers(), "https://a.example.com;https://b.example.com");
    ASSERT_EQ(p.GetAccessList().size(), 2u);
    EXPECT_EQ(p.GetAccessList().front().value3, 2);
    EXPECT_EQ(p.GetAccessList().back().address, "acc.example.com");
    bool enabled = false;
    EXPECT_EQ(logList(p, &enabled), (std::list<std::string> { "log1.example.com", "log2.example.com" }));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(p.GetSMName(), "smname");
    EXPECT_EQ(p.GetInviteCode(), "inv42");
    EXPECT_TRUE(p.IsCustomerService());
    EXPECT_TRUE(p.IsUseTunnl());
    EXPECT_EQ(p.GetTunnlSvr(), "t1.example.com:443;t2.example.com:443");
    EXPECT_EQ(p.sigProxyParam(), "proxy;param=1");
    EXPECT_TRUE(p.IsExcludeBadAccess());
    EXPECT_EQ(p.GetYDYUSERID(), "vor-user");
    EXPECT_TRUE(p.IsProjection());
    EXPECT_EQ(p.getProjectionCode(), "proj-code");

    // A word that does not decode leaves the record as it was.
    EXPECT_FALSE(p.Init(std::string("vlmt:")));
    EXPECT_FALSE(p.Init(std::string("notaword")));
    EXPECT_EQ(p.GetMeetingID(), 123456);
    EXPECT_EQ(p.GetNickname(), "\xe5\xbc\xa0\xe4\xb8\x89");
}
