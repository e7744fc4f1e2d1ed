// VLHttp and VLHttpSession against real servers on 127.0.0.1: the test
// server of tests/support for plain HTTP, openssl s_server for HTTPS.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../msg/MsgTestUtil.h"
#include "net/VLHttp_p.h"
#include "VLTestHttpServer.h"
#include "VLTestSupport.h"
#include "VLTestTlsServer.h"

using namespace msgtest;
using vltest::TestHttpServer;

namespace {

struct Event {
    int id;
    std::int64_t param1;
    VLByteArray data;
};

// Where a request's network work runs: in the loop of its owner thread (here
// the test's thread, which runs the library's loop), or on the session's
// transport thread, for an owner whose messages a host's own queue carries.
enum class Road { OwnerLoop, TransportThread };

const Road kRoads[] = {Road::OwnerLoop, Road::TransportThread};

const char* roadName(Road r)
{
    return r == Road::OwnerLoop ? "owner's loop" : "transport thread";
}

VLThreadMsgQueue* g_hostQueue = nullptr; // drained by pumpRoad while set

// Puts this thread's objects on a host's queue for the transport thread road.
struct RoadScope {
    explicit RoadScope(Road r)
    {
        if (r == Road::TransportThread) {
            SetVLCustomMainThreadQueue(&queue);
            g_hostQueue = &queue;
        }
    }
    ~RoadScope()
    {
        if (g_hostQueue == &queue) {
            queue.processMsgs();
            SetVLCustomMainThreadQueue(nullptr);
            g_hostQueue = nullptr;
        }
    }
    VLThreadMsgQueue queue;
};

// pumpUntil that also drains the host's queue of the transport thread road.
bool pumpRoad(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    return pumpUntil(
        [&] {
            if (g_hostQueue)
                g_hostQueue->processMsgs();
            return cond();
        },
        timeoutMs);
}

#ifdef __linux__
// Threads of this process with that name (Linux: libcurl's transport thread
// is the one a request may cross; WinHTTP has threads of its own anyway).
int threadsNamed(const std::string& name)
{
    int n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++n;
    }
    return n;
}
#endif

// Owns a VLHttp and records what it emits; an optional script reacts to each
// message on the owner thread.
class Client : public VLMsgObj {
public:
    explicit Client(VLHttpSession& session) : http(session, "test-http")
    {
        for (int id = VLHttp::REQUEST_ERROR; id <= VLHttp::REQUEST_SUCCESS; ++id)
            connect(&http, id, new VLMsgHander<Client>(&Client::onMsg));
    }

    void onMsg(const VLMsgPtr& msg, const VLMsgObj*)
    {
        const VLVariantMap& m = msg->varMap;
        events.push_back({msg->msgID, msg->param1, m["_var"].toByteArray()});
        if (script)
            script(events.back());
    }

    bool ended() const
    {
        return !events.empty() &&
               (events.back().id == VLHttp::REQUEST_ERROR || events.back().id == VLHttp::REQUEST_SUCCESS);
    }
    // Waits for the end of the request; the last message.
    Event wait(int timeoutMs = 60000)
    {
        EXPECT_TRUE(pumpRoad([&] { return ended(); }, timeoutMs));
        return events.empty() ? Event{0, 0, VLByteArray()} : events.back();
    }
    int count(int id) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.id == id;
        return n;
    }
    Event get(const std::string& url)
    {
        events.clear();
        http.StartReq1("GET", url, VLByteArray(), {});
        return wait();
    }

    VLHttp http;
    std::vector<Event> events;
    std::function<void(const Event&)> script;
};

std::string str(const VLByteArray& a)
{
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

class HttpTest : public StartedLibrary {
protected:
    VLHttpSession session;
};

} // namespace

TEST_F(HttpTest, AutomaticGetAndPostOverOneKeptConnection)
{
    TestHttpServer server;
    Client c(session);
    for (int size : {0, 1024, 5 * 1024 * 1024}) {
        SCOPED_TRACE(size);
        Event e = c.get(server.url("/size/" + std::to_string(size)));
        ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
        EXPECT_EQ(e.data.size(), size);
        EXPECT_TRUE(str(e.data) == TestHttpServer::pattern(static_cast<std::size_t>(size)));
        EXPECT_EQ(c.http.GetHttpStatusCode(), 200);
        EXPECT_NE(c.http.GetHttpHeaders().find("X-Test: yes\r\n"), std::string::npos);
        EXPECT_EQ(c.http.GetHttpHeaders().substr(0, 17), "HTTP/1.1 200 OK\r\n");
        EXPECT_TRUE(c.http.IsRequesting()); // until FinishReq
        c.http.FinishReq();
        EXPECT_FALSE(c.http.IsRequesting());
        EXPECT_TRUE(c.http.IsConnectionValide());
        EXPECT_EQ(c.http.GetHttpStatusCode(), -1);

        const std::string body = TestHttpServer::pattern(static_cast<std::size_t>(size));
        c.events.clear();
        c.http.StartReq1("POST", server.url("/echo"), VLByteArray(body), {"Content-Type: application/json"});
        e = c.wait();
        ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
        EXPECT_TRUE(str(e.data) == body);
        // Automatic mode reports nothing but the end.
        EXPECT_EQ(c.events.size(), 1u);
        c.http.FinishReq();
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 6u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.connection, 1) << "every request on the first connection";
        EXPECT_EQ(r.headers.at("accept"), "*/*");
        EXPECT_EQ(r.headers.at("connection"), "Keep-Alive");
        EXPECT_EQ(r.headers.at("user-agent"), "VelloraVideoSDK V4 (Windows)");
        EXPECT_EQ(r.headers.count("expect"), 0u);
    }
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].headers.at("content-length"), "0");
    EXPECT_EQ(reqs[5].headers.at("content-type"), "application/json");
    EXPECT_EQ(reqs[5].body.size(), 5u * 1024 * 1024);
    EXPECT_EQ(server.acceptedConnections(), 1);
}

