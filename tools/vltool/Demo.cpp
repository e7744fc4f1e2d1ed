// The main job: the road of one request, end to end, on loopback.
//
// Three candidate servers are started locally: one refuses connections, one
// answers its ping only after 3 s, one answers at once. The HTTP manager
// selects among them, then sends two JSON requests relative to the chosen
// server, and the answers are read back field by field.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include <vlcommon/vlcommon.h>

#include "LocalWebService.h"
#include "VLToolCommon.h"

using namespace VELLORA;

namespace vltool {

namespace {

// Shows the selector's own account of what happened, and nothing else.
class SelectionLogger : public VLlogger {
public:
    // Prints only lines logged under module "http" whose text starts with one of the kShown
    // prefixes, and drops everything else. Each message is formatted into 512 bytes, so a longer
    // one is cut short.
    void writeLog(VLSDK_LOG_LEVEL_DEF, const char* module, const char* format, va_list args) override
    {
        if (!module || std::string(module) != "http")
            return;
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string line = text;
        static const char* const kShown[] = {"http select svrs", "http ping", "http select finished",
                                             "httpSvrSelect", "sendHttpReq url", "http rsp("};
        for (const char* prefix : kShown) {
            // rfind at position 0 can only match at the start, which makes it a prefix test.
            if (line.rfind(prefix, 0) == 0) {
                // The lock keeps lines written by different calling threads from mixing on stdout.
                std::lock_guard<std::mutex> lock(m_mutex);
                std::printf("    [library] %s\n", text);
                return;
            }
        }
    }

private:
    std::mutex m_mutex;
};

// Gives the ping body handed to the selector: RspCode 0, apiVersion 4 and the current time from
// std::time.
std::string pingAnswer()
{
    return "{\"RspCode\":0,\"Data\":{\"apiVersion\":4,\"curTime\":" + std::to_string(std::time(nullptr)) + "}}";
}

// Serves the three paths the demo uses. serverName goes into each API answer so the client can
// tell which candidate replied, and pingDelayMs delays only the ping answer.
vlweb::Response apiHandler(const vlweb::Request& req, const char* serverName, int pingDelayMs)
{
    vlweb::Response rsp;
    if (req.target == "/servlet/httpping") {
        rsp.body = pingAnswer();
        rsp.delayMs = pingDelayMs;
    } else if (req.target == "/api/greet" && req.method == "POST") {
        ReadParamsUnion in(req.body);
        WriteParamsUnion out;
        std::string greeting = "hello, " + in.getStringValue("user");
        std::list<std::string> tags = in.getStringListValue("tags");
        out.addParam("RspCode", 0);
        out.addParam("greeting", greeting);
        // Doubling lets the client check the round trip: the demo sends 3 and expects 6.
        out.addParam("count", in.getIntValue("count") * 2);
        // The two tags alpha and beta give a tagCount of 2.
        out.addParam("tagCount", static_cast<int>(tags.size()));
        out.addParam("server", serverName);
        rsp.body = out.toSvrJson();
    } else if (req.target == "/api/time" && req.method == "GET") {
        WriteParamsUnion out;
        out.addParam("RspCode", 0);
        out.addParam("curTime", static_cast<std::int64_t>(std::time(nullptr)));
        out.addParam("server", serverName);
        rsp.body = out.toSvrJson();
    } else {
        // Any other path, or a known path with another method, gets 404 with a JSON body.
        rsp.status = 404;
        rsp.body = "{\"RspCode\":404}";
    }
    return rsp;
}

// Receives the selection's finish message and both HTTP answers in the one message loop. answered
// counts answers and errors alike. ok turns false on any error, on a non-200 status or on an
// unexpected field value.
class DemoClient : public VLMsgObj, public VLHttpMgrCallBack {
public:
    int answered = 0;
    bool ok = true;
    std::string selected;

    void onSelected(const VLMsgPtr& msg, const VLMsgObj*)
    {
        selected = getDefHttpMgr().getSelectedHttpSvr(false);
        // A positive param1 is read as a server having been chosen; otherwise "no server" is
        // printed.
        std::printf("\n3. selection finished: %s\n", msg->param1 > 0 ? selected.c_str() : "no server");
    }

