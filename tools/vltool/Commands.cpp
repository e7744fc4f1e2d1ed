/*
 * Implements the vltool commands other than the demo: the usage text, a reading of error codes,
 * the library description, one GET or POST, and a server selection. Both network commands keep the
 * same order. They install a stderr logger, start the library, optionally load a CA file into the
 * default HTTP manager, start the work, and run the message loop until a callback or the Watchdog
 * ends it. Each callback object holds a result that stays 1 unless a valid answer arrives. The
 * loop's own exit code decides whether that result is used at all.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>

#include <vlcommon/vlcommon.h>

#include "VLToolCommon.h"

using namespace VELLORA;

namespace vltool {

void usage(FILE* out)
{
    std::fprintf(out,
                 "usage: vltool [demo]                      the road of one request, on loopback\n"
                 "       vltool get URL                     GET through the HTTP manager\n"
                 "       vltool post URL [JSON]             POST a JSON body\n"
                 "       vltool select \"h1;h2\" [--https] [--no-dns]\n"
                 "                                          ping candidates, print the chosen server\n"
                 "       vltool about                       version and capabilities\n"
                 "get, post and select take --cacert FILE: trust the CAs in FILE for https\n");
}

// Maps an error code to a short phrase. Any code not listed here gives "request failed", so an
// unknown code still prints something readable.
const char* errorText(unsigned long code)
{
    switch (code) {
    case 2:
        return "no such CA file";
    case 6:
        return "no HTTP session";
    case 8:
        return "not enough memory for the response";
    case 87:
        return "invalid URL or not an http/https URL";
    case 12002:
        return "timed out (or no server could be selected)";
    case 12005:
        return "invalid URL";
    case 12006:
        return "unrecognised URL scheme";
    case 12007:
        return "the server's name could not be resolved";
    case 12029:
        return "cannot connect to the server";
    case 12030:
        return "the connection was reset";
    case 12152:
        return "invalid server response";
    case 12175:
        return "secure connection failed (certificate)";
    case 12184:
        return "the response is larger than the limit";
    default:
        return "request failed";
    }
}

// Prints the library's version and build type, then a fixed description of its modules, and always
// returns 0.
int describe()
{
    std::printf("VLCommon %s (%s build)\n", VLCommonVersion(), VLCommonBuildType());
    std::printf("The base library of the video-meeting client SDK:\n"
                "  frame    library start/stop, logging hook, message serial numbers\n"
                "  core     shared byte arrays, variants, data stream, JSON mapping, text encodings\n"
                "  msg      thread-owned message objects, queues, worker threads, timers, locks, shared memory\n"
                "  net      asynchronous HTTP client, request manager, server selection, DNS service\n"
                "  storage  plain and encrypted files, ini files, registry store, zlib\n"
                "  crypto   MD5, SHA-1, SHA-256, HMAC-SHA1, Base64\n"
                "  app      the client's command-line codec and start parameters\n"
                "  sys      clock, system information, processes\n");
    return 0;
}

namespace {

// Receives the single answer of runRequest and stops the loop either way. result starts at 1, so a
// loop ended by anything else counts as a failure.
class OneRequest : public VLHttpMgrCallBack {
public:
    int result = 1;
    void httpRsp(const std::string&, int httpCode, const VLByteArray& rspData, const VLVariantMap&) override
    {
        // The %.*s form prints exactly size bytes, so the body needs no terminating zero.
        std::printf("HTTP %d, %d bytes\n%.*s\n", httpCode, rspData.size(), rspData.size(), rspData.constData());
        // Only 2xx counts as success: 204 gives 0, while 301 or 404 give 1.
        result = httpCode >= 200 && httpCode < 300 ? 0 : 1;
        VLQuitMessageLoop(0);
    }
    void httpErr(const std::string&, unsigned long errCode, const VLByteArray&, const VLVariantMap&) override
    {
        std::fprintf(stderr, "vltool: error %lu: %s\n", errCode, errorText(errCode));
        result = 1;
        VLQuitMessageLoop(0);
    }
};

// Waits for the selector's SELECT_FINISHED message; a positive param1 is taken to mean that a
// server was chosen.
class SelectWatcher : public VLMsgObj {
public:
    int result = 1;
    void onFinished(const VLMsgPtr& msg, const VLMsgObj*)
    {
        std::string svr = getDefHttpMgr().getSelectedHttpSvr(false);
        if (msg->param1 > 0) {
            std::printf("selected: %s (api version %d)\n", svr.c_str(), getDefHttpMgr().getSvrAPIVer());
            result = 0;
        } else {
            std::printf("no server answered validly\n");
        }
        // Quits whether or not a server was chosen, so the watchdog only matters when no finish
        // message arrives.
        VLQuitMessageLoop(0);
    }
};

} // namespace

namespace {

// Sets the default manager's CAs; false (with a message) when that fails.
bool useCAFile(const std::string& caFile)
{
    // With no file given, the manager keeps its default CAs and this reports success.
    if (caFile.empty())
        return true;
    const int rc = getDefHttpMgr().setCACertificates(caFile);
    if (rc != 0)
        std::fprintf(stderr, "vltool: --cacert %s: error %d: %s\n", caFile.c_str(), rc, errorText(rc));
    return rc == 0;
}

} // namespace

// Returns 0 only when the request started, the loop ended with code 0 and the answer was 2xx;
// otherwise it returns 1.
int runRequest(const char* verb, const std::string& url, const std::string& json, const std::string& caFile)
{
    // The logger is installed before InitVLCommon and removed only after UninitVLCommon, while
    // this local logger still exists.
    VLStderrLogger logger(VLSDK_LOG_WARNING);
    SetVLCommonLogger(&logger);
    InitVLCommon();
    int rc = 1;
    if (useCAFile(caFile)) {
        OneRequest cb;
        // After 60 s this ends the loop with code 3, which makes rc 1.
        Watchdog watchdog(60000);
        VLByteArray body(json.data(), static_cast<int>(json.size()));
        std::list<std::string> headers;
        // GET sends an empty body; POST sends json, which main fills with "{}" when none is given.
        bool started = std::string(verb) == "GET"
                           ? getDefHttpMgr().httpUrlReq("vltool", &cb, url, VLByteArray(), headers, VLVariantMap())
                           : getDefHttpMgr().httpUrlReq("vltool", &cb, url, body, headers, VLVariantMap());
        rc = started && VLRunMessageLoop() == 0 ? cb.result : 1;
        // Cancels anything still pending for cb before cb goes out of scope, as after a watchdog
        // stop.
        getDefHttpMgr().cancelHttpReq(&cb);
    }
    UninitVLCommon();
    SetVLCommonLogger(nullptr);
    return rc;
}

int runSelect(const std::string& servers, bool https, bool resolveDomains, const std::string& caFile)
{
    VLStderrLogger logger(VLSDK_LOG_WARNING);
    SetVLCommonLogger(&logger);
    InitVLCommon();
    int rc = 1;
    if (useCAFile(caFile)) {
        SelectWatcher watcher;
        // Connected before the selection starts, so the finish message has a receiver.
        watcher.connect(&getDefHttpMgr().svrSelector(), VLHttpSvrSelect::SELECT_FINISHED,
                        new VLMsgHander<SelectWatcher>(&SelectWatcher::onFinished));
        // After 30 s this ends the loop with code 3, which makes rc 1.
        Watchdog watchdog(30000);
        getDefHttpMgr().selectHttpServers(servers, https, resolveDomains);
        rc = VLRunMessageLoop() == 0 ? watcher.result : 1;
    }
    UninitVLCommon();
    SetVLCommonLogger(nullptr);
    return rc;
}

} // namespace vltool
