// Picks one web server out of a list of candidates by pinging each at
// "/servlet/httpping" through its HTTP manager.
//
// Policy: a valid answer is HTTP 200 with a JSON object whose "RspCode" is 0.
// When the list holds a main host (an entry beginning with the default
// domain, see setDefaultDomain), its first valid answer wins at once; any
// other valid answer only becomes the candidate, taken when the main host has
// not answered validly within 2 s, when every ping has been answered, or at
// the 10 s limit. Without a main host the first valid answer wins at once.
// Answer order, not latency, decides. Domain entries are resolved through the
// DNS service first when asked to; a DNS answer that arrives after the
// selection ended is ignored. An https ping of a resolved entry (and every
// later request to the server it selects) connects to the resolved address
// while TLS names and checks the entry's host name. A ping answer may hold at
// most setMaxResponseSize() bytes; a longer one fails that ping (12184). Both
// time limits start before the first ping, so that an answer which ends the
// selection at once (an entry that is an IP literal) finds them running. The
// selection ends with message 0:
// param1 1 when a server was selected, 0 otherwise; "_var" the caller's value.
//
// Lives on its manager's thread. Called from another thread: selectSvrs,
// reselectSvrs and stopSelect are carried to the selector's thread (they run
// there later, in order, unless the selector is gone by then); the getters
// that return a value answer from the selection as last published, so that
// the managers of other threads (getThreadHttpMgr) share it; svrs(),
// getSelectedSvr(), httpRsp and httpErr refuse, with a level-3 "thread
// mismatch" log line (svrs() and getSelectedSvr() then give an empty string).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vlcommon/core/VLVariant.h"
#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsgObj.h"
#include "vlcommon/net/VLHttpMgr.h"

namespace VELLORA {

class VLHttpSvrSelectPrivate;
class HttpSelectionShare;

// Picks one web server out of a list of candidates by pinging each.
class VLCOMMON_EXPORT VLHttpSvrSelect : public VLMsgObj, public VLHttpMgrCallBack {
public:
    // Message emitted when a selection finishes.
    static constexpr int SELECT_FINISHED = 0;

    // A message object on the calling thread that pings through mgr, which it
    // does not own and which must outlive it.
    explicit VLHttpSvrSelect(VLHttpMgr* mgr);
    // Stops a running selection without a finish message.
    ~VLHttpSvrSelect() override;

    // Stores the list ("host[:port];...") and flags, then starts a selection.
    void selectSvrs(const std::string& svrs, bool bHttps, bool bExplainDomain, const VLVariant& usrVar);
    // Starts a new selection over the stored list; a running one restarts.
    void reselectSvrs(const VLVariant& usrVar);
    // Ends a running selection without a finish message.
    void stopSelect();

    // The list given to the last selectSvrs; empty before.
    const std::string& svrs() const;
    // The server the last selection picked: the list entry, or for a domain
    // entry resolved first the address that answered. Empty while none is
    // selected, also during a selection.
    const std::string& getSelectedSvr() const;
    // The bHttps of the last selectSvrs; false before.
    bool isHttps() const;
    // True from the start of a selection until it finishes or is stopped.
    bool isSelecting() const;
    // The "apiVersion" of the last valid answer that carried "Data"; 0 before,
    // and again from the start of each selection.
    int getSvrApiVer() const;
    // The server's clock (seconds, its "curTime") advanced by the time since
    // that answer; 0 while getSvrApiVer() is 0.
    std::int64_t getSvrTimestamp() const;

    // "http://" or "https://" + svr + subUrl; empty when svr is empty.
    static std::string makeUrl(const std::string& svr, bool bHttps, const std::string& subUrl);
    // makeUrl for the selected server; empty when none is selected. For an
    // https selection of a resolved domain entry the URL names the entry, so
    // that TLS checks its host name; connectAddressForSelectedSvr() then
    // gives the address to connect to.
    std::string makeUrlForSelectedSvr(const std::string& subUrl) const;
    // The address that requests to makeUrlForSelectedSvr() connect to when
    // that URL names a host other than the one that answered: the host of
    // getSelectedSvr() for an https selection of a resolved domain entry;
    // empty otherwise.
    std::string connectAddressForSelectedSvr() const;

    // The largest ping answer body taken; a longer one fails its ping with
    // 12184. Default 65536. Values <= 0 are ignored.
    void setMaxResponseSize(std::int64_t bytes);
    // The ping answer limit in bytes.
    std::int64_t maxResponseSize() const;

    // The domain of the SDK's own service: a list entry beginning with it
    // (ASCII case-insensitive) is the main host. Process-wide; set it before
    // selections start. The default is a placeholder, "meeting.vlcommon.invalid".
    static void setDefaultDomain(const std::string& domain);
    // The domain set last, else the placeholder. Any thread.
    static std::string defaultDomain();

    // Ping answers, from the manager.
    void httpRsp(const std::string& cmdID, int httpCode, const VLByteArray& rspData,
                 const VLVariantMap& usrParams) override;
    void httpErr(const std::string& cmdID, unsigned long errCode, const VLByteArray& rspData,
                 const VLVariantMap& usrParams) override;

private:
    friend class VLHttpMgr; // reads the published selection
    std::shared_ptr<HttpSelectionShare> sharedSelection() const;
    void startPing(const std::string& addr, const std::string& domain);
    void finishSelect(const std::string& svr, const std::string& domain);
    void onDomainExplained(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender);
    void onTimeout();
    void onMainSvrTimeout();

    std::unique_ptr<VLHttpSvrSelectPrivate> d;
};

} // namespace VELLORA
