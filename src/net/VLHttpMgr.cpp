#include "vlcommon/net/VLHttpMgr.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "frame/VLLifecycle_p.h"
#include "msg/VLMsgRouting_p.h"
#include "msg/VLObj_p.h"
#include "msg/VLThread_p.h"
#include "net/VLHttpMgr_p.h"
#include "net/VLHttp_p.h"
#include "vlcommon/core/stdstring.h"
#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/net/VLNetUtils.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

constexpr int kMonitorPeriodMs = 3000;
constexpr std::int64_t kPoolIdleLimitMs = kHttpIdleLimitMs;
constexpr const char* kJsonContentType = "Content-Type:application/json; charset=utf-8";

std::string propertyString(VLObj* obj, const char* name)
{
    return obj->property(name).toString();
}

// Keeps the two managers; set by start/stop on the thread that started the
// library, read from any thread (getThreadHttpMgr).
std::atomic<VLHttpMgr*> g_defHttpMgr{nullptr};
std::atomic<VLHttpMgr*> g_meetingHttpMgr{nullptr};

VLHttpMgr* createManager()
{
    try {
        return new VLHttpMgr("httpMgr");
    } catch (const std::bad_alloc&) {
        return nullptr; // the rest of the start goes on
    }
}

void startManagers()
{
    g_defHttpMgr = createManager();
    g_meetingHttpMgr = createManager();
}

void stopManagers()
{
    delete g_defHttpMgr.exchange(nullptr);
    delete g_meetingHttpMgr.exchange(nullptr);
}

VL_LIFECYCLE_SERVICE(lifecycle::RankHttpManagers, "HTTP managers", startManagers, stopManagers);

// The callback object of the requests that gave a callable: never called, it
// keeps them apart from requests whose answers are dropped (null callback).
class CallableRequests : public VLHttpMgrCallBack {
public:
    void httpRsp(const std::string&, int, const VLByteArray&, const VLVariantMap&) override {}
    void httpErr(const std::string&, unsigned long, const VLByteArray&, const VLVariantMap&) override {}
};
CallableRequests g_callableRequests;

const char* errorTextOf(unsigned long code)
{
    switch (code) {
    case VLHttpMgr::kTimeoutError:
        return "timeout";
    case kHttpErrorInvalidUrl:
        return "invalid URL";
    case kHttpErrorUnrecognizedScheme:
        return "unrecognized scheme";
    case kHttpErrorNameNotResolved:
        return "host name not resolved";
    case kHttpErrorIncorrectHandleState:
        return "request could not be started";
    case kHttpErrorCannotConnect:
        return "cannot connect";
    case kHttpErrorConnectionError:
        return "connection error";
    case kHttpErrorInvalidResponse:
        return "invalid server response";
    case kHttpErrorSecureFailure:
        return "certificate check failed";
    default:
        return "request failed";
    }
}

VLHttpResult makeResult(const VLHttpMgr::httpCmd& cmd, int status, unsigned long error, std::string errorText,
                        const VLByteArray& body)
{
    VLHttpResult r;
    r.cmdID = cmd.cmdID;
    r.httpStatus = status;
    r.error = error;
    r.ok = error == 0 && status >= 200 && status <= 299;
    if (!r.ok && errorText.empty())
        errorText = "HTTP status " + std::to_string(status);
    r.errorText = std::move(errorText);
    r.body = body;
    r.usrParams = cmd.usrParams;
    return r;
}

VLHttpMgr::DoneFn takeDoneFn(std::map<std::string, VLHttpMgr::DoneFn>& fns, const std::string& cmdID)
{
    VLHttpMgr::DoneFn fn;
    auto it = fns.find(cmdID);
    if (it != fns.end()) {
        fn = std::move(it->second);
        fns.erase(it);
    }
    return fn;
}

const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}

// The calling thread's manager when it is not the default manager's thread:
// made by getThreadHttpMgr, destroyed on the thread when its loop ends.
thread_local VLHttpMgr* t_threadMgr = nullptr;

} // namespace

