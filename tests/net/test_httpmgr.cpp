/*
 * Exercises the HTTP manager end to end against local test servers: requests by id, connection
 * pooling, time-outs and cancels, server selection by ping, response size limits, HTTPS name
 * checks, calls from other threads and per-thread managers on workers. Recorder keeps every
 * callback ending per request id with its time, and SelectionWatch keeps the outcome carried by
 * the selector's SELECT_FINISHED message. The fixture starts the library for each test, then
 * restores the default domain before shutting it down. Tests issue calls on the main thread and
 * then pump its message loop with pumpUntil until the expected endings have been recorded.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

#include "../msg/MsgTestUtil.h"
#include "LocalWebService.h"
#include "VLTestHttpServer.h"
#include "VLTestSupport.h"
#include "VLTestTlsServer.h"

using namespace VELLORA;
using msgtest::pumpUntil;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds elapsed on the steady clock since t, truncated; the tests compare it against
// windows such as 4900..9000 ms for a 5000 ms time-out.
long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Records every ending of every request.
class Recorder : public VLHttpMgrCallBack {
public:
    // One ending of a request: httpRsp fills ok=true with the HTTP status, while httpErr fills
    // ok=false with the error number and an empty body.
    struct End {
        bool ok;
        int httpCode;
        unsigned long err;
        std::string body;
        // The context map handed back by the manager, copied so that it can be read after the
        // callback has returned.
        VLVariantMap params;
        // Milliseconds from the Recorder's construction to this ending.
        long long atMs;
    };
    // Set when the Recorder is built, so atMs and the 120 s guard in the fault test both measure
    // from then.
    Clock::time_point start = Clock::now();
    // A vector per id, so a second ending for the same id shows up as size 2; ends.size() counts
    // the distinct ids that ended. Using operator[] on an id inserts an empty entry, which would
    // make ended() true, so pure checks go through ended().
    std::map<std::string, std::vector<End>> ends;
    // Optional hook run after the ending is stored, so it can see the new entry and issue calls
    // from inside the callback.
    std::function<void(const std::string&)> onEnd;

    // Every answered HTTP status counts as ok here, 404 and 500 included; the body is copied using
    // the byte array's size, so embedded zero bytes are kept.
    void httpRsp(const std::string& id, int code, const VLByteArray& data, const VLVariantMap& p) override
    {
        ends[id].push_back(End{true, code, 0, std::string(data.constData(), static_cast<size_t>(data.size())), p,
                               msSince(start)});
        if (onEnd)
            onEnd(id);
    }
    // A failure must carry no data; this is checked on every error ending.
    void httpErr(const std::string& id, unsigned long err, const VLByteArray& data, const VLVariantMap& p) override
    {
        EXPECT_EQ(data.size(), 0);
        ends[id].push_back(End{false, 0, err, "", p, msSince(start)});
        if (onEnd)
            onEnd(id);
    }
    bool ended(const std::string& id) const { return ends.count(id) != 0; }
};

// The ping answer the selection accepts, with RspCode 0, apiVersion 7 and curTime; tests read 7
// back from getSvrAPIVer and expect getSvrTimestamp to be at least that curTime.
vlweb::Response pingOk()
{
    vlweb::Response r;
    r.body = "{\"RspCode\":0,\"Data\":{\"apiVersion\":7,\"curTime\":1700000000}}";
    return r;
}

// Records the outcome of the selector's selections.
struct SelectionWatch : VLMsgObj {
    // Subscribes to the manager's selector before a selection starts, so the finish message cannot
    // be missed.
    explicit SelectionWatch(VLHttpMgr& mgr)
    {
        connect(&mgr.svrSelector(), VLHttpSvrSelect::SELECT_FINISHED,
                new VLMsgHander<SelectionWatch>(&SelectionWatch::on));
    }
    // Stores param1 of each finish message; the tests expect exactly one value per selection, 1
    // when a server was picked and 0 when none was.
    void on(const VLMsgPtr& m, const VLMsgObj*) { results.push_back(static_cast<int>(m->param1)); }
    // Pumps the loop until the first result arrives or timeoutMs passes; the 12 s default outlasts
    // the selection times checked in these tests.
    bool wait(int timeoutMs = 12000)
    {
        return pumpUntil([&] { return !results.empty(); }, timeoutMs);
    }
    std::vector<int> results;
};

class HttpMgrTest : public ::testing::Test {
protected:
    void SetUp() override { InitVLCommon(); }
    // Resetting the default domain undoes tests that made one of their entries the main host, so
    // the next test starts with none of its local entries acting as main host.
    void TearDown() override
    {
        VLHttpSvrSelect::setDefaultDomain("meeting.vlcommon.invalid");
        UninitVLCommon();
    }
    // The default manager; it exists only between InitVLCommon and UninitVLCommon.
    VLHttpMgr& mgr() { return getDefHttpMgr(); }
};

} // namespace

// Before initialisation and after shutdown both global getters throw std::logic_error, and the
// meeting getter's message is checked word for word; while running, the two managers are distinct
// objects.
TEST(HttpMgrGlobals, ManagersExistOnlyWhileStarted)
{
    EXPECT_THROW(getDefHttpMgr(), std::logic_error);
    try {
        getMeetingHttpMgr();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "g_meetingHttpMgr is null");
    }
    InitVLCommon();
    EXPECT_NE(&getDefHttpMgr(), &getMeetingHttpMgr());
    EXPECT_STREQ(getDefHttpMgr().getObjName(), "httpMgr");
    UninitVLCommon();
    EXPECT_THROW(getDefHttpMgr(), std::logic_error);
}

// An empty body goes out as GET and a non-empty one as POST with a JSON content type, a pending id
// refuses a second request, and a 404 still arrives through httpRsp.
TEST_F(HttpMgrTest, VerbByBodyDuplicateIdsAndAnswersOfAnyStatus)
{
    std::mutex m;
    std::vector<std::string> seen;
    // The handler expects every request, GET included, to carry a content-type header; seen is
    // guarded by m because the handler can run off the main thread.
    vlweb::LocalWebService server([&](const vlweb::Request& r) {
        std::lock_guard<std::mutex> l(m);
        seen.push_back(r.method + " " + r.target + " " + r.headers.at("content-type") + " " + r.body);
        vlweb::Response rsp;
        // Only /missing answers 404; every other target answers 200 and echoes its method.
        rsp.status = r.target == "/missing" ? 404 : 200;
        rsp.body = "{\"echo\":\"" + r.method + "\"}";
        return rsp;
    });
    ASSERT_TRUE(server.start());
    Recorder rec;
    std::string base = "http://" + server.hostPort();
    VLVariantMap ctx;
    ctx["k"] = VLVariant(42);
    // ctx must come back unchanged in the callback params, checked below as k=42.
    ASSERT_TRUE(mgr().httpUrlReq("a", &rec, base + "/get", VLByteArray(), ctx));
    vltest::CapturingLogger log;
    // "a" has not been answered yet, so the same id is refused, and the refusal logs the URL, the
    // data length and the id.
    EXPECT_FALSE(mgr().httpUrlReq("a", &rec, base + "/again", VLByteArray(), ctx)); // still pending
    EXPECT_TRUE(log.contains("sendHttpReq exists, url:" + base + "/again, dateLen:0, cmdID:a"));
    ASSERT_TRUE(mgr().httpUrlReq("b", &rec, base + "/post", VLByteArray("{\"x\":1}", 7), ctx));
    ASSERT_TRUE(mgr().httpUrlReq("c", &rec, base + "/missing", VLByteArray(), ctx));
    // Three distinct ids ended; the refused request adds no fourth.
    ASSERT_TRUE(pumpUntil([&] { return rec.ends.size() == 3; }, 10000));

    EXPECT_EQ(rec.ends["a"].size(), 1u);
    EXPECT_EQ(rec.ends["a"][0].body, "{\"echo\":\"GET\"}");
    EXPECT_EQ(rec.ends["a"][0].params.value("k").toInt(), 42);
    EXPECT_EQ(rec.ends["b"][0].body, "{\"echo\":\"POST\"}");
    EXPECT_TRUE(rec.ends["c"][0].ok);
    EXPECT_EQ(rec.ends["c"][0].httpCode, 404);
    {
        std::lock_guard<std::mutex> l(m);
        // Compared as a set because the order in which the server sees the requests is not fixed.
        std::set<std::string> s(seen.begin(), seen.end());
        EXPECT_TRUE(s.count("POST /post application/json; charset=utf-8 {\"x\":1}"));
    }
    // Once answered, the id is free again.
    EXPECT_TRUE(mgr().httpUrlReq("a", &rec, base + "/get", VLByteArray(), ctx));
    // A second ending for "a" proves the id was accepted again after its first answer.
    ASSERT_TRUE(pumpUntil([&] { return rec.ends["a"].size() == 2; }, 10000));
}

// Requests to one server share one pooled connection, a second server gets its own, and a request
// that failed leaves nothing in the pool.
TEST_F(HttpMgrTest, PooledConnectionsAreReusedPerServerAndFailuresNeverPooled)
{
    std::atomic<int> resets{0};
    // fetch_sub returns the previous value, so setting resets to 2 resets the next two requests
    // and later ones answer; at 0 or below every request answers.
    auto handler = [&](const vlweb::Request&) {
        vlweb::Response r;
        r.body = "{}";
        if (resets.fetch_sub(1) > 0)
            r.action = vlweb::Response::Reset;
        return r;
    };
    // Both servers share the handler and its reset counter.
    vlweb::LocalWebService one(handler), two(handler);
    ASSERT_TRUE(one.start());
    ASSERT_TRUE(two.start());
    Recorder rec;
    // Issues one request and pumps until it has ended, so the next request finds any connection
    // that was pooled.
    auto request = [&](const std::string& id, vlweb::LocalWebService& s) {
        ASSERT_TRUE(mgr().httpUrlReq(id, &rec, "http://" + s.hostPort() + "/x", VLByteArray(), VLVariantMap()));
        ASSERT_TRUE(pumpUntil([&] { return rec.ended(id); }, 10000));
    };
    request("1", one);
    request("2", one);
    // connections() counts connections the server accepted; 1 after two requests means the second
    // one reused the first connection.
    EXPECT_EQ(one.connections(), 1); // the second request took the pooled connection
    request("3", two);
    EXPECT_EQ(two.connections(), 1);
    EXPECT_EQ(one.connections(), 1);

    // The transport retries once on a fresh connection when a reused one dies
    // before answering; reset both attempts.
    resets = 2;
    // With two resets, the pooled attempt and the transport's retry on a fresh connection both
    // die, so request 4 ends with an error.
    request("4", one);
    EXPECT_FALSE(rec.ends["4"][0].ok);
    resets = 0; // a transport that did not retry left one
    int before = one.connections();
    request("5", one); // the failed request's object was not pooled: a fresh connection
    EXPECT_TRUE(rec.ends["5"][0].ok);
    // Exactly one new connection: request 5 did not take the connection from the failed request.
    EXPECT_EQ(one.connections(), before + 1);
}

// A silent server drives one request into the time-out; a cancelled request to the same server
// never calls back, and cancelling an unknown id does nothing.
TEST_F(HttpMgrTest, TimeoutFailsWith12002AndCancelIsSilent)
{
    vlweb::LocalWebService silent([](const vlweb::Request&) {
        vlweb::Response r;
        // Silent means the server accepts the request and never answers.
        r.action = vlweb::Response::Silent;
        return r;
    });
    ASSERT_TRUE(silent.start());
    Recorder rec;
    // Each request now fails after 5000 ms without an answer.
    mgr().setHttpTimeout(5000);
    std::string url = "http://" + silent.hostPort() + "/never";
    ASSERT_TRUE(mgr().httpUrlReq("late", &rec, url, VLByteArray(), VLVariantMap()));
    ASSERT_TRUE(mgr().httpUrlReq("cancelled", &rec, url, VLByteArray(), VLVariantMap()));
    mgr().cancelHttpReq("cancelled");
    mgr().cancelHttpReq("not pending"); // nothing
    // The 20 s bound leaves room for the 5 s time-out plus delivery.
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("late"); }, 20000));
    const auto& end = rec.ends["late"][0];
    EXPECT_FALSE(end.ok);
    EXPECT_EQ(end.err, 12002u);
    // 4900..9000 ms from the Recorder's construction, which happens just before the request is
    // issued.
    EXPECT_GE(end.atMs, 4900);
    EXPECT_LE(end.atMs, 9000);
    // Even after "late" passed its time-out, the cancelled request has produced no ending.
    EXPECT_FALSE(rec.ended("cancelled"));
}

// Two entries that refuse connections: the sub-URL request waits for the selection and fails with
// 12002 once no server answers.
TEST_F(HttpMgrTest, SubUrlRequestsWaitForSelectionAndFailWhenNoServerAnswers)
{
    Recorder rec;
    std::string dead1 = "127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort());
    std::string dead2 = "127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort());
    mgr().selectHttpServers(dead1 + ";" + dead2, false, true);
    // Nothing selected yet gives "" for false, while true gives the first listed entry.
    EXPECT_EQ(mgr().getSelectedHttpSvr(false), "");
    EXPECT_EQ(mgr().getSelectedHttpSvr(true), dead1);
    // Accepted although no server is selected yet; the request waits for the selection.
    ASSERT_TRUE(mgr().httpSubUrlReq("sub", &rec, "/api", VLByteArray(), VLVariantMap()));
    // The 9 s bound shows the failure comes from the failed selection, not from a 10 s limit.
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("sub"); }, 9000)); // well before the 10 s limit
    EXPECT_EQ(rec.ends["sub"][0].err, 12002u);
}

TEST_F(HttpMgrTest, SelectedServerServesSubUrlsAndReportsItsClock)
{
    // Answers the ping path with pingOk and echoes any other target, so the test can see the exact
    // path that was sent.
    vlweb::LocalWebService good([](const vlweb::Request& r) {
        if (r.target == "/servlet/httpping")
            return pingOk();
        vlweb::Response rsp;
        rsp.body = "{\"path\":\"" + r.target + "\"}";
        return rsp;
    });
    ASSERT_TRUE(good.start());
    Recorder rec;
    std::string dead = "127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort());
    // The dead entry is listed first; only the good server can answer the ping.
    mgr().selectHttpServers(dead + ";" + good.hostPort(), false, true);
    // The sub-URL, query included, is appended to the selected server and arrives at the server
    // unchanged.
    ASSERT_TRUE(mgr().httpSubUrlReq("sub", &rec, "/api/v1?x=1", VLByteArray(), VLVariantMap()));
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("sub"); }, 10000));
    ASSERT_TRUE(rec.ends["sub"][0].ok);
    EXPECT_EQ(rec.ends["sub"][0].body, "{\"path\":\"/api/v1?x=1\"}");
    EXPECT_EQ(mgr().getSelectedHttpSvr(false), good.hostPort());
    EXPECT_EQ(mgr().getSvrAPIVer(), 7);
    EXPECT_GE(mgr().getSvrTimestamp(), 1700000000);
    EXPECT_EQ(VLHttpSvrSelect::makeUrl("", true, "/x"), "");
    EXPECT_EQ(VLHttpSvrSelect::makeUrl("h:1", true, "/x"), "https://h:1/x");
}

// The main host, set through the default domain, is preferred if it answers within about 2 s;
// otherwise another answer is taken, and a selection where every ping fails ends early with
// nothing.
TEST_F(HttpMgrTest, MainHostRule)
{
    struct Case {
        const char* name;
        // mainDelayMs delays the main host's ping answer; -1 keeps it unstarted so its entry
        // refuses connections.
        int mainDelayMs;             // -1: refuses connections
        vlweb::Response::Action otherAction;
        bool expectMain;             // else the other, or nothing
        bool expectNothing;
        int minMs, maxMs;
    };
    // Reading one row: main silent for 8000 ms while the other answers means the other must be
    // selected between 1800 and 4500 ms.
    const Case cases[] = {
        {"main answers late but within 2 s and wins", 500, vlweb::Response::Answer, true, false, 400, 1900},
        {"main silent: the other is taken after 2 s", 8000, vlweb::Response::Answer, false, false, 1800, 4500},
        {"all fail: ends early with nothing", -1, vlweb::Response::Reset, false, true, 0, 3000},
        {"main fails, the other answered: the other before 2 s", -1, vlweb::Response::Answer, false, false, 0, 1900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both handlers capture c by reference; they are used only within this iteration.
        vlweb::LocalWebService mainSvr([&](const vlweb::Request&) {
            vlweb::Response r = pingOk();
            r.delayMs = c.mainDelayMs;
            return r;
        });
        vlweb::LocalWebService other([&](const vlweb::Request&) {
            vlweb::Response r = pingOk();
            r.action = c.otherAction;
            return r;
        });
        ASSERT_TRUE(other.start());
        std::string mainEntry = "127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort());
        // Only a main host with a delay gets started; otherwise the dead port stays its entry.
        if (c.mainDelayMs >= 0) {
            ASSERT_TRUE(mainSvr.start());
            mainEntry = mainSvr.hostPort();
        }
        VLHttpSvrSelect::setDefaultDomain(mainEntry); // makes that entry the main host
        // Built before the selection starts so its finish message is recorded.
        SelectionWatch watch(mgr());
        auto start = Clock::now();
        // The other server is listed first, so when main wins it is by the main-host rule, not by
        // list order.
        mgr().selectHttpServers(other.hostPort() + ";" + mainEntry, false, true);
        ASSERT_TRUE(watch.wait());
        long long took = msSince(start);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        // Exactly one finish message per selection, carrying 0 when nothing was selected.
        if (c.expectNothing) {
            EXPECT_EQ(watch.results, std::vector<int>{0});
            EXPECT_EQ(mgr().getSelectedHttpSvr(false), "");
        } else {
            EXPECT_EQ(watch.results, std::vector<int>{1});
            EXPECT_EQ(mgr().getSelectedHttpSvr(false), c.expectMain ? mainEntry : other.hostPort());
        }
    }
}

// Inside its own callback a caller may cancel its requests and reissue the same id, and the
// ending's arguments must still read correctly afterwards.
TEST_F(HttpMgrTest, CallbacksMayCancelAndReissueWhileTheirArgumentsStayValid)
{
    vlweb::LocalWebService server([](const vlweb::Request&) {
        vlweb::Response r;
        r.body = "{}";
        return r;
    });
    ASSERT_TRUE(server.start());
    Recorder rec;
    std::string url = "http://" + server.hostPort() + "/x";
    VLVariantMap ctx;
    ctx["who"] = VLVariant(std::string(200, 'x')); // a heap string that a dangling copy would show
    rec.onEnd = [&](const std::string& id) {
        // Acting only on the first ending stops the reissue from repeating when the second ending
        // arrives.
        if (id == "first" && rec.ends["first"].size() == 1) {
            // Cancels every request of this callback object; the reissue right after shows the
            // finishing id is already free.
            mgr().cancelHttpReq(&rec);
            EXPECT_TRUE(mgr().httpUrlReq("first", &rec, url, VLByteArray(), VLVariantMap()));
            // Reads the Recorder's copy of params made before the cancel and reissue; the
            // 200-character value exposes a copy whose storage was freed.
            EXPECT_EQ(rec.ends["first"].back().params.value("who").toString(), std::string(200, 'x'));
        }
    };
    ASSERT_TRUE(mgr().httpUrlReq("first", &rec, url, VLByteArray(), ctx));
    // Two endings: the original and the reissued request.
    ASSERT_TRUE(pumpUntil([&] { return rec.ends["first"].size() == 2; }, 10000));
}

// A thousand requests against a server injecting random faults: each request not cancelled must
// end exactly once, and cancelled ones never.
TEST_F(HttpMgrTest, EveryRequestEndsExactlyOnceUnderFaults)
{
    // Fixed seeds keep the fault mix reproducible; the mutex serialises the generator across
    // handler calls.
    std::mt19937 serverRng(7);
    std::mutex rngMutex;
    vlweb::LocalWebService chaos([&](const vlweb::Request& r) {
        std::lock_guard<std::mutex> l(rngMutex);
        vlweb::Response rsp;
        rsp.body = "{\"t\":\"" + r.target + "\"}";
        // Six cases: 0 delays up to 39 ms, 1 resets, 2 answers 500, 3 sends garbage, 4 resets
        // partway through a 4096-byte body, 5 answers normally.
        switch (serverRng() % 6) {
        case 0:
            rsp.delayMs = static_cast<int>(serverRng() % 40);
            break;
        case 1:
            rsp.action = vlweb::Response::Reset;
            break;
        case 2:
            rsp.status = 500;
            break;
        case 3:
            rsp.action = vlweb::Response::Garbage;
            break;
        case 4:
            rsp.action = vlweb::Response::ResetMidBody;
            rsp.body.assign(4096, 'z');
            break;
        default:
            break;
        }
        return rsp;
    });
    ASSERT_TRUE(chaos.start());
    // Bounds how long a request can stay pending, so the loop cannot wait forever on one.
    mgr().setHttpTimeout(8000);
    Recorder rec;
    std::mt19937 rng(11);
    std::set<std::string> cancelled;
    const int kRequests = 1000;
    int issued = 0;
    std::string base = "http://" + chaos.hostPort() + "/r";
    // Runs until all are issued and each one has either ended or been cancelled.
    while (issued < kRequests || rec.ends.size() + cancelled.size() < static_cast<size_t>(kRequests)) {
        // Keep about 32 requests in flight.
        while (issued < kRequests && issued - static_cast<int>(rec.ends.size() + cancelled.size()) < 32) {
            // issued minus (ended + cancelled) is the count in flight; e.g. 40 issued, 5 ended and
            // 3 cancelled gives 32, so no more are issued until one ends.
            std::string id = std::to_string(issued++);
            ASSERT_TRUE(mgr().httpUrlReq(id, &rec, base + id, VLByteArray(), VLVariantMap()));
            // About one in ten is cancelled straight after being issued, before the loop is pumped
            // again; the test requires it never to end.
            if (rng() % 10 == 0) {
                mgr().cancelHttpReq(id);
                cancelled.insert(id);
            }
        }
        // Delivers whatever endings are queued, then sleeps 1 ms so the loop does not spin hot.
        VLProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Fails instead of hanging if some request never ends within 120 s.
        ASSERT_LT(msSince(rec.start), 120000) << "stuck with " << rec.ends.size() << " ended";
    }
    // The predicate never holds, so this pumps a full 200 ms to catch late or duplicate endings.
    pumpUntil([] { return false; }, 200); // nothing more may arrive
    for (int i = 0; i < kRequests; ++i) {
        std::string id = std::to_string(i);
        if (cancelled.count(id)) {
            EXPECT_FALSE(rec.ended(id)) << id;
        } else {
            // ASSERT stops at the first missing id, so its later ends[id] cannot insert an empty
            // entry.
            ASSERT_TRUE(rec.ended(id)) << id;
            EXPECT_EQ(rec.ends[id].size(), 1u) << id;
        }
    }
}

// A domain entry is resolved and its address pinged, and a bracketed IPv6 entry is pinged
// directly.
TEST_F(HttpMgrTest, DomainAndIpv6EntriesArePinged)
{
    vlweb::LocalWebService v4([](const vlweb::Request&) { return pingOk(); });
    vlweb::LocalWebService v6([](const vlweb::Request&) { return pingOk(); });
    ASSERT_TRUE(v4.start());
    // The same port on ::1, so that whichever address localhost resolves to answers.
    if (!v6.start(v4.port(), true))
        GTEST_SKIP() << "no IPv6 loopback";
    // Both servers listen on this port, one on each loopback address.
    const std::string port = std::to_string(v4.port());
    struct Case {
        std::string entry;
        std::vector<std::string> selectable;
    };
    // localhost may resolve to either loopback address, so either may be selected; [::1] may yield
    // only itself.
    const Case cases[] = {
        {"localhost:" + port, {"127.0.0.1:" + port, "[::1]:" + port}}, // through the DNS service
        {"[::1]:" + port, {"[::1]:" + port}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        SelectionWatch watch(mgr());
        // Taking the count first lets each case prove that a new ping was sent.
        const int pingsBefore = v4.requests() + v6.requests();
        mgr().selectHttpServers(c.entry, false, true);
        ASSERT_TRUE(watch.wait());
        EXPECT_EQ(watch.results, std::vector<int>{1});
        const std::string selected = mgr().getSelectedHttpSvr(false);
        EXPECT_NE(std::find(c.selectable.begin(), c.selectable.end(), selected), c.selectable.end()) << selected;
        EXPECT_GT(v4.requests() + v6.requests(), pingsBefore);
    }
}

// With no main host, the first valid ping answer ends the selection at once and the other ping's
// connection is closed.
TEST_F(HttpMgrTest, WithoutMainHostTheFirstValidAnswerWinsAndTheOtherPingIsCancelled)
{
    // Never answers, so only the good server can end the selection.
    vltest::TestHttpServer silent(vltest::TestHttpServer::NeverAnswer);
    vlweb::LocalWebService good([](const vlweb::Request&) { return pingOk(); });
    ASSERT_TRUE(good.start());
    SelectionWatch watch(mgr());
    const auto start = Clock::now();
    mgr().selectHttpServers("127.0.0.1:" + std::to_string(silent.port()) + ";" + good.hostPort(), false, true);
    ASSERT_TRUE(watch.wait());
    // Under 2 s: the selection did not wait for the silent server.
    EXPECT_LT(msSince(start), 2000);
    EXPECT_EQ(watch.results, std::vector<int>{1});
    EXPECT_EQ(mgr().getSelectedHttpSvr(false), good.hostPort());
    // The silent server saw its ping, then the client went away.
    EXPECT_TRUE(vltest::waitUntil([&] { return silent.requests().size() == 1; }, 5000));
    // The open connection count dropping to 0 shows the pending ping was cancelled.
    EXPECT_TRUE(vltest::waitUntil([&] { return silent.openConnections() == 0; }, 5000));
    EXPECT_FALSE(mgr().svrSelector().isSelecting());
}

// Ping answers decide the outcome: RspCode 0 selects, apiVersion sets the version, and the clock
// is set only with apiVersion present.
TEST_F(HttpMgrTest, PingAnswerDataSetsVersionAndClock)
{
    struct Case {
        const char* body;
        int selected;
        int apiVersion;
        bool clock;
    };
    // Row 2 has curTime but no apiVersion, so version and timestamp stay 0; row 4 has a non-zero
    // RspCode, so nothing is selected.
    const Case cases[] = {
        {"{\"RspCode\":0,\"Data\":{\"apiVersion\":3,\"curTime\":1700000000}}", 1, 3, true},
        {"{\"RspCode\":0,\"Data\":{\"curTime\":1700000000}}", 1, 0, false}, // no apiVersion: no clock
        {"{\"RspCode\":0}", 1, 0, false},
        {"{\"RspCode\":1,\"Data\":{\"apiVersion\":3}}", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The handler reads c by reference; each server lives for one iteration only.
        vlweb::LocalWebService server([&](const vlweb::Request&) {
            vlweb::Response r;
            r.body = c.body;
            return r;
        });
        ASSERT_TRUE(server.start());
        SelectionWatch watch(mgr());
        mgr().selectHttpServers(server.hostPort(), false, true);
        ASSERT_TRUE(watch.wait());
        EXPECT_EQ(watch.results, std::vector<int>{c.selected});
        EXPECT_EQ(mgr().getSvrAPIVer(), c.apiVersion);
        if (c.clock)
            EXPECT_GE(mgr().getSvrTimestamp(), 1700000000);
        else
            EXPECT_EQ(mgr().getSvrTimestamp(), 0);
    }
}

// A sub-URL request made with a server list but no selection running starts a selection itself,
// then goes to the server it picks.
TEST_F(HttpMgrTest, SubUrlRequestStartsASelectionWhenNoneRuns)
{
    vlweb::LocalWebService good([](const vlweb::Request& r) {
        if (r.target == "/servlet/httpping")
            return pingOk();
        vlweb::Response rsp;
        rsp.body = "{\"sub\":1}";
        return rsp;
    });
    ASSERT_TRUE(good.start());
    mgr().selectHttpServers(good.hostPort(), false, true);
    // Stopping right after starting leaves the list without a selection or a running selector.
    mgr().svrSelector().stopSelect(); // the list stays, nothing selected, nothing running
    ASSERT_FALSE(mgr().svrSelector().isSelecting());
    ASSERT_EQ(mgr().getSelectedHttpSvr(false), "");
    Recorder rec;
    ASSERT_TRUE(mgr().httpSubUrlReq("sub", &rec, "/api", VLByteArray(), VLVariantMap()));
    // The selection is already running when httpSubUrlReq returns.
    EXPECT_TRUE(mgr().svrSelector().isSelecting());
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("sub"); }, 12000));
    ASSERT_TRUE(rec.ends["sub"][0].ok);
    EXPECT_EQ(rec.ends["sub"][0].body, "{\"sub\":1}");
    EXPECT_EQ(mgr().getSelectedHttpSvr(false), good.hostPort());
}

// Cancelling an unknown id, or a callback object with nothing pending, writes no log line.
TEST_F(HttpMgrTest, CancelOfAnUnknownIdLogsNothing)
{
    vltest::CapturingLogger log;
    mgr().cancelHttpReq("never issued");
    Recorder rec;
    mgr().cancelHttpReq(&rec);
    EXPECT_TRUE(log.lines().empty());
}

namespace {

std::string hostPort(const vltest::TestHttpServer& server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

} // namespace

// Requests fail with 12184 once an answer exceeds the manager's limit, and selection pings have
// their own 64 KiB limit.
TEST_F(HttpMgrTest, AnswersBeyondTheLimitFailWith12184AndPingsHaveASmallerOne)
{
    // Default limits: 64 MiB for requests and 65536 bytes for pings; a negative limit is refused
    // with 87, while 1 MiB is accepted with 0.
    EXPECT_EQ(mgr().maxResponseSize(), 64ll << 20);
    EXPECT_EQ(mgr().svrSelector().maxResponseSize(), 65536);
    EXPECT_EQ(mgr().setMaxResponseSize(-1), 87);
    ASSERT_EQ(mgr().setMaxResponseSize(1 << 20), 0);
    EXPECT_EQ(mgr().maxResponseSize(), 1 << 20);

    // An endless body: the answer fails at the limit, long before the time-out.
    vltest::TestHttpServer endless;
    // Headers with neither Content-Length nor chunked encoding, so the body runs on until the
    // connection closes, followed by runs of spaces.
    endless.setRawAnswer({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", std::string(65536, ' '),
                          256u << 20});
    Recorder rec;
    ASSERT_TRUE(mgr().httpUrlReq("big", &rec, "http://" + hostPort(endless) + "/x", VLByteArray(), VLVariantMap()));
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("big"); }, 20000));
    ASSERT_FALSE(rec.ends["big"][0].ok);
    EXPECT_EQ(rec.ends["big"][0].err, 12184u);
    // Sending stopped well below 32 MiB, so the client gave up near the 1 MiB limit, with slack
    // for socket buffers.
    EXPECT_LT(endless.rawBytesSent(), 32u << 20);

    // A ping answered with an endless body fails that ping at 64 KiB; the
    // selection goes on with the others at once.
    vlweb::LocalWebService good([](const vlweb::Request&) { return pingOk(); });
    ASSERT_TRUE(good.start());
    vltest::CapturingLogger log;
    SelectionWatch watch(mgr());
    // Bytes sent before the ping, so the check below counts only what the ping read.
    const std::size_t sentBefore = endless.rawBytesSent();
    VLHttpSvrSelect::setDefaultDomain(hostPort(endless)); // the main host: the selection waits for its answer
    auto start = Clock::now();
    mgr().selectHttpServers(hostPort(endless) + ";" + good.hostPort(), false, true);
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(watch.results, std::vector<int>{1});
    EXPECT_EQ(mgr().getSelectedHttpSvr(false), good.hostPort());
    // The failed ping is logged with its error number and address.
    EXPECT_TRUE(log.contains("http ping failed(12184), addr:" + hostPort(endless)));
    // Under 1800 ms: the main host's failed ping ended the wait instead of the roughly 2 s wait
    // for a main host.
    EXPECT_LT(msSince(start), 1800) << "ended by the failed ping, not by the wait for the main host";
    // The ping read little beyond its 64 KiB limit before its connection closed.
    EXPECT_LT(endless.rawBytesSent() - sentBefore, 16u << 20);
}

// A header block with no closing blank line, followed by a close, fails once with 12152 in under 5
// s.
TEST_F(HttpMgrTest, HeadersCutOffByACloseFailAtOnceWith12152)
{
    vltest::TestHttpServer cut;
    cut.setRawAnswer({"HTTP/1.1 200 OK\r\nX-One: 1\r\n"});
    Recorder rec;
    ASSERT_TRUE(mgr().httpUrlReq("cut", &rec, "http://" + hostPort(cut) + "/x", VLByteArray(), VLVariantMap()));
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("cut"); }, 20000));
    ASSERT_EQ(rec.ends["cut"].size(), 1u);
    EXPECT_FALSE(rec.ends["cut"][0].ok);
    EXPECT_EQ(rec.ends["cut"][0].err, 12152u);
    EXPECT_LT(rec.ends["cut"][0].atMs, 5000);
}

// An HTTPS selection of a domain entry connects to its resolved address while checking the
// certificate against the name.
TEST_F(HttpMgrTest, HttpsSelectionOfADomainChecksTheHostNameAtTheResolvedAddress)
{
    if (!vltest::TlsTestServer::supported())
        GTEST_SKIP() << "no openssl command to serve HTTPS with";
    vltest::TlsTestServer tls;
    ASSERT_TRUE(tls.ok());
    tls.addFile("/servlet/httpping", "{\"RspCode\":0,\"Data\":{\"apiVersion\":9,\"curTime\":1700000000}}");
    tls.addFile("/api/info", "{\"secure\":true}");
    // A missing CA file is refused with 2; a real file gives 0, and the getter returns its path.
    EXPECT_EQ(mgr().setCACertificates(tls.caFile() + ".missing"), 2);
    ASSERT_EQ(mgr().setCACertificates(tls.caFile()), 0);
    EXPECT_EQ(mgr().getCACertificates(), tls.caFile());

    // The certificate names localhost, not 127.0.0.1: the ping and the
    // later requests connect to the resolved address and check the name.
    const std::string entry = "localhost:" + std::to_string(tls.port());
    vltest::CapturingLogger log; // the selection's story, shown if it fails
    Recorder rec;
    // With the second argument true, the selected server's URLs use https, as checked below.
    mgr().selectHttpServers(entry, true, true);
    // Issued at once; it waits for the selection that has just started.
    ASSERT_TRUE(mgr().httpSubUrlReq("sub", &rec, "/api/info", VLByteArray(), VLVariantMap()));
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("sub"); }, 15000));
    // On failure prints the error number and every captured log line of the selection.
    ASSERT_TRUE(rec.ends["sub"][0].ok) << rec.ends["sub"][0].err << "\n" << [&log] {
        std::string text;
        for (const auto& line : log.lines())
            text += line.text + "\n";
        return text;
    }();
    EXPECT_EQ(rec.ends["sub"][0].body, "{\"secure\":true}");
    EXPECT_EQ(mgr().getSvrAPIVer(), 9);
    // The selected server is the resolved address, while the URL keeps the name for the
    // certificate check and the connect address is given separately.
    EXPECT_EQ(mgr().getSelectedHttpSvr(false), "127.0.0.1:" + std::to_string(tls.port())); // the address that answered
    EXPECT_EQ(mgr().svrSelector().makeUrlForSelectedSvr("/a"), "https://" + entry + "/a");
    EXPECT_EQ(mgr().svrSelector().connectAddressForSelectedSvr(), "127.0.0.1");

    // Plain http keeps addressing the resolved address itself.
    vlweb::LocalWebService plain([](const vlweb::Request&) { return pingOk(); });
    ASSERT_TRUE(plain.start());
    SelectionWatch watch(mgr());
    mgr().selectHttpServers("localhost:" + std::to_string(plain.port()), false, true);
    ASSERT_TRUE(watch.wait());
    EXPECT_EQ(mgr().svrSelector().makeUrlForSelectedSvr("/a"), "http://" + plain.hostPort() + "/a");
    // With plain http the URL itself carries the resolved address, so no separate connect address
    // is given.
    EXPECT_EQ(mgr().svrSelector().connectAddressForSelectedSvr(), "");
}

// vltool fails with 1 against an untrusted certificate, succeeds with --cacert before or after the
// subcommand, fails with 1 on a missing CA file and with 2 when the option lacks its value.
TEST(VltoolCacert, TrustsTheGivenCA)
{
    // Built from build-time macros; the test skips when the tool was not built.
    const std::string vltool = std::string(VLT_BINARY_DIR) + "/tools/vltool" + VLT_EXE_SUFFIX;
    if (!std::filesystem::exists(vltool))
        GTEST_SKIP() << "vltool is not built";
    if (!vltest::TlsTestServer::supported())
        GTEST_SKIP() << "no openssl command to serve HTTPS with";
    vltest::TlsTestServer tls;
    ASSERT_TRUE(tls.ok());
    tls.addFile("/hello.json", "{\"hello\":1}");
    EXPECT_EQ(vltest::runProcess(vltool, {"get", tls.url("/hello.json")}), 1);
    EXPECT_EQ(vltest::runProcess(vltool, {"get", tls.url("/hello.json"), "--cacert", tls.caFile()}), 0);
    EXPECT_EQ(vltest::runProcess(vltool, {"--cacert", tls.caFile(), "get", tls.url("/hello.json")}), 0);
    EXPECT_EQ(vltest::runProcess(vltool, {"get", tls.url("/hello.json"), "--cacert", tls.caFile() + ".missing"}), 1);
    EXPECT_EQ(vltest::runProcess(vltool, {"get", tls.url("/hello.json"), "--cacert"}), 2);
}

// From another thread, calls that touch requests are refused or have no effect, while settings
// apply and the selection is carried over to the manager's thread.
TEST_F(HttpMgrTest, CallsFromAnotherThreadAreRefusedOrCarried)
{
    vlweb::LocalWebService server([](const vlweb::Request& r) {
        if (r.target == "/servlet/httpping")
            return pingOk();
        vlweb::Response rsp;
        rsp.body = "{}";
        // The delay keeps "a" pending while the other thread makes its calls.
        rsp.delayMs = 100; // still running while the other thread calls
        return rsp;
    });
    ASSERT_TRUE(server.start());
    const std::string url = "http://" + server.hostPort() + "/a";
    vltest::CapturingLogger log;
    Recorder rec;
    ASSERT_TRUE(mgr().httpUrlReq("a", &rec, url, VLByteArray(), VLVariantMap()));
    VLNetworkProxy proxy;
    proxy.host = "127.0.0.1";
    proxy.port = 3128;
    // Joined before the loop is pumped, so every call here happens while "a" is pending.
    std::thread([&] {
        // What would touch the requests refuses; "a" is left alone.
        EXPECT_FALSE(mgr().httpUrlReq("x", &rec, url, VLByteArray(), VLVariantMap()));
        EXPECT_FALSE(mgr().httpSubUrlReq("y", &rec, "/b", VLByteArray(), VLVariantMap()));
        EXPECT_FALSE(mgr().httpUrlReq(
            "z", [](const VLHttpResult&) {}, url));
        EXPECT_FALSE(mgr().setHttpReqTimeout("a", 1));
        mgr().cancelHttpReq("a");
        mgr().cancelHttpReq(&rec);
        mgr().clear();
        // Reads from this thread give empty or default values here.
        EXPECT_EQ(mgr().getHttpServers(), "");
        EXPECT_TRUE(mgr().getProxy() == VLNetworkProxy());
        // Settings apply from any thread; the selection is carried.
        mgr().setHttpTimeout(7000);
        mgr().setProxy(proxy);
        // Carried over: the ping runs once the main loop is pumped.
        mgr().selectHttpServers(server.hostPort(), false, false);
        // The time-out set from this thread reads back at once.
        EXPECT_EQ(mgr().httpTimeout(), 7000);
    }).join();
    EXPECT_TRUE(mgr().getProxy() == proxy);
    mgr().setProxy(VLNetworkProxy()); // before the carried selection pings
    ASSERT_TRUE(pumpUntil([&] { return rec.ended("a") && !mgr().getSelectedHttpSvr(false).empty(); }, 10000));
    // Pumps a further 50 ms so any ending for x, y or z would show up.
    msgtest::pumpFor(50);
    // Only "a" ended, once and ok, so the cancels and clear from the other thread never reached
    // it.
    EXPECT_EQ(rec.ends.size(), 1u);
    EXPECT_EQ(rec.ends["a"].size(), 1u);
    EXPECT_TRUE(rec.ends["a"][0].ok);
    EXPECT_EQ(mgr().getHttpServers(), server.hostPort());
    // Refused calls log the qualified method name, and every thread mismatch line comes from
    // module VLObj at level 3.
    EXPECT_TRUE(log.contains("VELLORA::VLHttpMgr::httpUrlReq!"));
    EXPECT_TRUE(log.contains("VELLORA::VLHttpMgr::clear!"));
    for (const auto& line : log.lines()) {
        if (line.text.find("thread mismatch") != std::string::npos) {
            EXPECT_EQ(line.level, 3);
            EXPECT_EQ(line.module, "VLObj");
        }
    }
    // The published selection answers any thread.
    std::thread([&] {
        // After the join the selection, API version and scheme read back correctly from a thread
        // without a loop.
        EXPECT_EQ(mgr().getSelectedHttpSvr(false), server.hostPort());
        EXPECT_EQ(mgr().getSvrAPIVer(), 7);
        EXPECT_FALSE(mgr().isHttps());
    }).join();
}

namespace {

// What a worker's requests saw, filled on the worker.
struct WorkerResults {
    // Filled on worker threads and read on the main thread, so every access goes through the
    // mutex.
    std::mutex mutex;
    std::vector<VLHttpResult> results;
    std::vector<int> threads;
    void add(const VLHttpResult& r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(r);
        // Records the thread each callback ran on, so tests can check where answers were
        // delivered.
        threads.push_back(GetNactiveCurrentThreadID());
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }
};

// A worker's thread object that polls a status URL on its timer through its
// thread's manager, one request at a time, until it has `polls` answers.
class StatusPoller : public VLMsgObj {
public:
    // m_mgr is whatever getThreadHttpMgr returns where the constructor runs; the timer calls poll
    // every 20 ms.
    StatusPoller(WorkerResults* out, int polls)
        : VLMsgObj("poller")
        , m_out(out)
        , m_polls(polls)
    {
        m_mgr = getThreadHttpMgr();
        m_timer.start(20, this, [this] { poll(); });
    }
    VLHttpMgr* manager() const { return m_mgr; }

private:
    // Skips ticks while a request is outstanding or after m_polls were sent, so at most one is in
    // flight and ids run poll1, poll2 and so on.
    void poll()
    {
        if (m_busy || m_sent == m_polls)
            return;
        m_busy = true;
        m_mgr->httpSubUrlReq(
            "poll" + std::to_string(++m_sent),
            [this](const VLHttpResult& r) {
                m_out->add(r);
                // Clearing the flag lets the next timer tick send the next poll.
                m_busy = false;
            },
            "/api/status");
    }

    WorkerResults* m_out;
    int m_polls;
    VLHttpMgr* m_mgr = nullptr;
    VLTimer m_timer;
    bool m_busy = false;
    int m_sent = 0;
};

} // namespace

// Each thread with a loop gets its own manager, but the server selection is shared: one ping
// serves every thread's sub-URL requests.
TEST_F(HttpMgrTest, WorkerThreadsRequestThroughTheSharedSelection)
{
    std::atomic<int> pings { 0 };
    // Counted atomically because the handler can run on server threads; the count proves the
    // selection ran once.
    vlweb::LocalWebService server([&](const vlweb::Request& r) {
        if (r.target == "/servlet/httpping") {
            ++pings;
            return pingOk();
        }
        vlweb::Response rsp;
        rsp.body = "{\"Data\":{\"path\":\"" + r.target + "\"}}";
        return rsp;
    });
    ASSERT_TRUE(server.start());

    // The default manager on its own thread; none on a thread without a loop.
    EXPECT_EQ(getThreadHttpMgr(), &mgr());
    std::thread([] { EXPECT_EQ(getThreadHttpMgr(), nullptr); }).join();

    WorkerResults out;
    // A thread with its own loop; run executes the lambda on that thread.
    msgtest::Worker w("http-worker");
    const int workerTid = w.thread->getThreadID();
    VLHttpMgr* wm = nullptr;
    w.run([&] {
        wm = getThreadHttpMgr();
        EXPECT_EQ(getThreadHttpMgr(), wm);
    });
    ASSERT_NE(wm, nullptr);
    // The worker gets a manager of its own, distinct from the default one.
    EXPECT_NE(wm, &mgr());

    // Nothing to select from: the worker's sub-URL request starts the shared
    // selection on the main thread and fails as the main thread's would.
    w.run([&] {
        // No server list was given in this test, so the shared selection it starts finds nothing.
        EXPECT_TRUE(wm->httpSubUrlReq(
            "none", [&](const VLHttpResult& r) { out.add(r); }, "/api/status"));
    });
    // The main thread must pump, since the shared selection runs there.
    ASSERT_TRUE(pumpUntil([&] { return out.count() == 1; }, 15000));
    EXPECT_EQ(out.results[0].error, 12002u);
    // The failure matches the main thread's: 12002 with this exact text.
    EXPECT_EQ(out.results[0].errorText, "no server could be selected");

    // A selection running on the main thread: the worker's request waits for
    // it, then goes to the server it picked; a full URL goes out at once.
    mgr().selectHttpServers(server.hostPort(), false, false);
    w.run([&] {
        EXPECT_TRUE(wm->httpSubUrlReq(
            "sub", [&](const VLHttpResult& r) { out.add(r); }, "/api/sub"));
        EXPECT_TRUE(wm->httpUrlReq(
            "full", [&](const VLHttpResult& r) { out.add(r); }, "http://" + server.hostPort() + "/api/full"));
    });
    ASSERT_TRUE(pumpUntil([&] { return out.count() == 3; }, 15000));
    // A single ping: the worker's sub-URL request reused the main thread's selection.
    EXPECT_EQ(pings.load(), 1);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(out.results[i].ok) << out.results[i].errorText;
    }
    // The worker's manager reports the shared selection.
    EXPECT_EQ(wm->getSelectedHttpSvr(false), server.hostPort());

    // One session: the default manager's proxy is the worker's.
    VLNetworkProxy proxy;
    proxy.host = "127.0.0.1";
    proxy.port = 3128;
    mgr().setProxy(proxy);
    // The proxy set on the default manager reads back through the worker's manager.
    w.run([&] { EXPECT_TRUE(wm->getProxy() == proxy); });
    mgr().setProxy(VLNetworkProxy());

    // A worker that polls on its timer, answered on its own thread while this
    // thread does not run its loop at all: the selection is shared, not redone.
    WorkerResults polled;
    // Runs a StatusPoller asking for 3 answers on its own thread.
    VLThread* poller = VLThread::createThread<StatusPoller>("status-poller", &polled, 3);
    ASSERT_NE(poller, nullptr);
    // waitUntil does not pump the main loop, so the poller's answers must arrive on its own
    // thread.
    EXPECT_TRUE(vltest::waitUntil([&] { return polled.count() == 3; }, 15000));
    const int pollerTid = poller->getThreadID();
    // Stops the poller thread and waits up to 10 s for it before deleting it.
    poller->stop(0, false);
    EXPECT_TRUE(poller->wait(10000));
    delete poller;
    ASSERT_EQ(polled.count(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(polled.results[i].ok) << polled.results[i].errorText;
        // Each poll answer ran on the poller's thread.
        EXPECT_EQ(polled.threads[i], pollerTid);
        EXPECT_NE(polled.results[i].body.size(), 0);
    }
    // Still one ping: the poller used the existing selection instead of selecting again.
    EXPECT_EQ(pings.load(), 1);
    // Every result of the first worker arrived on the worker's thread.
    for (int tid : out.threads)
        EXPECT_EQ(tid, workerTid);
}
