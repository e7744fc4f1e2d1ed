// The library's HTTP front end: JSON requests identified by a command id,
// answered through a callback on the manager's thread.
//
// A manager picks a pooled or new VLHttp for the request's scheme, host and
// port, sends the request with a JSON content type and calls the callback
// exactly once: httpRsp with the status code and body (any status, 404 and
// 500 too), or httpErr with a platform code (12002 for a time-out or when no
// server could be selected, 12184 for an answer beyond maxResponseSize(), the
// codes of VLHttp otherwise) -- or never, after cancelHttpReq or clear.
// Finished requests leave their connection in a pool for the next request to
// the same server; idle connections are closed after 10 to 13 seconds.
//
// Requests may also name a callable instead of a callback object (see
// VLHttpResult.h); it is called exactly once per request, with the outcome,
// unless the request is cancelled first (cancelHttpReq, clear, the manager's
// destruction), which destroys it uncalled. setHttpReqTimeout gives one
// request its own time-out.
//
// Sub-URL requests are sent relative to the server that the manager's
// selector picked from the list given to selectHttpServers (see
// VLHttpSvrSelect.h); they wait while a selection runs.
//
// InitVLCommon creates two managers on its calling thread, the default and the
// meeting manager. A manager belongs to the thread that created it: requests,
// their callbacks and its timers run there. Other library threads (a
// VLThread) get a manager of their own that shares the default manager's
// server selection and session from getThreadHttpMgr().
//
// Called from another thread than its own, a manager never touches its state
// there: the calls that start, time or cancel requests (httpUrlReq,
// httpSubUrlReq, setHttpReqTimeout, cancelHttpReq, clear) and those that
// return a reference (getProxy, getHttpServers) refuse -- false, nothing, or
// an empty value -- with the level-3 log line "VLObj:%p(%s) thread
// mismatch(owner:%d, cur:%d), %s!"; selectHttpServers and reselectHttpServer
// are carried to the selector's thread; the settings (setHttpTimeout,
// setProxy, the response limit, the CAs) and the other getters are safe from
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/core/VLVariant.h"
#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsgObj.h"
#include "vlcommon/net/VLHttpResult.h"
#include "vlcommon/net/VLNetworkProxy.h"

namespace VELLORA {

class VLHttp;
class VLHttpMgrPrivate;
class VLHttpSvrSelect;

// Implemented by the caller; called on the manager's thread. The arguments
// are valid for the whole call, also when the callback cancels or starts
// requests; the manager does not own the callback object, which must outlive
// its requests or cancel them (cancelHttpReq(this)) before it dies.
class VLCOMMON_EXPORT VLHttpMgrCallBack {
public:
    // A response arrived; httpCode is the status code as received.
    virtual void httpRsp(const std::string& cmdID, int httpCode, const VLByteArray& rspData,
                         const VLVariantMap& usrParams) = 0;
    // The request failed: a platform code (WinHTTP's numbering, 12002 for a
    // time-out or a failed server selection). rspData is always empty.
    virtual void httpErr(const std::string& cmdID, unsigned long errCode, const VLByteArray& rspData,
                         const VLVariantMap& usrParams) = 0;

protected:
    ~VLHttpMgrCallBack() = default;
};

// Sends JSON requests by command id over pooled connections; answers come through a callback.
class VLCOMMON_EXPORT VLHttpMgr : public VLMsgObj {
public:
    // The verb of a request; VERB_DEFAULT sends GET for an empty body, else POST.
    enum HTTPVerbType { VERB_DEFAULT = 0, VERB_GET = 1, VERB_POST = 2, VERB_PUT = 3 };

    // One accepted request.
    struct httpCmd {
        int bSubUrl = 0; // 1 while url is a sub-URL waiting for a selected server
        HTTPVerbType verbType = VERB_DEFAULT; // as asked; full-URL requests use VERB_DEFAULT
        std::string cmdID;                    // the caller's id, unique among pending requests
        VLHttpMgrCallBack* callBack = nullptr; // not owned; null: the answer is dropped
        std::string url;                      // the full URL (the sub-URL while bSubUrl is 1)
        VLByteArray data;                     // the request body; empty for none
        std::list<std::string> headers; // whole header lines, "Name: value"
        VLVariantMap usrParams;               // handed back to the callback unchanged
        std::int64_t startTime = 0; // GetTickCount_64 at acceptance
        VLHttp* http = nullptr;     // the request object once started
        std::string connectTo;      // an address to connect to while TLS checks the URL's host; empty: none
        std::int64_t maxResponseSize = 0; // a limit of its own for the answer; 0: the manager's
    };

    // Error code of a time-out and of a failed server selection.
    static constexpr unsigned long kTimeoutError = 12002;

    // A message object on the calling thread, named "httpMgr" unless named
    // otherwise, with its own session, pool, selector and time-out.
    explicit VLHttpMgr(const char* name = "httpMgr");
    // Cancels every request without callbacks and stops the selector.
    ~VLHttpMgr() override;