VLHttpMgr& getDefHttpMgr()
{
    VLHttpMgr* mgr = g_defHttpMgr.load();
    if (!mgr)
        throw std::logic_error("g_defHttpMgr is null");
    return *mgr;
}

VLHttpMgr& getMeetingHttpMgr()
{
    VLHttpMgr* mgr = g_meetingHttpMgr.load();
    if (!mgr)
        throw std::logic_error("g_meetingHttpMgr is null");
    return *mgr;
}

VLHttpMgr* getThreadHttpMgr()
{
    VLHttpMgr* def = g_defHttpMgr.load();
    if (!def)
        return nullptr;
    const int tid = GetNactiveCurrentThreadID();
    if (def->getOwnerThreadID() == tid)
        return def;
    if (t_threadMgr) {
        // The library was started again since: follow the new default manager.
        if (t_threadMgr->d->share != def->d->share)
            t_threadMgr->shareSelection(*def);
        return t_threadMgr;
    }
    // Only a thread whose loop runs its objects' messages can host one.
    if (!routing::threadOf(tid))
        return nullptr;
    std::unique_ptr<VLHttpMgr> mgr;
    try {
        mgr.reset(new VLHttpMgr("httpMgr", *def));
        if (!runAtLoopEnd([] {
                delete t_threadMgr;
                t_threadMgr = nullptr;
            }))
            return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    t_threadMgr = mgr.release();
    return t_threadMgr;
}

VLHttpMgr* findDefHttpMgr()
{
    return g_defHttpMgr.load();
}

VLHttpMgr* findMeetingHttpMgr()
{
    return g_meetingHttpMgr.load();
}

VLHttpMgr::VLHttpMgr(const char* name) : VLMsgObj(name), d(new VLHttpMgrPrivate)
{
    d->moniHandler.reset(new VLMsgHander<VLHttpMgr>(&VLHttpMgr::onMonitorTimeout));
    d->moniTimer.start(kMonitorPeriodMs, this, d->moniHandler.get());
    d->ownSelect.reset(new VLHttpSvrSelect(this));
    d->svrSelect = d->ownSelect.get();
    d->share = d->svrSelect->sharedSelection();
    connect(d->svrSelect, VLHttpSvrSelect::SELECT_FINISHED,
            new VLMsgHander<VLHttpMgr>(&VLHttpMgr::Hand_SelectFinished));
}

VLHttpMgr::VLHttpMgr(const char* name, VLHttpMgr& shareWith) : VLMsgObj(name), d(new VLHttpMgrPrivate)
{
    d->threadMgr = true;
    d->httpTimeout = shareWith.d->httpTimeout.load();
    d->session = shareWith.d->session; // one session: the same proxy, certificates and limits
    d->moniHandler.reset(new VLMsgHander<VLHttpMgr>(&VLHttpMgr::onMonitorTimeout));
    d->moniTimer.start(kMonitorPeriodMs, this, d->moniHandler.get());
    shareSelection(shareWith);
}

void VLHttpMgr::shareSelection(VLHttpMgr& shareWith)
{
    // Runs on this manager's thread while shareWith lives on its own: only
    // what never changes after its construction is read from it.
    d->svrSelect = shareWith.d->svrSelect;
    d->share = shareWith.d->share;
    connect(d->svrSelect, VLHttpSvrSelect::SELECT_FINISHED,
            new VLMsgHander<VLHttpMgr>(&VLHttpMgr::Hand_SelectFinished));
    // Requests parked for the selection that went with the old manager.
    for (const auto& c : d->cmds) {
        if (c.second.bSubUrl == 1) {
            requestSelection();
            break;
        }
    }
}

VLHttpMgr::~VLHttpMgr()
{
    d->deadlineTimer.stop();
    clear();
    if (d->ownSelect) {
        d->ownSelect->stopSelect();
        d->ownSelect.reset();
    }
    d->moniTimer.stop();
}

bool VLHttpMgr::onOwnerThread(const char* where) const
{
    return VELLORA::onOwnerThread(*this, where);
}

void VLHttpMgr::requestSelection()
{
    // On the selector's thread, where the state is exact: another thread's
    // request may have started a selection meanwhile, or one may have ended.
    d->share->onSelector([](VLHttpSvrSelect& sel) {
        if (!sel.isSelecting() && sel.getSelectedSvr().empty())
            sel.reselectSvrs(VLVariant());
    });
}

const char* VLHttpMgr::getCmdVerbName(HTTPVerbType verb, bool hasData)
{
    switch (verb) {
    case VERB_GET:
        return "GET";
    case VERB_POST:
        return "POST";
    case VERB_PUT:
        return "PUT";
    default:
        return hasData ? "POST" : "GET";
    }
}

bool VLHttpMgr::addCmd(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url, int bSubUrl,
                       HTTPVerbType verb, const VLByteArray& data, const std::list<std::string>& headers,
                       const VLVariantMap& usrParams)
{
    if (d->cmds.count(cmdID)) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "sendHttpReq exists, url:%s, dateLen:%d, cmdID:%s", url.c_str(),
                       data.size(), cmdID.c_str());
        return false;
    }
    httpCmd& cmd = d->cmds[cmdID];
    cmd.bSubUrl = bSubUrl;
    cmd.verbType = verb;
    cmd.cmdID = cmdID;
    cmd.callBack = cb;
    cmd.url = url;
    cmd.data = data;
    cmd.headers = headers;
    cmd.usrParams = usrParams;
    cmd.startTime = GetTickCount_64();
    return true;
}