TEST_F(HttpTest, ConnectionIsKeptPerHostAndPort)
{
    TestHttpServer a, b;
    Client c(session);
    ASSERT_EQ(c.get(a.url("/1")).id, VLHttp::REQUEST_SUCCESS);
    c.http.FinishReq();
    ASSERT_EQ(c.get(a.url("/2")).id, VLHttp::REQUEST_SUCCESS);
    c.http.FinishReq();
    EXPECT_EQ(a.acceptedConnections(), 1);

    ASSERT_EQ(c.get(b.url("/3")).id, VLHttp::REQUEST_SUCCESS);
    c.http.FinishReq();
    EXPECT_EQ(b.acceptedConnections(), 1);
    EXPECT_TRUE(c.http.IsConnectionValide());

    c.http.AbortReq();
    EXPECT_FALSE(c.http.IsConnectionValide());
    EXPECT_FALSE(c.http.IsRequesting());

    // A URL without a scheme is plain HTTP.
    Event e = c.get("127.0.0.1:" + std::to_string(a.port()) + "/noscheme?x=1");
    ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS);
    EXPECT_EQ(a.requests().back().target, "/noscheme?x=1");
    c.http.FinishReq();
}

TEST_F(HttpTest, IdleSocketsCloseAfterTheIdleLimit)
{
    // By default sockets stay pooled as long as a manager pools its requests.
    EXPECT_EQ(VELLORA::HttpTransport::idleLimitMs(), 10000);
    struct Restore {
        ~Restore() { VELLORA::HttpTransport::setIdleLimitMs(VELLORA::kHttpIdleLimitMs); }
    } restore;
    VELLORA::HttpTransport::setIdleLimitMs(2000);
    for (Road road : kRoads) {
        SCOPED_TRACE(roadName(road));
        RoadScope scope(road);
        TestHttpServer server;
        Client c(session);
        ASSERT_EQ(c.get(server.url("/1")).id, VLHttp::REQUEST_SUCCESS);
        c.http.FinishReq();
        ASSERT_EQ(c.get(server.url("/2")).id, VLHttp::REQUEST_SUCCESS);
        c.http.FinishReq();
        EXPECT_EQ(server.acceptedConnections(), 1) << "reused within the limit";
        EXPECT_EQ(server.openConnections(), 1);
        // Closed by the idle transport itself, without another request (the
        // owner's loop runs meanwhile, as a loop does).
        const auto idleSince = std::chrono::steady_clock::now();
        EXPECT_TRUE(pumpRoad([&] { return server.openConnections() == 0; }, 20000));
        EXPECT_GE(std::chrono::steady_clock::now() - idleSince, std::chrono::milliseconds(1500));
        ASSERT_EQ(c.get(server.url("/3")).id, VLHttp::REQUEST_SUCCESS);
        c.http.FinishReq();
        EXPECT_EQ(server.acceptedConnections(), 2);
        EXPECT_EQ(server.requests().back().connection, 2);
#ifdef __linux__
        // The owner's loop needs no transport thread; the host's queue does.
        EXPECT_EQ(threadsNamed("VLHttpTransport"), road == Road::OwnerLoop ? 0 : 1);
#endif
    }
}

TEST_F(HttpTest, AbortMidResponseDropsTheConnection)
{
    TestHttpServer server(TestHttpServer::Slow);
    server.setSlowDelayMs(300);
    Client c(session);
    c.http.StartReq1("GET", server.url("/size/4000"), VLByteArray(), {});
    ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 1; }));
    c.http.AbortReq();
    EXPECT_FALSE(c.http.IsRequesting());
    server.setMode(TestHttpServer::Normal);
    pumpFor(100);
    EXPECT_TRUE(c.events.empty()) << "no message after an abort";
    Event e = c.get(server.url("/size/10"));
    ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS);
    EXPECT_EQ(server.acceptedConnections(), 2);
}

