#include "vlcommon/net/VLDNSExplainService.h"

#include <cstdint>
#include <map>

#include "msg/VLMsgObj_p.h"
#include "vlcommon/msg/VLThread.h"
#include "vlcommon/net/VLNetUtils.h"

namespace VELLORA {

namespace {

constexpr int kLookup = 0;   // to the worker: "_var" = the host
constexpr int kLookedUp = 1; // from the worker: param1 0 / -1, "_ips"

// Lives on one lookup's worker thread and resolves the host it is sent.
class ExplainObj : public VLMsgObj {
public:
    ExplainObj() : VLMsgObj("ExplainObj") { connect(this, kLookup, new VLMsgHander<ExplainObj>(&ExplainObj::lookup)); }

    void request(const std::string& host)
    {
        VLVariantMap m;
        m["_var"] = host;
        postMsg(std::make_shared<VLMsg>(kLookup, 0, 0, m), this);
    }

private:
    void lookup(const VLMsgPtr& msg, const VLMsgObj*)
    {
        std::string ips;
        const bool ok = GetAllIpByName(static_cast<const VLVariantMap&>(msg->varMap)["_var"].toString(), ips);
        VLVariantMap m;
        m["_ips"] = ips;
        emitMsg(std::make_shared<VLMsg>(kLookedUp, ok ? 0 : -1, 0, m));
    }
};

} // namespace

class VLDNSExplainServicePrivate : public VLMsgObjPrivate {
public:
    struct Lookup {
        VLMsgObj* worker; // the thread's ExplainObj
        VLDNSExplainService::ExplainDat dat;
    };
    // Touched on the service's thread only.
    std::map<VLThread*, Lookup> lookups;
};

VLDNSExplainService::VLDNSExplainService() : VLMsgObj(new VLDNSExplainServicePrivate)
{
    setObjName("CDNSExplainService");
}

VLDNSExplainService::~VLDNSExplainService() = default;

VLDNSExplainServicePrivate* VLDNSExplainService::d() const
{
    return static_cast<VLDNSExplainServicePrivate*>(d_ptr.get());
}

VLDNSExplainService& VLDNSExplainService::getInstanse()
{
    // Never destroyed: lookups may still answer while the process exits, and
    // a message object must not die on a thread other than its own.
    static VLDNSExplainService* instance = new VLDNSExplainService;
    return *instance;
}

bool VLDNSExplainService::Explain(const ExplainDat& dat)
{
    objThreadCheck("VELLORA::VLDNSExplainService::Explain");
    const std::string host = getHostStr(dat.domain);
    if (IsDomain(host)) {
        VLThread* t = VLThread::createThread<ExplainObj>("ExplainObj");
        VLMsgObj* worker = t ? t->getThreadObj() : nullptr;
        if (worker) {
            connect(worker, kLookedUp, new VLMsgHander<VLDNSExplainService>(&VLDNSExplainService::slot_domainLookup));
            d()->lookups[t] = VLDNSExplainServicePrivate::Lookup{worker, dat};
            static_cast<ExplainObj*>(worker)->request(host);
            return true;
        }
        // No thread for the lookup: answer as a failed resolution.
        if (t) {
            t->stop(0, false);
            t->wait(0xFFFFFFFFul);
            delete t;
        }
        VLVariantMap m;
        m["_var"] = VLVariant::fromCustom(VAR_EXPLAINDAT, dat);
        m["_ips"] = std::string();
        emitMsg(std::make_shared<VLMsg>(MSG_EXPLAINED, -1, 0, m));
        return true;
    }
    VLVariantMap m;
    m["_var"] = VLVariant::fromCustom(VAR_EXPLAINDAT, dat);
    m["_ips"] = host;
    emitMsg(std::make_shared<VLMsg>(MSG_EXPLAINED, 0, 0, m));
    return true;
}

void VLDNSExplainService::slot_domainLookup(const VLMsgPtr& msg, const VLMsgObj* sender)
{
    auto& lookups = d()->lookups;
    auto it = lookups.begin();
    while (it != lookups.end() && it->second.worker != sender)
        ++it;
    if (it == lookups.end())
        return;
    VLThread* t = it->first;
    VLVariantMap m;
    m["_var"] = VLVariant::fromCustom(VAR_EXPLAINDAT, it->second.dat);
    m["_ips"] = static_cast<const VLVariantMap&>(msg->varMap)["_ips"];
    lookups.erase(it);
    disConnect(const_cast<VLMsgObj*>(sender), kLookedUp);
    // Set to delete itself before it is told to stop, so it cannot end unowned.
    t->autoDelete();
    t->stop(0, false);
    emitMsg(std::make_shared<VLMsg>(MSG_EXPLAINED, msg->param1, 0, m));
}

} // namespace VELLORA