bool VLHttpMgr::httpUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url,
                           const VLByteArray& data, const std::list<std::string>& headers,
                           const VLVariantMap& usrParams)
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::httpUrlReq"))
        return false;
    if (!addCmd(cmdID, cb, url, 0, VERB_DEFAULT, data, headers, usrParams))
        return false;
    onHttpReq(cmdID);
    return true;
}

bool VLHttpMgr::httpUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url,
                           const VLByteArray& data, const VLVariantMap& usrParams)
{
    return httpUrlReq(cmdID, cb, url, data, std::list<std::string>(), usrParams);
}

bool VLHttpMgr::pingReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& url,
                        const std::string& connectTo, std::int64_t maxResponseSize, const VLVariantMap& usrParams)
{
    if (!addCmd(cmdID, cb, url, 0, VERB_DEFAULT, VLByteArray(), std::list<std::string>(), usrParams))
        return false;
    httpCmd& cmd = d->cmds[cmdID];
    cmd.connectTo = connectTo;
    cmd.maxResponseSize = maxResponseSize;
    onHttpReq(cmdID);
    return true;
}

bool VLHttpMgr::httpSubUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& subUrl,
                              HTTPVerbType verb, const VLByteArray& data, const std::list<std::string>& headers,
                              const VLVariantMap& usrParams)
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::httpSubUrlReq"))
        return false;
    if (!addCmd(cmdID, cb, subUrl, 1, verb, data, headers, usrParams))
        return false;
    const bool selected = d->threadMgr ? !d->share->state().selectedSvr.empty()
                                       : !d->svrSelect->getSelectedSvr().empty();
    if (selected) {
        onHttpReq(cmdID);
    } else {
        VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "Buf HttpReq url:%s, dateLen:%d, cmdID:%s", subUrl.c_str(),
                       data.size(), cmdID.c_str());
        if (d->threadMgr) {
            if (!d->share->state().selecting)
                requestSelection();
        } else if (!d->svrSelect->isSelecting()) {
            reselectHttpServer();
        }
    }
    return true;
}

bool VLHttpMgr::httpSubUrlReq(const std::string& cmdID, VLHttpMgrCallBack* cb, const std::string& subUrl,
                              const VLByteArray& data, const VLVariantMap& usrParams)
{
    return httpSubUrlReq(cmdID, cb, subUrl, VERB_DEFAULT, data, std::list<std::string>(), usrParams);
}