    void httpRsp(const std::string& cmdID, int httpCode, const VLByteArray& rspData, const VLVariantMap&) override
    {
        std::string body(rspData.constData(), static_cast<size_t>(rspData.size()));
        ReadParamsUnion rsp(body);
        std::printf("\n   answer to %s: HTTP %d %s\n", cmdID.c_str(), httpCode, body.c_str());
        if (cmdID == "greet") {
            std::printf("     greeting=\"%s\" count=%d tagCount=%d server=%s\n", rsp.getStringValue("greeting").c_str(),
                        rsp.getIntValue("count"), rsp.getIntValue("tagCount"), rsp.getStringValue("server").c_str());
            // A greet answer passes only with HTTP 200 and count 6, which is 3 doubled.
            ok = ok && httpCode == 200 && rsp.getIntValue("count") == 6;
        } else {
            // Any answer other than greet is read as the time answer and must carry a positive
            // curTime.
            std::printf("     curTime=%lld server=%s\n", static_cast<long long>(rsp.getInt64Value("curTime")),
                        rsp.getStringValue("server").c_str());
            ok = ok && httpCode == 200 && rsp.getInt64Value("curTime") > 0;
        }
        done();
    }

    void httpErr(const std::string& cmdID, unsigned long errCode, const VLByteArray&, const VLVariantMap&) override
    {
        std::printf("\n   %s failed: %lu (%s)\n", cmdID.c_str(), errCode, errorText(errCode));
        ok = false;
        done();
    }

private:
    // Quits the loop on exactly the second answer, matching the two requests runDemo sends.
    void done()
    {
        if (++answered == 2)
            VLQuitMessageLoop(0);
    }
};

} // namespace

// Returns 0 only when the loop was not stopped by the watchdog, both answers passed and the
// selected server is the good one.
int runDemo()
{
    std::printf("vltool demo: the road of one request, on loopback\n\n");
    vlweb::LocalWebService good([](const vlweb::Request& r) { return apiHandler(r, "good", 0); });
    vlweb::LocalWebService slow([](const vlweb::Request& r) { return apiHandler(r, "slow", 3000); });
    // Both services must be listening before the candidate list is built from their ports.
    if (!good.start() || !slow.start()) {
        std::fprintf(stderr, "vltool: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // deadPort gives a port nothing listens on, so connections to it are refused.
    std::string dead = "127.0.0.1:" + std::to_string(vlweb::LocalWebService::deadPort());
    // The candidates are joined with ';' in the order dead, slow, good, so good comes last.
    std::string candidates = dead + ";" + slow.hostPort() + ";" + good.hostPort();
    std::printf("1. candidates:\n     dead %s  (nothing listens: connections are refused)\n"
                "     slow %s  (answers its ping after 3 s)\n     good %s  (answers at once)\n",
                dead.c_str(), slow.hostPort().c_str(), good.hostPort().c_str());

    SelectionLogger logger;
    SetVLCommonLogger(&logger);
    InitVLCommon();
    bool ok;
    std::string selected;
    {
        DemoClient client;
        // Connected before the selection starts, so onSelected receives the finish message.
        client.connect(&getDefHttpMgr().svrSelector(), VLHttpSvrSelect::SELECT_FINISHED,
                       new VLMsgHander<DemoClient>(&DemoClient::onSelected));
        // The flags mean plain http with domain names resolved, the same flags runSelect takes
        // from --https and --no-dns.
        getDefHttpMgr().selectHttpServers(candidates, false, true);

        std::printf("\n2. two JSON requests wait for the selection:\n");
        WriteParamsUnion greet;
        std::list<std::string> tags{"alpha", "beta"};
        greet.addParam("user", "vltool");
        greet.addParam("count", 3);
        greet.addParam("tags", tags);
        std::string body = greet.toSvrJson();
        std::printf("     POST /api/greet %s\n     GET  /api/time\n", body.c_str());
        // httpSubUrlReq takes a path relative to the selected server, and both requests are issued
        // before the selection has finished.
        getDefHttpMgr().httpSubUrlReq("greet", &client, "/api/greet",
                                      VLByteArray(body.data(), static_cast<int>(body.size())), VLVariantMap());
        getDefHttpMgr().httpSubUrlReq("time", &client, "/api/time", VLByteArray(), VLVariantMap());

        Watchdog watchdog(20000);
        int code = VLRunMessageLoop();
        // A watchdog stop gives code 3, so ok needs code 0 in addition to two passing answers.
        ok = code == 0 && client.ok && client.answered == 2;
        selected = client.selected;
        // Drops anything still pending for client before client is destroyed.
        getDefHttpMgr().cancelHttpReq(&client);
    }
    UninitVLCommon();
    SetVLCommonLogger(nullptr);

    std::printf("\n4. why: the list names no main host, so the first valid ping answer wins at once.\n"
                "   %s refused the connection (12029), %s had not answered yet, %s answered validly first.\n",
                dead.c_str(), slow.hostPort().c_str(), good.hostPort().c_str());
    // selected was copied out of client before the scope ended, so it can still be compared here.
    bool chosenGood = selected == good.hostPort();
    std::printf("\n%s\n", ok && chosenGood ? "demo: ok" : "demo: FAILED");
    // The services stop only after the library has been shut down.
    good.stop();
    slow.stop();
    return ok && chosenGood ? 0 : 1;
}

} // namespace vltool
