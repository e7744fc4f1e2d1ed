#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../msg/MsgTestUtil.h"
#include "VLTestSupport.h"

using namespace msgtest;

namespace {

struct Answer {
    std::int64_t code;
    std::string ips;
    std::string domain;
    const VLMsgObj* obj;
    int usr;
    int thread;
};

class Listener : public VLMsgObj {
public:
    Listener()
    {
        connect(&VLDNSExplainService::getInstanse(), VLDNSExplainService::MSG_EXPLAINED,
                new VLMsgHander<Listener>(&Listener::onAnswer));
    }
    void onAnswer(const VLMsgPtr& msg, const VLMsgObj*)
    {
        const VLVariantMap& m = msg->varMap;
        const auto* dat = m["_var"].customData<VLDNSExplainService::ExplainDat>(VAR_EXPLAINDAT);
        ASSERT_NE(dat, nullptr);
        if (dat->obj != this)
            return;
        answers.push_back({msg->param1, m["_ips"].toString(), dat->domain, dat->obj, dat->usrData.toInt(),
                           GetNactiveCurrentThreadID()});
    }
    void ask(const std::string& domain, int usr)
    {
        VLDNSExplainService::ExplainDat dat;
        dat.obj = this;
        dat.domain = domain;
        dat.usrData = usr;
        EXPECT_TRUE(VLDNSExplainService::getInstanse().Explain(dat));
    }
    std::vector<Answer> answers;
};

class DnsTest : public StartedLibrary {};

int countExplainThreads()
{
    return vltest::threadsNamed("ExplainObj");
}

} // namespace

TEST_F(DnsTest, ResolvesNamesOnWorkersAndLiteralsAtOnce)
{
    Listener l;
    l.ask("[::1]:443", 1);
    // A literal needs no worker: its answer is already queued.
    EXPECT_EQ(countExplainThreads(), 0);
    ASSERT_TRUE(pumpUntil([&] { return l.answers.size() == 1; }, 1000));
    EXPECT_EQ(l.answers[0].code, 0);
    EXPECT_EQ(l.answers[0].ips, "::1");

    l.ask("localhost:8080", 2);
    l.ask("nothing-here.invalid", 3);
    ASSERT_TRUE(pumpUntil([&] { return l.answers.size() == 3; }, 30000));
    for (const Answer& a : l.answers) {
        EXPECT_EQ(a.obj, &l);
        EXPECT_EQ(a.thread, GetNactiveCurrentThreadID()); // answers arrive on the service's thread
        if (a.usr == 2) {
            EXPECT_EQ(a.code, 0);
            EXPECT_EQ(a.domain, "localhost:8080");
            EXPECT_NE(a.ips.find("127.0.0.1"), std::string::npos) << a.ips;
        } else if (a.usr == 3) {
            EXPECT_EQ(a.code, -1);
            EXPECT_EQ(a.ips, "");
        }
    }
}

TEST_F(DnsTest, WorkerThreadsEndAfterTheirAnswer)
{
    Listener l;
    for (int i = 0; i < 8; ++i)
        l.ask("localhost", i);
    ASSERT_TRUE(pumpUntil([&] { return l.answers.size() == 8; }, 30000));
    std::set<int> usr;
    for (const Answer& a : l.answers)
        usr.insert(a.usr);
    EXPECT_EQ(usr.size(), 8u);
    EXPECT_TRUE(pumpUntil([&] { return countExplainThreads() == 0; }, 10000));
}

// 2,000 lookups used to start 2,000 threads with a descriptor each; now a few
// workers serve them in turn, and every lookup still gets its own answer.
TEST_F(DnsTest, ManyLookupsShareAFewWorkers)
{
    const int threadsBefore = vltest::threadCount();
    const int fdsBefore = vltest::openHandleCount();
    Listener l;
    const int n = 2000;
    for (int i = 0; i < n; ++i)
        l.ask(i % 3 == 2 ? "127.0.0.1:80" : "localhost", i);
    int maxWorkers = 0;
    int maxThreads = 0;
    int maxFds = 0;
    auto sample = [&] {
        maxWorkers = std::max(maxWorkers, countExplainThreads());
        maxThreads = std::max(maxThreads, vltest::threadCount());
        maxFds = std::max(maxFds, vltest::openHandleCount());
    };
    sample();
    ASSERT_TRUE(pumpUntil([&] {
        sample();
        return l.answers.size() == static_cast<std::size_t>(n);
    }, 120000)) << l.answers.size();
    EXPECT_LE(maxWorkers, 8);
    EXPECT_LE(maxThreads - threadsBefore, 8);
    EXPECT_LE(maxFds - fdsBefore, 40);
    std::vector<int> seen(n, 0);
    for (const Answer& a : l.answers) {
        ASSERT_TRUE(a.usr >= 0 && a.usr < n);
        ++seen[a.usr];
        EXPECT_EQ(a.code, 0);
        EXPECT_EQ(a.domain, a.usr % 3 == 2 ? "127.0.0.1:80" : "localhost");
        EXPECT_NE(a.ips.find("127.0.0.1"), std::string::npos) << a.ips;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), n);
    EXPECT_TRUE(pumpUntil([&] { return countExplainThreads() == 0; }, 10000));
}

#ifndef _WIN32
// Under a low descriptor limit the process used to abort (an eventfd failure
// thrown out of a worker thread); now lookups that get no worker answer -1.
// POSIX only: Windows has no descriptor limit to lower.
TEST(DnsLimits, RunningOutOfDescriptorsGivesFailedAnswers)
{
    EXPECT_EQ(vltest::runProcess(vltest::helperPath("dns_peer"), {}), 0);
}
#endif

TEST(DnsInstance, FirstCallFromManyThreadsGivesOneService)
{
    std::vector<std::thread> threads;
    std::atomic<VLDNSExplainService*> seen[4] = {};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { seen[i] = &VLDNSExplainService::getInstanse(); });
    for (auto& t : threads)
        t.join();
    for (auto& s : seen)
        EXPECT_EQ(s.load(), &VLDNSExplainService::getInstanse());
    EXPECT_STREQ(VLDNSExplainService::getInstanse().getObjName(), "CDNSExplainService");
}