bool VLHttpMgr::httpUrlReq(const std::string& cmdID, DoneFn done, const std::string& url, const VLByteArray& data,
                           const std::list<std::string>& headers, const VLVariantMap& usrParams)
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::httpUrlReq"))
        return false;
    if (!done || !addCmd(cmdID, &g_callableRequests, url, 0, VERB_DEFAULT, data, headers, usrParams))
        return false;
    d->doneFns[cmdID] = std::move(done);
    onHttpReq(cmdID);
    return true;
}

bool VLHttpMgr::httpSubUrlReq(const std::string& cmdID, DoneFn done, const std::string& subUrl, HTTPVerbType verb,
                              const VLByteArray& data, const std::list<std::string>& headers,
                              const VLVariantMap& usrParams)
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::httpSubUrlReq"))
        return false;
    if (!done || GetCmdByCmdID(cmdID))
        return false;
    d->doneFns[cmdID] = std::move(done);
    if (!httpSubUrlReq(cmdID, &g_callableRequests, subUrl, verb, data, headers, usrParams)) {
        d->doneFns.erase(cmdID);
        return false;
    }
    return true;
}

bool VLHttpMgr::setHttpReqTimeout(const std::string& cmdID, int ms)
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::setHttpReqTimeout"))
        return false;
    const httpCmd* cmd = GetCmdByCmdID(cmdID);
    if (!cmd || ms <= 0)
        return false;
    d->deadlines[cmdID] = cmd->startTime + ms;
    armDeadlineTimer();
    return true;
}

void VLHttpMgr::armDeadlineTimer()
{
    if (d->deadlines.empty()) {
        d->deadlineTimer.stop();
        return;
    }
    std::int64_t next = d->deadlines.begin()->second;
    for (const auto& dl : d->deadlines)
        next = std::min(next, dl.second);
    const std::int64_t wait = next - GetTickCount_64();
    d->deadlineTimer.setSingleShot(true);
    d->deadlineTimer.start(static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(wait, 1 << 30))), this,
                           [this] { onDeadline(); });
}

void VLHttpMgr::onDeadline()
{
    const std::int64_t now = GetTickCount_64();
    std::vector<std::string> expired;
    for (const auto& dl : d->deadlines) {
        if (dl.second <= now)
            expired.push_back(dl.first);
    }
    for (const std::string& id : expired)
        failRequest(id, "http request timeout, remove it, url:%s, cmdID:%s", "timeout");
    armDeadlineTimer();
}

void VLHttpMgr::onHttpReq(const std::string& cmdID)
{
    httpCmd* cmd = GetCmdByCmdID(cmdID);
    if (!cmd)
        return;
    if (cmd->bSubUrl == 1) {
        if (d->threadMgr) {
            const HttpSelectionShare::State sel = d->share->state();
            if (sel.selectedSvr.empty())
                return;
            cmd->url = sel.urlFor(cmd->url);
            cmd->connectTo = sel.connectAddress();
        } else {
            if (d->svrSelect->getSelectedSvr().empty())
                return;
            cmd->url = d->svrSelect->makeUrlForSelectedSvr(cmd->url);
            cmd->connectTo = d->svrSelect->connectAddressForSelectedSvr();
        }
        cmd->bSubUrl = 0;
    }
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "sendHttpReq url:%s, dateLen:%d, cmdID:%s", cmd->url.c_str(),
                   cmd->data.size(), cmdID.c_str());
    VLHttp* http = getFreeVLHttp(cmd->url, cmd->connectTo);
    cmd->http = http;
    http->setProperty("cmdID", VLVariant(cmdID));
    http->m_d->connectAddress = cmd->connectTo;
    http->m_d->maxResponseSize = cmd->maxResponseSize;
    std::list<std::string> headers = cmd->headers;
    headers.push_back(kJsonContentType);
    // A start that fails reports REQUEST_ERROR as a queued message, so the
    // request record stays valid here.
    http->StartReq1(getCmdVerbName(cmd->verbType, cmd->data.size() >= 1), cmd->url, cmd->data, headers);
}