TEST_F(HttpTest, StepwiseUploadAndDownload)
{
    for (Road road : kRoads) {
        SCOPED_TRACE(roadName(road));
        RoadScope scope(road);
        TestHttpServer server;
        Client c(session);
        const std::string body = TestHttpServer::pattern(300 * 1024);
        const int chunk = 100 * 1024;
        int sent = 0;
        std::string got;
        c.script = [&](const Event& e) {
            switch (e.id) {
            case VLHttp::SEND_READY:
            case VLHttp::WRITE_DONE:
                if (e.id == VLHttp::WRITE_DONE) {
                    EXPECT_EQ(e.param1, chunk);
                }
                if (sent < static_cast<int>(body.size())) {
                    c.http.SendContent(VLByteArray(body.data() + sent, chunk));
                    sent += chunk;
                } else {
                    c.http.SendContentFinished();
                }
                break;
            case VLHttp::HEADERS_READY:
                EXPECT_EQ(e.param1, static_cast<std::int64_t>(body.size()));
                EXPECT_EQ(c.http.GetHttpStatusCode(), 200);
                c.http.QueryAvailableReadSize();
                c.http.ReadData(40000);
                c.http.ReadData(40000); // ignored while the first read waits
                break;
            case VLHttp::DATA_READ:
                EXPECT_LE(e.data.size(), 40000);
                got += str(e.data);
                c.http.ReadData(40000);
                break;
            default:
                break;
            }
        };
        c.http.StartReq2("PUT", server.url("/echo"), static_cast<std::int64_t>(body.size()), { "X-Step: 1" });
        Event e = c.wait();
        ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
        EXPECT_EQ(e.data.size(), 0);
        EXPECT_TRUE(got == body);
        EXPECT_EQ(c.count(VLHttp::SEND_READY), 1);
        EXPECT_EQ(c.count(VLHttp::WRITE_DONE), 3);
        EXPECT_EQ(c.count(VLHttp::HEADERS_READY), 1);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].method, "PUT");
        EXPECT_EQ(server.requests()[0].headers.at("x-step"), "1");
        EXPECT_TRUE(server.requests()[0].body == body);
    }
}

TEST_F(HttpTest, StepwiseDownloadWaitsForTheReader)
{
    // 3 MiB sit at the server while nobody reads: the transport holds back,
    // and every byte still arrives once reading starts.
    for (Road road : kRoads) {
        SCOPED_TRACE(roadName(road));
        RoadScope scope(road);
        TestHttpServer server;
        Client c(session);
        std::string got;
        bool headers = false;
        c.script = [&](const Event& e) {
            if (e.id == VLHttp::SEND_READY)
                c.http.SendContentFinished();
            if (e.id == VLHttp::HEADERS_READY)
                headers = true;
            if (e.id == VLHttp::DATA_READ) {
                got += str(e.data);
                c.http.ReadData(1 << 30); // capped at 1 MiB
            }
        };
        c.http.StartReq2("GET", server.url("/size/3145728"), 0, {});
        ASSERT_TRUE(pumpRoad([&] { return headers; }));
        pumpRoad([] { return false; }, 300);
        c.http.ReadData(1 << 30);
        Event e = c.wait();
        ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
        EXPECT_TRUE(got == TestHttpServer::pattern(3145728));
        for (const Event& ev : c.events) {
            if (ev.id == VLHttp::DATA_READ) {
                EXPECT_LE(ev.data.size(), 1048576);
            }
        }
    }
}

TEST_F(HttpTest, GuardsAndFixedCodes)
{
    TestHttpServer server;
    vltest::CapturingLogger log;
    Client c(session);

    // Idle object.
    EXPECT_EQ(c.http.GetHttpStatusCode(), -1);
    EXPECT_EQ(c.http.GetHttpHeaders(), "");
    c.http.SendContent(VLByteArray("x"));
    c.http.FinishReq();
    c.http.ReadData(10);
    EXPECT_TRUE(log.contains("http ReadData failed, no http job"));
    pumpFor(20);
    EXPECT_TRUE(c.events.empty());
    c.http.SendContentFinished();
    c.http.QueryAvailableReadSize();
    ASSERT_TRUE(pumpUntil([&] { return c.events.size() >= 2; }, 10000));
    pumpFor(20); // and nothing more
    ASSERT_EQ(c.events.size(), 2u);
    EXPECT_EQ(c.events[0].param1, 6);
    EXPECT_EQ(c.events[1].param1, 6);

    struct Case {
        const char* what;
        std::function<void()> run;
        int code;
    } cases[] = {
        {"ftp scheme", [&] { c.http.StartReq1("GET", "ftp://127.0.0.1/file", VLByteArray(), {}); }, 87},
        {"not a URL", [&] { c.http.StartReq1("GET", "http://ho st/", VLByteArray(), {}); }, 87},
        {"scheme curl cannot speak",
         [&] { c.http.StartReq1("GET", "httpx://127.0.0.1:" + std::to_string(server.port()) + "/", VLByteArray(), {}); },
         12006},
        {"negative length", [&] { c.http.StartReq2("POST", server.url("/echo"), -1, {}); }, 87},
        {"read size 0",
         [&] {
             c.script = [&](const Event& e) {
                 if (e.id == VLHttp::SEND_READY)
                     c.http.SendContentFinished();
                 if (e.id == VLHttp::HEADERS_READY)
                     c.http.ReadData(0);
             };
             c.http.StartReq2("GET", server.url("/size/10"), 0, {});
         },
         87},
        {"chunk while the previous one is written",
         [&] {
             c.script = [&](const Event& e) {
                 if (e.id == VLHttp::SEND_READY) {
                     c.http.SendContent(VLByteArray(8 << 20, 'a'));
                     c.http.SendContent(VLByteArray(8, 'b'));
                 }
             };
             c.http.StartReq2("POST", server.url("/echo"), (8 << 20) + 8, {});
         },
         21},
        {"more body than announced",
         [&] {
             c.script = [&](const Event& e) {
                 if (e.id == VLHttp::SEND_READY)
                     c.http.SendContent(VLByteArray(11, 'a'));
             };
             c.http.StartReq2("POST", server.url("/echo"), 10, {});
         },
         87},
        {"finished before the whole body",
         [&] {
             c.script = [&](const Event& e) {
                 if (e.id == VLHttp::SEND_READY) {
                     c.http.SendContent(VLByteArray(5, 'a'));
                     c.http.SendContentFinished();
                 }
             };
             c.http.StartReq2("POST", server.url("/echo"), 10, {});
         },
         12019},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.events.clear();
        c.script = nullptr;
        k.run();
        Event e = c.wait();
        EXPECT_EQ(e.id, VLHttp::REQUEST_ERROR);
        EXPECT_EQ(e.param1, k.code);
        EXPECT_FALSE(c.http.IsRequesting());
        EXPECT_FALSE(c.http.IsConnectionValide());
    }
    c.script = nullptr;
    EXPECT_TRUE(log.contains("http last SendContent not finished!"));
    EXPECT_TRUE(log.contains("http to read size failed! (0)"));

    // A second start while one runs only logs; the running one completes.
    c.events.clear();
    c.http.StartReq1("GET", server.url("/size/100"), VLByteArray(), {});
    c.http.StartReq1("GET", server.url("/other"), VLByteArray(), {});
    EXPECT_TRUE(log.contains("new http cmd failed, already working! (url:" + server.url("/other") + ")"));
    Event e = c.wait();
    ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS);
    EXPECT_EQ(e.data.size(), 100);
}

