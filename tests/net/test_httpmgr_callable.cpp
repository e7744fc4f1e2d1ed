// The manager's callable form: one call per request on the manager's thread,
// error texts that tell a time-out from a failed selection, per-request
// time-outs, and requests issued from a worker through VLInvoke.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

#include "../msg/MsgTestUtil.h"
#include "LocalWebService.h"
#include "VLTestSupport.h"

using namespace VELLORA;
using msgtest::pumpFor;
using msgtest::pumpUntil;
using Clock = std::chrono::steady_clock;

namespace {

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Every result by id, with the thread it arrived on.
struct Results {
    std::map<std::string, std::vector<VLHttpResult>> byId;
    std::map<std::string, int> thread;
    std::map<std::string, long long> atMs;
    Clock::time_point start = Clock::now();

    VLHttpMgr::DoneFn recorder()
    {
        return [this](const VLHttpResult& r) {
            byId[r.cmdID].push_back(r);
            thread[r.cmdID] = GetNactiveCurrentThreadID();
            atMs[r.cmdID] = msSince(start);
        };
    }
    bool ended(const std::string& id) const { return byId.count(id) != 0; }
    const VLHttpResult& of(const std::string& id) { return byId[id].at(0); }
};

vlweb::Response silentAnswer()
{
    vlweb::Response r;
    r.action = vlweb::Response::Silent;
    return r;
}

class HttpCallableTest : public ::testing::Test {
protected:
    void SetUp() override { InitVLCommon(); }
    void TearDown() override { UninitVLCommon(); }
    VLHttpMgr& mgr() { return getDefHttpMgr(); }
};

TEST_F(HttpCallableTest, EveryOutcomeReachesTheCallableOnceOnTheManagersThread)
{
    vlweb::LocalWebService server([](const vlweb::Request& r) {
        vlweb::Response rsp;
        if (r.target == "/missing") {
            rsp.status = 404;
            rsp.body = "{\"err\":1}";
        } else {
            rsp.body = "{\"method\":\"" + r.method + "\",\"body\":\"" + r.body + "\"}";
        }
        return rsp;
    });
    ASSERT_TRUE(server.start());
    const std::string base = "http://" + server.hostPort();
    const std::string dead = "http://127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort()) + "/x";
    Results res;
    VLVariantMap params;
    params["n"] = VLVariant(5);
    ASSERT_TRUE(mgr().httpUrlReq("get", res.recorder(), base + "/ok", {}, {}, params));
    ASSERT_TRUE(mgr().httpUrlReq("post", res.recorder(), base + "/ok", VLByteArray("abc", 3)));
    ASSERT_TRUE(mgr().httpUrlReq("404", res.recorder(), base + "/missing"));
    ASSERT_TRUE(mgr().httpUrlReq("dead", res.recorder(), dead));

    // Refused: a pending id, an empty callable. The callable is not kept.
    auto alive = std::make_shared<int>(0);
    EXPECT_FALSE(mgr().httpUrlReq("get", [alive](const VLHttpResult&) {}, base + "/ok"));
    EXPECT_FALSE(mgr().httpUrlReq("empty", VLHttpMgr::DoneFn(), base + "/ok"));
    EXPECT_FALSE(mgr().httpSubUrlReq("get", [alive](const VLHttpResult&) {}, "/ok"));
    EXPECT_EQ(alive.use_count(), 1);

    ASSERT_TRUE(pumpUntil([&] { return res.byId.size() == 4; }, 20000));
    pumpFor(100);
    for (const auto& r : res.byId) {
        SCOPED_TRACE(r.first);
        EXPECT_EQ(r.second.size(), 1u) << "exactly one call";
        EXPECT_EQ(res.thread[r.first], GetNactiveCurrentThreadID());
        EXPECT_EQ(r.second[0].cmdID, r.first);
    }
    const VLHttpResult& get = res.of("get");
    EXPECT_TRUE(get.ok);
    EXPECT_EQ(get.httpStatus, 200);
    EXPECT_EQ(get.error, 0u);
    EXPECT_EQ(get.errorText, "");
    EXPECT_EQ(std::string(get.body.constData(), static_cast<size_t>(get.body.size())),
              "{\"method\":\"GET\",\"body\":\"\"}");
    EXPECT_EQ(get.usrParams.value("n").toInt(), 5);
    const VLHttpResult& post = res.of("post");
    EXPECT_EQ(std::string(post.body.constData(), static_cast<size_t>(post.body.size())),
              "{\"method\":\"POST\",\"body\":\"abc\"}");
    const VLHttpResult& missing = res.of("404");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.httpStatus, 404);
    EXPECT_EQ(missing.error, 0u);
    EXPECT_EQ(missing.errorText, "HTTP status 404");
    EXPECT_EQ(missing.body.size(), 9);
    const VLHttpResult& refused = res.of("dead");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.httpStatus, 0);
    EXPECT_EQ(refused.error, 12029u);
    EXPECT_EQ(refused.errorText, "cannot connect");
}