VLHttp* VLHttpMgr::getFreeVLHttp(const std::string& url, const std::string& connectTo)
{
    VLUrlInfo info;
    VLSplitURL(url, info);
    std::string key = info.scheme + "://" + info.host + ":" + std::to_string(info.port);
    // A connection made to another address is another server.
    if (!connectTo.empty())
        key += "@" + connectTo;

    auto it = d->freeHttps.find(key);
    if (it != d->freeHttps.end()) {
        VLHttp* http = nullptr;
        if (!it->second.empty()) {
            http = it->second.front(); // the longest idle first
            it->second.pop_front();
        }
        if (it->second.empty())
            d->freeHttps.erase(it);
        if (http)
            return http;
    }
    VLHttp* http = new VLHttp(d->session, "VLHttp");
    http->setProperty("svr", VLVariant(key));
    connect(http, VLHttp::REQUEST_ERROR, new VLMsgHander<VLHttpMgr>(&VLHttpMgr::Hand_REQUEST_ERROR));
    connect(http, VLHttp::REQUEST_SUCCESS, new VLMsgHander<VLHttpMgr>(&VLHttpMgr::Hand_REQUEST_SUCCESS));
    return http;
}

VLHttpMgr::httpCmd* VLHttpMgr::GetCmdByCmdID(const std::string& cmdID)
{
    auto it = d->cmds.find(cmdID);
    return it == d->cmds.end() ? nullptr : &it->second;
}

VLHttpMgr::httpCmd* VLHttpMgr::GetHttpCmdByHttpMsgSender(const VLMsgObj* sender)
{
    if (!sender)
        return nullptr;
    httpCmd* cmd = GetCmdByCmdID(propertyString(const_cast<VLMsgObj*>(sender), "cmdID"));
    // A late message from a request object that already serves another
    // request (or none) must not end the wrong one.
    return cmd && cmd->http == sender ? cmd : nullptr;
}

void VLHttpMgr::RmCmdByCmdID(const std::string& cmdID)
{
    auto it = d->cmds.find(cmdID);
    if (it == d->cmds.end())
        return;
    VLHttp* http = it->second.http;
    // cmdID may be the key of the entry erased next (clear passes it).
    d->deadlines.erase(cmdID);
    DoneFn dropped = takeDoneFn(d->doneFns, cmdID); // a cancelled request's callable dies uncalled
    d->cmds.erase(it);
    if (!http)
        return;
    if (!http->IsRequesting() && http->IsConnectionValide()) {
        http->setProperty("time", VLVariant(GetTickCount_64()));
        http->setProperty("cmdID", VLVariant(std::string()));
        d->freeHttps[propertyString(http, "svr")].push_back(http);
    } else {
        delete http; // aborts a running request
    }
}

void VLHttpMgr::Hand_REQUEST_SUCCESS(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender)
{
    httpCmd* cmd = GetHttpCmdByHttpMsgSender(sender);
    if (!cmd)
        return;
    VLByteArray body = msg->varMap.value("_var").toByteArray();
    int code = cmd->http->GetHttpStatusCode();
    cmd->http->FinishReq();
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "http rsp(httpCode:%d), url:%s, cmdID:%s, datLen:%d", code,
                   cmd->url.c_str(), cmd->cmdID.c_str(), body.size());
    // Taken out of the record it is about to leave (RmCmdByCmdID reads only
    // its request object): the callback may reuse the id or cancel requests.
    httpCmd done = std::move(*cmd);
    DoneFn fn = takeDoneFn(d->doneFns, done.cmdID);
    RmCmdByCmdID(done.cmdID);
    if (fn)
        fn(makeResult(done, code, 0, std::string(), body));
    else if (done.callBack)
        done.callBack->httpRsp(done.cmdID, code, body, done.usrParams);
}

