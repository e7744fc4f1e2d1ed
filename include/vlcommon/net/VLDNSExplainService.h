// Asynchronous name resolution. Lookups run on up to 4 worker threads
// ("ExplainObj") at once; further lookups wait for a free worker in the order
// they were asked, and a worker ends when no lookup waits. Lookups answer in
// the order they complete; the answer comes back as message 0 of the service,
// emitted on the service's thread to every object connected to it:
//
//   connect(&VLDNSExplainService::getInstanse(), VLDNSExplainService::MSG_EXPLAINED,
//           new VLMsgHander<Me>(&Me::onResolved));
//   VLDNSExplainService::ExplainDat dat;
//   dat.obj = this; dat.domain = "example.org:443";
//   VLDNSExplainService::getInstanse().Explain(dat);
//
//   void Me::onResolved(const VLMsgPtr& msg, const VLMsgObj*) {
//       const VLVariantMap& m = msg->varMap; // shared message: read only
//       auto* dat = m["_var"].customData<VLDNSExplainService::ExplainDat>(VAR_EXPLAINDAT);
//       if (dat && dat->obj == this) ... msg->param1 == 0 ? m["_ips"].toString() : failed
//   }
#pragma once

#include <string>

#include "vlcommon/core/VLVariant.h"
#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsgObj.h"

namespace VELLORA {

class VLDNSExplainServicePrivate;

// Asynchronous name resolution; answers are emitted as MSG_EXPLAINED.
class VLCOMMON_EXPORT VLDNSExplainService : public VLMsgObj {
public:
    // Emitted once per Explain: param1 0 when resolved, -1 when not; "_var"
    // holds the request's ExplainDat (custom type VAR_EXPLAINDAT), "_ips" the
    // addresses joined by ";" (empty on failure).
    enum { MSG_EXPLAINED = 0 };

    // One lookup request, carried back unchanged in its answer.
    struct VLCOMMON_EXPORT ExplainDat {
        VLMsgObj* obj = nullptr; // the requester, carried back to recognise its answers
        std::string domain;      // "host", "host:port" or "[ipv6]:port"
        VLVariant usrData;       // carried back unchanged
    };

    // The process-wide service, created by the first call on the calling
    // thread, which becomes the thread its answers are emitted on; safe to
    // call first from several threads at once. It lives until process exit.
    static VLDNSExplainService& getInstanse();

    // Starts resolving getHostStr(dat.domain). An IP literal is answered at
    // once (emitted before Explain returns); a name goes to a worker thread,
    // or waits for one when 4 are busy. When no worker can be started (no
    // thread or descriptor left) and none is busy, the name is answered at
    // once as not resolved (param1 -1). Always true. Call on the service's thread.
    bool Explain(const ExplainDat& dat);

    // The worker's answer (message 1 of its ExplainObj); service's thread.
    void slot_domainLookup(const VLMsgPtr& msg, const VLMsgObj* sender);

private:
    VLDNSExplainService();
    ~VLDNSExplainService() override;
    void answer(const ExplainDat& dat, std::int64_t code, const VLVariant& ips);
    VLDNSExplainServicePrivate* d() const;
};

} // namespace VELLORA