TEST_F(HttpCallableTest, CancelDestroysTheCallableUncalledAndTheCallableMayReuseItsId)
{
    vlweb::LocalWebService silent([](const vlweb::Request& r) {
        if (r.target == "/quick")
            return vlweb::Response();
        return silentAnswer();
    });
    ASSERT_TRUE(silent.start());
    const std::string base = "http://" + silent.hostPort();
    auto alive = std::make_shared<int>(0);
    bool called = false;
    ASSERT_TRUE(mgr().httpUrlReq("c1", [alive, &called](const VLHttpResult&) { called = true; }, base + "/never"));
    ASSERT_TRUE(mgr().httpUrlReq("c2", [alive, &called](const VLHttpResult&) { called = true; }, base + "/never"));
    EXPECT_EQ(alive.use_count(), 3);
    mgr().cancelHttpReq("c1");
    EXPECT_EQ(alive.use_count(), 2);
    mgr().clear();
    EXPECT_EQ(alive.use_count(), 1);
    pumpFor(100);
    EXPECT_FALSE(called);

    int rounds = 0;
    std::function<void(const VLHttpResult&)> again = [&](const VLHttpResult& r) {
        EXPECT_TRUE(r.ok);
        if (++rounds < 3) {
            EXPECT_TRUE(mgr().httpUrlReq("same", again, base + "/quick"));
        }
    };
    ASSERT_TRUE(mgr().httpUrlReq("same", again, base + "/quick"));
    ASSERT_TRUE(pumpUntil([&] { return rounds == 3; }, 20000));
}

TEST_F(HttpCallableTest, OwnTimeOutAndFailedSelectionAreToldApart)
{
    vlweb::LocalWebService silent([](const vlweb::Request&) { return silentAnswer(); });
    ASSERT_TRUE(silent.start());
    const std::string url = "http://" + silent.hostPort() + "/never";
    Results res;
    ASSERT_TRUE(mgr().httpUrlReq("own", res.recorder(), url));
    ASSERT_TRUE(mgr().setHttpReqTimeout("own", 400));
    ASSERT_TRUE(mgr().httpUrlReq("wide", res.recorder(), url)); // the manager's 30 s
    EXPECT_FALSE(mgr().setHttpReqTimeout("unknown", 400));
    EXPECT_FALSE(mgr().setHttpReqTimeout("wide", 0));

    ASSERT_TRUE(pumpUntil([&] { return res.ended("own"); }, 20000));
    EXPECT_GE(res.atMs["own"], 380);
    EXPECT_LT(res.atMs["own"], 2900) << "checked on its own, not with the 3 s sweep";
    EXPECT_EQ(res.of("own").error, 12002u);
    EXPECT_EQ(res.of("own").errorText, "timeout");
    EXPECT_FALSE(res.ended("wide"));

    // A legacy-form request can have its own time-out too.
    struct Legacy : VLHttpMgrCallBack {
        unsigned long err = 0;
        void httpRsp(const std::string&, int, const VLByteArray&, const VLVariantMap&) override {}
        void httpErr(const std::string&, unsigned long e, const VLByteArray&, const VLVariantMap&) override { err = e; }
    } legacy;
    ASSERT_TRUE(mgr().httpUrlReq("legacy", &legacy, url, VLByteArray(), VLVariantMap()));
    ASSERT_TRUE(mgr().setHttpReqTimeout("legacy", 200));
    ASSERT_TRUE(pumpUntil([&] { return legacy.err != 0; }, 20000));
    EXPECT_EQ(legacy.err, 12002u);
    mgr().cancelHttpReq("wide");

    // No server answers the selection: same code, other words.
    const std::string dead = "127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort());
    mgr().selectHttpServers(dead, false, false);
    ASSERT_TRUE(mgr().httpSubUrlReq("sub", res.recorder(), "/api"));
    ASSERT_TRUE(pumpUntil([&] { return res.ended("sub"); }, 20000));
    EXPECT_EQ(res.of("sub").error, 12002u);
    EXPECT_EQ(res.of("sub").errorText, "no server could be selected");
    EXPECT_FALSE(res.of("sub").ok);
}

TEST_F(HttpCallableTest, WorkerIssuesRequestsOnTheManagersThreadThroughInvoke)
{
    vlweb::LocalWebService server([](const vlweb::Request&) {
        vlweb::Response r;
        r.body = "{\"Data\":{\"v\":3}}";
        return r;
    });
    ASSERT_TRUE(server.start());
    const std::string url = "http://" + server.hostPort() + "/status";
    VLHttpMgr* mgrPtr = findDefHttpMgr();
    ASSERT_NE(mgrPtr, nullptr);
    msgtest::Worker worker("http-client");
    VLMsgObj* workerObj = worker.thread->getThreadObj();
    const int workerTid = worker.thread->getThreadID();
    std::atomic<int> doneOn{0}, backOn{0}, value{0};
    worker.run([&] {
        // From the worker: the request starts on the manager's thread, and
        // its result comes back to the worker the same way.
        EXPECT_TRUE(VLInvoke(mgrPtr, [&, mgrPtr, workerObj] {
            mgrPtr->httpUrlReq("w", [&, workerObj](const VLHttpResult& r) {
                doneOn = GetNactiveCurrentThreadID();
                const int v = ReadParamsUnion(std::string(r.body.constData(), static_cast<size_t>(r.body.size())))
                                  .valueAt("/Data/v")
                                  .toInt();
                VLInvoke(workerObj, [&, v] {
                    backOn = GetNactiveCurrentThreadID();
                    value = v;
                });
            }, url);
        }));
    });
    ASSERT_TRUE(pumpUntil([&] { return value != 0; }, 20000));
    EXPECT_EQ(doneOn, GetNactiveCurrentThreadID());
    EXPECT_EQ(backOn, workerTid);
    EXPECT_EQ(value, 3);
}

} // namespace