void VLHttpMgr::Hand_REQUEST_ERROR(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender)
{
    httpCmd* cmd = GetHttpCmdByHttpMsgSender(sender);
    if (!cmd)
        return;
    httpCmd done = std::move(*cmd); // as in Hand_REQUEST_SUCCESS
    DoneFn fn = takeDoneFn(d->doneFns, done.cmdID);
    RmCmdByCmdID(done.cmdID);
    VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http failed(err:%d), url:%s, cmdID:%s", static_cast<int>(msg->param1),
                   done.url.c_str(), done.cmdID.c_str());
    const auto code = static_cast<unsigned long>(msg->param1);
    if (fn)
        fn(makeResult(done, 0, code, errorTextOf(code), VLByteArray()));
    else if (done.callBack)
        done.callBack->httpErr(done.cmdID, static_cast<unsigned long>(msg->param1), VLByteArray(), done.usrParams);
}

// Ends one request with 12002: abort, callback, then removal. The callback
// runs while the request is still recorded, so a new request with the same id
// from inside it is refused; its arguments are copies that stay valid.
void VLHttpMgr::failRequest(const std::string& cmdID, const char* logFormat, const char* errorText)
{
    httpCmd* cmd = GetCmdByCmdID(cmdID);
    if (!cmd)
        return; // ended meanwhile by an earlier callback
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", logFormat, cmd->url.c_str(), cmdID.c_str());
    if (cmd->http)
        cmd->http->AbortReq();
    httpCmd copy = *cmd;
    if (DoneFn fn = takeDoneFn(d->doneFns, cmdID)) {
        // Ended before the call, so that the callable may reuse the id.
        RmCmdByCmdID(cmdID);
        fn(makeResult(copy, 0, kTimeoutError, errorText, VLByteArray()));
        return;
    }
    if (copy.callBack)
        copy.callBack->httpErr(copy.cmdID, kTimeoutError, VLByteArray(), copy.usrParams);
    // Remove what the callback left: only the request we failed, not a new
    // one that took its id after a cancel inside the callback.
    httpCmd* still = GetCmdByCmdID(cmdID);
    if (still && still->startTime == copy.startTime && still->http == copy.http)
        RmCmdByCmdID(cmdID);
}

void VLHttpMgr::Hand_SelectFinished(const std::shared_ptr<VLMsg>& msg, const VLMsgObj*)
{
    std::vector<std::string> waiting;
    for (const auto& c : d->cmds) {
        if (c.second.bSubUrl == 1)
            waiting.push_back(c.first);
    }
    if (msg->param1 > 0) {
        for (const std::string& id : waiting) {
            httpCmd* cmd = GetCmdByCmdID(id);
            if (cmd && cmd->bSubUrl == 1)
                onHttpReq(id);
        }
        return;
    }
    for (const std::string& id : waiting)
        failRequest(id, "http select null, remove sub request, url:%s, cmdID:%s", "no server could be selected");
}

void VLHttpMgr::onMonitorTimeout()
{
    std::int64_t now = GetTickCount_64();
    std::vector<std::string> expired;
    for (const auto& c : d->cmds) {
        if (c.second.startTime < now - d->httpTimeout && !d->deadlines.count(c.first))
            expired.push_back(c.first);
    }
    for (const std::string& id : expired)
        failRequest(id, "http request timeout, remove it, url:%s, cmdID:%s", "timeout");

    for (auto it = d->freeHttps.begin(); it != d->freeHttps.end();) {
        auto& list = it->second;
        for (auto h = list.begin(); h != list.end();) {
            if ((*h)->property("time").toInt64() < now - kPoolIdleLimitMs) {
                delete *h;
                h = list.erase(h);
            } else {
                ++h;
            }
        }
        it = list.empty() ? d->freeHttps.erase(it) : std::next(it);
    }
}

void VLHttpMgr::cancelHttpReq(const std::string& cmdID)
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::cancelHttpReq"))
        return;
    httpCmd* cmd = GetCmdByCmdID(cmdID);
    if (!cmd)
        return;
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "cancel httpCmd url:%s, cmdID:%s!", cmd->url.c_str(), cmdID.c_str());
    RmCmdByCmdID(cmdID);
}