    // A request to a full URL; the verb is GET for an empty body, else POST.
    // False (and a level-2 log line) when cmdID is already pending. Owner
    // thread: elsewhere false, with the level-3 log line.
    bool httpUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url, const VLByteArray& data,
                    const std::list<std::string>& headers, const VLVariantMap& usrParams);
    // The same without extra header lines.
    bool httpUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url, const VLByteArray& data,
                    const VLVariantMap& usrParams);
    // A request to subUrl on the selected server ("/api/x?y=1"). Without a
    // selected server it waits, and a selection starts when none runs. False
    // when cmdID is already pending. Owner thread, as httpUrlReq.
    bool httpSubUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& subUrl, HTTPVerbType verb,
                       const VLByteArray& data, const std::list<std::string>& headers, const VLVariantMap& usrParams);
    // The same with VERB_DEFAULT and without extra header lines.
    bool httpSubUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& subUrl,
                       const VLByteArray& data, const VLVariantMap& usrParams);

    // Called with a request's outcome; see VLHttpResult. Owner thread.
    using DoneFn = std::function<void(const VLHttpResult&)>;
    // httpUrlReq with a callable: done runs exactly once, on this manager's
    // thread, with the outcome (a response of any status, a failure, a
    // time-out), unless the request is cancelled first; then it is destroyed
    // uncalled. done may start or cancel requests, also with the same id.
    // False (done destroyed uncalled) when cmdID is already pending or done is
    // empty. Owner thread.
    bool httpUrlReq(const std::string& cmdID, DoneFn done, const std::string& url, const VLByteArray& data = {},
                    const std::list<std::string>& headers = {}, const VLVariantMap& usrParams = {});
    // httpSubUrlReq with a callable, with done's rules as above: a failed
    // server selection ends it with 12002 and "no server could be selected".
    bool httpSubUrlReq(const std::string& cmdID, DoneFn done, const std::string& subUrl,
                       HTTPVerbType verb = VERB_DEFAULT, const VLByteArray& data = {},
                       const std::list<std::string>& headers = {}, const VLVariantMap& usrParams = {});
    // Gives the pending request cmdID (either form) its own time-out: it fails
    // with 12002 ("timeout") once ms milliseconds have passed since it was
    // accepted, checked to the millisecond rather than every 3 s, and the
    // manager-wide time-out no longer applies to it. A time already passed
    // fails it at the next turn of the manager's loop. False for an unknown
    // id or ms <= 0. Owner thread.
    bool setHttpReqTimeout(const std::string& cmdID, int ms);

    // Ends the request cmdID without calling its callback; an unknown id is
    // ignored. Owner thread: elsewhere nothing happens but the level-3 log.
    void cancelHttpReq(const std::string& cmdID);
    // Ends every request whose callback object is cb, without calling it.
    // Owner thread, as above.
    void cancelHttpReq(VLHttpMgrCallBack* cb);
    // Cancels every request and closes every pooled connection. Owner
    // thread, as above.
    void clear();

    // Requests older than ms fail with 12002 (checked every 3 s). Default
    // 30000. Any thread.
    void setHttpTimeout(int ms);
    // The time-out in milliseconds. Any thread.
    int httpTimeout() const;
    // Applies to plain-HTTP requests of this manager's session (shared with
    // the threads' managers, see getThreadHttpMgr). The password is never
    // logged. Any thread.
    void setProxy(const VLNetworkProxy& proxy);
    // The session's proxy, set last through any manager that shares it; no
    // proxy by default. Owner thread: elsewhere an empty proxy and the
    // level-3 log.
    const VLNetworkProxy& getProxy() const;
    // The largest answer body the manager takes; a longer one (or one
    // announced longer) ends its request with httpErr 12184
    // (ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW) as soon as it is seen. Default
    // 67108864 (64 MiB); see VLHttpSession::SetMaxResponseSize. Returns 0, 87
    // for bytes <= 0, 6 when the manager's transport could not start. Server-selection pings have a smaller limit of their
    // own (VLHttpSvrSelect::setMaxResponseSize).
    int setMaxResponseSize(std::int64_t bytes);
    // The limit in bytes.
    std::int64_t maxResponseSize() const;
    // The CAs that this manager's secure requests and pings trust; see
    // VLHttpSession::SetCACertificates (empty: SSL_CERT_FILE/SSL_CERT_DIR,
    // else the system's store). Returns 0, 2 when nothing exists at path, 6
    // when the manager's transport could not start.
    int setCACertificates(const std::string& path);
    // The path set last; empty by default.
    std::string getCACertificates() const;

    // Server selection: svrs is "host[:port];host[:port];..." (IPv6 hosts in
    // brackets); bHttps addresses them with https; bExplainDomain resolves
    // domain entries first. Runs on the selector's thread: from any other
    // thread (a thread's manager too) it is carried there and runs later.
    void selectHttpServers(const std::string& svrs, bool bHttps, bool bExplainDomain);
    // Selects again over the same list; a running selection restarts.
    // Carried to the selector's thread as above.
    void reselectHttpServer();
    // The list given to selectHttpServers; empty before. Owner thread:
    // elsewhere an empty string and the level-3 log.
    const std::string& getHttpServers() const;
    // The selected server; when none and bFirstIfNone, the first list entry.
    // Any thread (the selection as last published on the selector's thread).
    std::string getSelectedHttpSvr(bool bFirstIfNone) const;
    // The bHttps of the last selectHttpServers; false before. Any thread.
    bool isHttps() const;
    // The "apiVersion" of the last valid ping answer that carried "Data"; 0
    // before, and again from the start of each selection. Any thread.
    int getSvrAPIVer() const;
    // The server's clock (seconds) advanced by the time since its answer; 0
    // before any valid answer carrying an API version. Any thread.
    std::int64_t getSvrTimestamp() const;
    // The manager's selector: its own, or for a thread's manager the default
    // manager's (valid while the library runs); connect to its
    // SELECT_FINISHED to learn when a selection ends. Any thread.
    VLHttpSvrSelect& svrSelector();

    // The verb text for a type: GET/POST/PUT, or by the body for VERB_DEFAULT.
    static const char* getCmdVerbName(HTTPVerbType verb, bool hasData);