TEST_F(HttpTest, TransportFailuresArriveAsWinHttpCodes)
{
    ASSERT_EQ(session.SetTimeouts(0, 5000, 5000, 700), 0);
    EXPECT_EQ(session.SetTimeouts(0, -2, 0, 0), 87);
    const int closedPort = vltest::freeLoopbackPort();
    struct Case {
        const char* what;
        TestHttpServer::Mode mode;
        std::string url; // empty: the server's
        int code;
    } cases[] = {
        {"never answers", TestHttpServer::NeverAnswer, "", 12002},
        {"refuses", TestHttpServer::Normal, "http://127.0.0.1:" + std::to_string(closedPort) + "/", 12029},
        {"resets mid-body", TestHttpServer::ResetMidBody, "", 12030},
        {"sends garbage", TestHttpServer::Garbage, "", 12152},
        {"closes at once", TestHttpServer::CloseAtOnce, "", 12030},
        {"name not resolved", TestHttpServer::Normal, "http://nothing-here.invalid/", 12007},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestHttpServer server(k.mode);
        Client c(session);
        const auto start = std::chrono::steady_clock::now();
        c.events.clear();
        c.http.StartReq1("GET", k.url.empty() ? server.url("/size/10") : k.url, VLByteArray(), {});
        Event e = c.wait();
        EXPECT_EQ(e.id, VLHttp::REQUEST_ERROR);
        EXPECT_EQ(e.param1, k.code);
        EXPECT_EQ(c.events.size(), 1u);
        EXPECT_FALSE(c.http.IsConnectionValide());
        if (k.code == 12002) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
        }
    }
}

TEST_F(HttpTest, PeerClosingDuringUploadRaisesNoSignal)
{
#ifndef _WIN32
    // The default SIGPIPE action would end this process (Windows has none).
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, &old);
#endif
    TestHttpServer server(TestHttpServer::CloseAtOnce);
    Client c(session);
    c.http.StartReq1("POST", server.url("/echo"), VLByteArray(16 << 20, 'z'), {});
    Event e = c.wait();
    EXPECT_EQ(e.id, VLHttp::REQUEST_ERROR);
    EXPECT_EQ(e.param1, 12030);
#ifndef _WIN32
    sigaction(SIGPIPE, &old, nullptr);
#endif
}

TEST_F(HttpTest, SessionSettingsReachTheWire)
{
    TestHttpServer proxy;
    vltest::CapturingLogger log;
    VLHttpSession copy(session); // copies share one session
    copy.SetUserAgent("HostApp/2.1");
    EXPECT_EQ(session.GetUserAgent(), "HostApp/2.1");
    VLNetworkProxy p;
    p.host = "127.0.0.1";
    p.port = static_cast<std::uint16_t>(proxy.port());
    p.name = "alice";
    p.password = "s3cret-pw";
    ASSERT_EQ(session.SetProxy(p), 0);

    {
        Client c(copy);
        session = VLHttpSession(); // the copy keeps the first session alive
        Event e = c.get("http://origin.invalid/through/proxy?q=1");
        ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
        auto reqs = proxy.requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].target, "http://origin.invalid/through/proxy?q=1");
        EXPECT_EQ(reqs[0].headers.at("user-agent"), "HostApp/2.1");
        EXPECT_EQ(reqs[0].headers.at("proxy-authorization"), "Basic YWxpY2U6czNjcmV0LXB3");
        c.http.FinishReq();

        // An empty host switches the proxy off.
        copy.SetProxy(VLNetworkProxy());
        e = c.get("http://origin.invalid/direct");
        EXPECT_EQ(e.id, VLHttp::REQUEST_ERROR);
        EXPECT_EQ(e.param1, 12007);
    }
    for (const auto& l : log.lines())
        EXPECT_EQ(l.text.find("s3cret"), std::string::npos) << l.text;
}