void VLHttpMgr::cancelHttpReq(VLHttpMgrCallBack* cb)
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::cancelHttpReq"))
        return;
    std::vector<std::string> ids;
    for (const auto& c : d->cmds) {
        if (c.second.callBack == cb)
            ids.push_back(c.first);
    }
    for (const std::string& id : ids)
        cancelHttpReq(id);
}

void VLHttpMgr::clear()
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::clear"))
        return;
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "cancel all http cmd!");
    while (!d->cmds.empty())
        RmCmdByCmdID(d->cmds.begin()->first);
    for (auto& pool : d->freeHttps) {
        for (VLHttp* h : pool.second)
            delete h;
    }
    d->freeHttps.clear();
}

void VLHttpMgr::setHttpTimeout(int ms)
{
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "setHttpTimeout:%d", ms);
    d->httpTimeout = ms;
}

int VLHttpMgr::httpTimeout() const
{
    return d->httpTimeout;
}

void VLHttpMgr::setProxy(const VLNetworkProxy& proxy)
{
    // The session keeps it for getProxy, so that any thread may set it.
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "NetworkProxy type:%d, host:%s, port:%d, name:%s", proxy.type,
                   proxy.host.c_str(), static_cast<int>(proxy.port), proxy.name.c_str());
    d->session.SetProxy(proxy);
}

const VLNetworkProxy& VLHttpMgr::getProxy() const
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::getProxy")) {
        static const VLNetworkProxy none;
        return none;
    }
    d->proxy = d->session.GetProxy();
    return d->proxy;
}

int VLHttpMgr::setMaxResponseSize(std::int64_t bytes)
{
    return d->session.SetMaxResponseSize(bytes);
}

std::int64_t VLHttpMgr::maxResponseSize() const
{
    return d->session.GetMaxResponseSize();
}

int VLHttpMgr::setCACertificates(const std::string& path)
{
    return d->session.SetCACertificates(path);
}

std::string VLHttpMgr::getCACertificates() const
{
    return d->session.GetCACertificates();
}

void VLHttpMgr::selectHttpServers(const std::string& svrs, bool bHttps, bool bExplainDomain)
{
    // The selector carries a call from another thread to its own.
    if (d->threadMgr) {
        d->share->onSelector([svrs, bHttps, bExplainDomain](VLHttpSvrSelect& sel) {
            sel.selectSvrs(svrs, bHttps, bExplainDomain, VLVariant());
        });
        return;
    }
    d->svrSelect->selectSvrs(svrs, bHttps, bExplainDomain, VLVariant());
}

void VLHttpMgr::reselectHttpServer()
{
    if (d->threadMgr) {
        d->share->onSelector([](VLHttpSvrSelect& sel) { sel.reselectSvrs(VLVariant()); });
        return;
    }
    d->svrSelect->reselectSvrs(VLVariant());
}

const std::string& VLHttpMgr::getHttpServers() const
{
    if (!onOwnerThread("VELLORA::VLHttpMgr::getHttpServers"))
        return emptyString();
    if (!d->threadMgr)
        return d->svrSelect->svrs();
    d->serversCopy = d->share->state().svrs;
    return d->serversCopy;
}

std::string VLHttpMgr::getSelectedHttpSvr(bool bFirstIfNone) const
{
    const HttpSelectionShare::State sel = d->share->state();
    if (!sel.selectedSvr.empty() || !bFirstIfNone)
        return sel.selectedSvr;
    std::vector<std::string> entries;
    stdstring::SplitString(entries, sel.svrs, ';', false);
    return entries.empty() ? std::string() : entries.front();
}

bool VLHttpMgr::isHttps() const
{
    return d->share->state().bHttps;
}

int VLHttpMgr::getSvrAPIVer() const
{
    return d->share->state().apiVersion;
}

std::int64_t VLHttpMgr::getSvrTimestamp() const
{
    return d->share->state().timestamp();
}

VLHttpSvrSelect& VLHttpMgr::svrSelector()
{
    return *d->svrSelect;
}

} // namespace VELLORA