protected:
    // The pending request with that id, or null. Valid until the request ends.
    httpCmd* GetCmdByCmdID(const std::string& cmdID);
    // The pending request that the VLHttp sender now serves, or null (also for
    // a late message from a request object that has moved on).
    httpCmd* GetHttpCmdByHttpMsgSender(const VLMsgObj* sender);

private:
    friend class VLHttpSvrSelect;
    friend VLHttpMgr* getThreadHttpMgr();
    // A thread's manager: shares shareWith's selector and session.
    VLHttpMgr(const char* name, VLHttpMgr& shareWith);
    void shareSelection(VLHttpMgr& shareWith);
    // True on the owner thread; elsewhere logs the mismatch (level 3).
    bool onOwnerThread(const char* where) const;
    // A thread's manager: asks the shared selector to select unless it is.
    void requestSelection();
    bool addCmd(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url, int bSubUrl,
                HTTPVerbType verb, const VLByteArray& data, const std::list<std::string>& headers,
                const VLVariantMap& usrParams);
    // A selector's ping: a GET of url, connected to connectTo when not empty,
    // whose answer may hold up to maxResponseSize bytes.
    bool pingReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url, const std::string& connectTo,
                 std::int64_t maxResponseSize, const VLVariantMap& usrParams);
    void onHttpReq(const std::string& cmdID);
    VLHttp* getFreeVLHttp(const std::string& url, const std::string& connectTo);
    void RmCmdByCmdID(const std::string& cmdID);
    void failRequest(const std::string& cmdID, const char* logFormat, const char* errorText);
    void armDeadlineTimer();
    void onDeadline();
    void Hand_REQUEST_SUCCESS(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender);
    void Hand_REQUEST_ERROR(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender);
    void Hand_SelectFinished(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender);
    void onMonitorTimeout();

    std::unique_ptr<VLHttpMgrPrivate> d;
};

// The default manager, created by InitVLCommon and destroyed by the last
// UninitVLCommon; use it on the thread that started the library. Throws
// std::logic_error ("g_defHttpMgr is null") when it does not exist.
VLCOMMON_EXPORT VLHttpMgr& getDefHttpMgr();
// The meeting manager, with the same lifetime and thread. Throws
// std::logic_error ("g_meetingHttpMgr is null") when it does not exist.
VLCOMMON_EXPORT VLHttpMgr& getMeetingHttpMgr();

// The calling thread's manager. On the default manager's thread (the one
// that started the library) the default manager itself. On a VLThread a
// manager of that thread, made on first call and destroyed on the thread when
// its loop ends (after its thread object): it shares the default manager's
// server selection (sub-URL requests go to the server selected there, and
// wait for a selection it runs) and its session (proxy, certificates, limits,
// user agent), with a pool, requests and time-out of its own (the default's
// time-out at creation); its callbacks run on that thread. Null before
// InitVLCommon, after the last UninitVLCommon, and on a thread that runs no
// loop of the library. Call it on the thread whose manager it is, while the
// library runs:
//
//   // on a VLThread
//   getThreadHttpMgr()->httpSubUrlReq("status", [](const VLHttpResult& r) { ... }, "/api/status");
VLCOMMON_EXPORT VLHttpMgr* getThreadHttpMgr();

// The default manager, or null when it does not exist (before InitVLCommon,
// after the last UninitVLCommon): for destructors and other code that must
// not throw. Same thread as getDefHttpMgr.
VLCOMMON_EXPORT VLHttpMgr* findDefHttpMgr();
// The meeting manager, or null when it does not exist. Same thread.
VLCOMMON_EXPORT VLHttpMgr* findMeetingHttpMgr();

} // namespace VELLORA