TEST_F(HttpTest, CallerHeadersReplaceDefaultsAndCannotInjectLines)
{
    TestHttpServer server;
    Client c(session);
    c.events.clear();
    c.http.StartReq1("POST", server.url("/echo"), VLByteArray("{}"),
                     {"Accept: application/json", "X-One: 1\r\n", "no colon here", "X-Empty:"});
    ASSERT_EQ(c.wait().id, VLHttp::REQUEST_SUCCESS);
    c.http.FinishReq();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& h = reqs[0].headers;
    EXPECT_EQ(h.at("accept"), "application/json");
    EXPECT_EQ(h.at("x-one"), "1"); // a line end at the end is dropped
    EXPECT_EQ(h.at("x-empty"), "");
    EXPECT_EQ(h.count("content-type"), 0u); // no form content type made up for the body
    EXPECT_EQ(reqs[0].body, "{}");

    // A line break inside an entry would put a header of the caller's data
    // on the wire: the request is refused before anything is sent.
    for (const char* injected : {"X-One: 1\r\nX-Two: 2", "X-One: 1\nX-Two: 2", "X-One: 1\rX-Two: 2",
                                 "X-One\r\n: 1", "X-One: 1\r\n\r\nGET /smuggled HTTP/1.1"}) {
        SCOPED_TRACE(injected);
        c.events.clear();
        c.http.StartReq1("GET", server.url("/x"), VLByteArray(), {"Accept: */*", injected});
        Event e = c.wait();
        EXPECT_EQ(e.id, VLHttp::REQUEST_ERROR);
        EXPECT_EQ(e.param1, 87);
        EXPECT_FALSE(c.http.IsRequesting());
    }
    pumpFor(50);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The test's HTTPS server, or the reason this platform has none.
#define VLT_TLS_SERVER(tls)                                                                                            \
    if (!vltest::TlsTestServer::supported())                                                                           \
        GTEST_SKIP() << "no openssl command to serve HTTPS with";                                                     \
    vltest::TlsTestServer tls;                                                                                         \
    ASSERT_TRUE(tls.ok());                                                                                             \
    tls.addFile("/hello.txt", "hello over tls")

namespace {

// The code a request for path ends with (0: success with the served body).
int fetchCode(VLHttpSession& session, const std::string& url)
{
    Client c(session);
    Event e = c.get(url);
    if (e.id == VLHttp::REQUEST_SUCCESS) {
        EXPECT_EQ(str(e.data), "hello over tls");
        return 0;
    }
    return static_cast<int>(e.param1);
}

} // namespace

TEST_F(HttpTest, CertificateFailuresArriveAs12175)
{
    VLT_TLS_SERVER(tls);
    vltest::EnvVar certFile("SSL_CERT_FILE", nullptr);
    vltest::EnvVar certDir("SSL_CERT_DIR", nullptr);
    vltest::CapturingLogger log;
    EXPECT_EQ(session.GetCACertificates(), "");
    EXPECT_EQ(fetchCode(session, tls.url("/hello.txt")), 12175); // the system's store does not know the test CA
    EXPECT_FALSE(log.contains("certificate checks are off"));

    // CAs of the environment apply while it names them.
    certFile.set(tls.caFile().c_str());
    EXPECT_EQ(fetchCode(session, tls.url("/hello.txt")), 0);
    certFile.set(nullptr);
    EXPECT_EQ(fetchCode(session, tls.url("/hello.txt")), 12175);

    // The host name is still checked with trusted CAs: the certificate names
    // localhost only.
    ASSERT_EQ(session.SetCACertificates(tls.caFile()), 0);
    EXPECT_EQ(fetchCode(session, "https://127.0.0.1:" + std::to_string(tls.port()) + "/hello.txt"), 12175);
}

TEST_F(HttpTest, UnverifiedCertificatesPassOnlyWhenTheSessionAcceptsThem)
{
    VLT_TLS_SERVER(tls);
    vltest::CapturingLogger log;
    session.SetAcceptUnverifiedCertificates(true);
    // A proxy serves plain HTTP only: the secure request goes direct.
    VLNetworkProxy p;
    p.host = "127.0.0.1";
    p.port = static_cast<std::uint16_t>(vltest::freeLoopbackPort());
    session.SetProxy(p);
    EXPECT_EQ(fetchCode(session, tls.url("/hello.txt")), 0);
    bool warned = false;
    for (const auto& l : log.lines())
        warned |= l.level == 2 && l.module == "http" && l.text.find("certificate checks are off") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(HttpTest, DestroyingARunningRequestIsQuiet)
{
    TestHttpServer server(TestHttpServer::Slow);
    server.setSlowDelayMs(100);
    for (int i = 0; i < 5; ++i) {
        auto c = std::make_unique<Client>(session);
        c->http.StartReq1("POST", server.url("/echo"), VLByteArray(200000, 'q'), {});
        pumpFor(i * 30);
        c.reset();
    }
    pumpFor(200);
}

namespace {

long long msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

std::string chunk(const std::string& data)
{
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

} // namespace

TEST_F(HttpTest, AutomaticResponsesBeyondTheLimitFailWith12184)
{
    EXPECT_EQ(session.GetMaxResponseSize(), 64ll << 20);
    EXPECT_EQ(session.SetMaxResponseSize(0), 87);
    EXPECT_EQ(session.SetMaxResponseSize(1ll << 40), 0);
    EXPECT_EQ(session.GetMaxResponseSize(), 0x7FFFFFFFll - 64); // the largest byte array
    const int limit = 1 << 20;
    ASSERT_EQ(session.SetMaxResponseSize(limit), 0);

    const std::string piece = TestHttpServer::pattern(64 * 1024);
    struct Case {
        const char* what;
        TestHttpServer::RawAnswer answer;
        int code; // 0: success
    } cases[] = {
        {"endless body until the close", {"HTTP/1.1 200 OK\r\n\r\n", piece}, 12184},
        {"endless chunked body", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk(piece)}, 12184},
        {"announced beyond the limit, nothing sent",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\n\r\n", "", 0, true},
         12184},
        {"announced one byte beyond",
         {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n" + TestHttpServer::pattern(limit + 1)},
         12184},
        {"exactly the limit", {"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + TestHttpServer::pattern(limit)}, 0},
        {"the limit, ended by the close", {"HTTP/1.1 200 OK\r\n\r\n" + TestHttpServer::pattern(limit)}, 0},
        {"no body, any length announced", {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10737418240\r\n\r\n"}, 0},
    };
    vltest::CapturingLogger log;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestHttpServer server;
        server.setRawAnswer(k.answer);
        Client c(session);
        const auto start = std::chrono::steady_clock::now();
        Event e = c.get(server.url("/big"));
        EXPECT_EQ(c.events.size(), 1u);
        if (k.code == 0) {
            ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
            EXPECT_EQ(e.data.size(), c.http.GetHttpStatusCode() == 304 ? 0 : limit);
            continue;
        }
        EXPECT_EQ(e.id, VLHttp::REQUEST_ERROR);
        EXPECT_EQ(e.param1, k.code);
        EXPECT_FALSE(c.http.IsConnectionValide());
        EXPECT_LT(msSince(start), 15000);
        // Stopped at the limit, not at the end of what the server offered.
        EXPECT_LT(server.rawBytesSent(), 16u << 20);
    }
    EXPECT_TRUE(log.contains("http response larger than 1048576 bytes refused"));

    // Stepwise mode hands the body over as it comes: no limit.
    TestHttpServer server;
    Client c(session);
    std::size_t got = 0;
    c.script = [&](const Event& e) {
        if (e.id == VLHttp::SEND_READY)
            c.http.SendContentFinished();
        if (e.id == VLHttp::HEADERS_READY || e.id == VLHttp::DATA_READ) {
            got += static_cast<std::size_t>(e.data.size());
            c.http.ReadData(1 << 20);
        }
    };
    c.http.StartReq2("GET", server.url("/size/3145728"), 0, {});
    Event e = c.wait();
    ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
    EXPECT_EQ(got, 3145728u);
}

TEST_F(HttpTest, HeadersCutOffByACloseFailAtOnce)
{
    // Default time-outs: the request must not wait for them.
    for (const char* head : {"HTTP/1.1 200 OK\r\nX-One: 1\r\n", "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\nContent-Le"}) {
        SCOPED_TRACE(head);
        TestHttpServer server;
        server.setRawAnswer({head});
        for (bool stepwise : {false, true}) {
            Client c(session);
            c.script = [&](const Event& ev) {
                // SEND_READY may be handled after the end already came.
                if (ev.id == VLHttp::SEND_READY && c.http.IsRequesting())
                    c.http.SendContentFinished();
            };
            const auto start = std::chrono::steady_clock::now();
            if (stepwise)
                c.http.StartReq2("GET", server.url("/cut"), 0, {});
            else
                c.http.StartReq1("GET", server.url("/cut"), VLByteArray(), {});
            ASSERT_TRUE(pumpUntil([&] { return c.ended(); }, 10000)) << "stepwise " << stepwise;
            EXPECT_LT(msSince(start), 5000);
            pumpFor(5); // a second end would show here
            EXPECT_EQ(c.events.back().id, VLHttp::REQUEST_ERROR);
            EXPECT_EQ(c.events.back().param1, 12152);
            EXPECT_EQ(c.count(VLHttp::REQUEST_ERROR) + c.count(VLHttp::REQUEST_SUCCESS), 1);
            EXPECT_EQ(c.count(VLHttp::HEADERS_READY), 0);
        }
    }
}

namespace {

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// What a request ends with when the connection ends before a whole answer
// head came: libcurl's result maps to 12030; WinHTTP says 12152 itself.
#ifdef _WIN32
constexpr int kNoAnswerHead = 12152;
#else
constexpr int kNoAnswerHead = 12030;
#endif

struct HostileCase {
    const char* what;
    TestHttpServer::RawAnswer answer;
    int code; // 0: success
};

// Runs every case on both roads with short time-outs, then (fuzz) random
// cuts and byte flips of valid answers: each request ends exactly once, with
// the body or with the case's code (one of the documented codes for the fuzz).
void runHostile(VLHttpSession& session, const std::vector<HostileCase>& cases, bool fuzz)
{
    ASSERT_EQ(session.SetTimeouts(0, 5000, 5000, 1500), 0);
    ASSERT_EQ(session.SetMaxResponseSize(256 * 1024), 0);
    for (Road road : kRoads) {
        SCOPED_TRACE(roadName(road));
        RoadScope scope(road);
        TestHttpServer server;
        Client c(session);
        auto run = [&](const std::string& what, const TestHttpServer::RawAnswer& answer) -> Event {
            server.setRawAnswer(answer);
            c.events.clear();
            const auto start = std::chrono::steady_clock::now();
            c.http.StartReq1("GET", server.url("/h"), VLByteArray(), {});
            EXPECT_TRUE(pumpRoad([&] { return c.ended(); }, 20000)) << what;
            pumpRoad([] { return false; }, 5); // a second end would show here
            EXPECT_LT(msSince(start), 20000) << what;
            EXPECT_EQ(c.count(VLHttp::REQUEST_ERROR) + c.count(VLHttp::REQUEST_SUCCESS), 1) << what;
            EXPECT_EQ(c.events.size(), 1u) << what;
            Event e = c.events.empty() ? Event { 0, 0, VLByteArray() } : c.events.back();
            c.http.AbortReq();
            return e;
        };
        for (const HostileCase& k : cases) {
            Event e = run(k.what, k.answer);
            const int code = e.id == VLHttp::REQUEST_SUCCESS ? 0 : static_cast<int>(e.param1);
            EXPECT_EQ(code, k.code) << k.what;
            if (k.code == 0) {
                EXPECT_EQ(str(e.data), "hello") << k.what;
            }
        }
        if (!fuzz)
            continue;
        const std::set<int> defined = { 0, 12002, 12030, 12152, 12184 };
        std::mt19937 rng(2214);
        const std::string valid[] = { kOk, kChunked + chunk("hel") + chunk("lo") + "0\r\n\r\n",
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello" };
        for (int i = 0; i < 150; ++i) {
            std::string bytes = valid[rng() % 3];
            if (rng() % 2)
                bytes.resize(rng() % bytes.size());
            for (unsigned flips = rng() % 3; flips > 0 && !bytes.empty(); --flips)
                bytes[rng() % bytes.size()] = static_cast<char>(rng());
            Event e = run("random answer " + std::to_string(i), { bytes });
            const int code = e.id == VLHttp::REQUEST_SUCCESS ? 0 : static_cast<int>(e.param1);
            EXPECT_TRUE(defined.count(code)) << "code " << code << " for " << testing::PrintToString(bytes);
        }
    }
}

} // namespace

TEST_F(HttpTest, HostileResponsesEndEveryRequestExactlyOnce)
{
    runHostile(session,
        {
            { "valid", { kOk }, 0 },
            { "valid chunked", { kChunked + chunk("hel") + chunk("lo") + "0\r\n\r\n" }, 0 },
            { "cut in the status line", { "HTTP/1.1 20" }, kNoAnswerHead },
            { "interim answer, then the close", { "HTTP/1.1 100 Continue\r\n\r\n" }, kNoAnswerHead },
            { "nothing at all", { "" }, kNoAnswerHead },
            { "status line without a code", { "HTTP/1.1\r\n\r\n" }, 12152 },
            { "status code of letters", { "HTTP/1.1 abc OK\r\n\r\n" }, 12152 },
            { "binary instead of a status line", { std::string("\0\x01\x02\xff\r\n\r\n", 8) }, 12152 },
            { "body shorter than announced", { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort" }, 12030 },
            { "body short, connection kept", { "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", "", 0, true },
                12002 },
            { "headers never end, connection kept", { "HTTP/1.1 200 OK\r\nX-A: b\r\n", "", 0, true }, 12002 },
            { "endless body", { "HTTP/1.1 200 OK\r\n\r\n", std::string(16384, 'e') }, 12184 },
            { "endless chunks", { kChunked, chunk(std::string(16384, 'e')) }, 12184 },
        },
        true);
}

TEST_F(HttpTest, BrokenChunksAndEndlessHeadersFail)
{
    // WinHTTP's codes by their meaning: a body it cannot parse (12152), a
    // connection that ended (12030), headers beyond its limit of 64 KiB
    // (12183, ERROR_WINHTTP_HEADER_SIZE_OVERFLOW).
#ifdef _WIN32
    const int unparsable = 12152, flood = 12183;
#else
    const int unparsable = 12030, flood = 12030;
#endif
    runHostile(session,
        {
            { "chunk size not hexadecimal", { kChunked + "zz\r\nabc\r\n0\r\n\r\n" }, unparsable },
            { "chunked body cut", { kChunked + "10\r\nabc" }, 12030 },
            { "no last chunk", { kChunked + chunk("hello") }, 12030 },
            { "endless headers", { "HTTP/1.1 200 OK\r\n", "X-Flood: " + std::string(1000, 'f') + "\r\n", 8u << 20 },
                flood },
        },
        false);
}

TEST_F(HttpTest, TrustedCAsComeFromTheSessionOrTheEnvironment)
{
    VLT_TLS_SERVER(tls);
    vltest::EnvVar certFile("SSL_CERT_FILE", nullptr);
    vltest::EnvVar certDir("SSL_CERT_DIR", nullptr);
    const std::string url = tls.url("/hello.txt");

    EXPECT_EQ(session.SetCACertificates(tls.caFile() + ".missing"), 2);
    EXPECT_EQ(session.GetCACertificates(), "");
    ASSERT_EQ(session.SetCACertificates(tls.caFile()), 0);
    EXPECT_EQ(session.GetCACertificates(), tls.caFile());
    EXPECT_EQ(fetchCode(session, url), 0);
    ASSERT_EQ(session.SetCACertificates(tls.caDir()), 0);
    EXPECT_EQ(fetchCode(session, url), 0);

    // Without a setting of the session, as OpenSSL's tools: SSL_CERT_FILE,
    // SSL_CERT_DIR (that the checks fail without them: CertificateFailuresArriveAs12175).
    ASSERT_EQ(session.SetCACertificates(""), 0);
    certFile.set(tls.caFile().c_str());
    EXPECT_EQ(fetchCode(session, url), 0);
    certFile.set(nullptr);
    certDir.set(tls.caDir().c_str());
    EXPECT_EQ(fetchCode(session, url), 0);
}

TEST_F(HttpTest, TheOwnersLoopDrivesItsRequestsWithNoThreadBetween)
{
    // A request, its messages and its handlers stay on the owner's thread:
    // this one (it runs the library's loop) and a VLThread, which finishes
    // its request while this thread does not even pump.
    TestHttpServer server;
    const std::string body = TestHttpServer::pattern(200 * 1024);
    struct Run {
        std::vector<int> threads; // of every message handled
        Event last { 0, 0, VLByteArray() };
        std::atomic<bool> ended { false };
    };
    auto start = [&](Client& c, Run& run) {
        c.script = [&c, &run, &body](const Event& e) {
            run.threads.push_back(GetNactiveCurrentThreadID());
            if (e.id == VLHttp::SEND_READY)
                c.http.SendContent(VLByteArray(body));
            if (e.id == VLHttp::WRITE_DONE)
                c.http.SendContentFinished();
            if (e.id == VLHttp::HEADERS_READY || e.id == VLHttp::DATA_READ)
                c.http.ReadData(64 * 1024);
            if (c.ended()) {
                run.last = e;
                run.ended = true;
            }
        };
        c.http.StartReq2("POST", server.url("/echo"), static_cast<std::int64_t>(body.size()), {});
    };
    auto check = [&](const Run& run, int owner) {
        ASSERT_EQ(run.last.id, VLHttp::REQUEST_SUCCESS) << run.last.param1;
        EXPECT_GE(run.threads.size(), 5u); // SEND_READY, WRITE_DONE, HEADERS_READY, DATA_READ..., REQUEST_SUCCESS
        for (int tid : run.threads)
            EXPECT_EQ(tid, owner);
    };

    Run here;
    {
        Client c(session);
        start(c, here);
        ASSERT_TRUE(pumpUntil([&] { return here.ended.load(); }, 20000));
        check(here, GetNactiveCurrentThreadID());
    }

    Run there;
    Worker w("http-owner");
    std::unique_ptr<Client> remote;
    w.run([&] {
        remote = std::make_unique<Client>(session);
        start(*remote, there);
    });
    ASSERT_TRUE(vltest::waitUntil([&] { return there.ended.load(); }, 20000));
    w.run([&] { remote.reset(); });
    check(there, w.thread->getThreadID());
    EXPECT_EQ(server.requests().size(), 2u);
#ifdef __linux__
    EXPECT_EQ(threadsNamed("VLHttpTransport"), 0);
#endif
}

TEST_F(HttpTest, CallsFromAnotherThreadAreCarriedOrRefused)
{
    TestHttpServer server;
    vltest::CapturingLogger log;
    Client c(session);
    const std::string url = server.url("/size/10");
    std::thread([&] {
        // Getters refuse: they would read the request's state meanwhile.
        EXPECT_EQ(c.http.GetHttpStatusCode(), -1);
        EXPECT_EQ(c.http.GetHttpHeaders(), "");
        EXPECT_FALSE(c.http.IsRequesting());
        EXPECT_FALSE(c.http.IsConnectionValide());
        // The request itself is carried to the owner and runs there.
        c.http.StartReq1("GET", url, VLByteArray(), {});
    }).join();
    Event e = c.wait();
    ASSERT_EQ(e.id, VLHttp::REQUEST_SUCCESS) << e.param1;
    EXPECT_EQ(e.data.size(), 10);
    EXPECT_TRUE(log.contains("thread mismatch"));
    EXPECT_TRUE(log.contains("VELLORA::VLHttp::GetHttpStatusCode!"));
    EXPECT_TRUE(log.contains("VELLORA::VLHttp::IsRequesting!"));

    // A carried AbortReq ends the kept connection on the owner's thread.
    std::thread([&] { c.http.AbortReq(); }).join();
    ASSERT_TRUE(pumpUntil([&] { return !c.http.IsConnectionValide(); }));
    EXPECT_FALSE(c.http.IsRequesting());

    // The owner runs requests while another thread keeps calling: nothing it
    // does may race with them (ThreadSanitizer watches this).
    std::atomic<bool> stop { false };
    std::thread prober([&] {
        for (int i = 0; i < 500 && !stop; ++i) {
            EXPECT_EQ(c.http.GetHttpStatusCode(), -1);
            EXPECT_FALSE(c.http.IsRequesting());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 20; ++i) {
        Event r = c.get(url);
        c.http.FinishReq();
        if (r.id != VLHttp::REQUEST_SUCCESS) {
            ADD_FAILURE() << "request " << i << " failed with " << r.param1;
            break;
        }
    }
    stop = true;
    prober.join();
}
