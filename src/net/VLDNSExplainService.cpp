#include "vlcommon/net/VLDNSExplainService.h"

#include <cstdint>
#include <deque>
#include <map>

#include "msg/VLMsgObj_p.h"
#include "vlcommon/msg/VLThread.h"
#include "vlcommon/net/VLNetUtils.h"

namespace VELLORA {

namespace {

constexpr int kLookup = 0;   // to the worker: "_var" = the host
constexpr int kLookedUp = 1; // from the worker: param1 0 / -1, "_ips"

// Lookups resolving at once; the rest wait in order. Each worker is a thread
// with its own descriptors, so an unbounded number of them ran a process out
// of both.
constexpr std::size_t kMaxWorkers = 4;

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
    struct Pending {
        VLDNSExplainService::ExplainDat dat;
        std::string host;
    };
    // Touched on the service's thread only: the busy workers (at most
    // kMaxWorkers) and the lookups waiting for one, oldest first.
    std::map<VLThread*, Lookup> lookups;
    std::deque<Pending> pending;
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
    if (!IsDomain(host)) {
        answer(dat, 0, host);
        return true;
    }
    auto& lookups = d()->lookups;
    if (lookups.size() >= kMaxWorkers) {
        d()->pending.push_back({dat, host});
        return true;
    }
    VLThread* t = VLThread::createThread<ExplainObj>("ExplainObj");
    VLMsgObj* worker = t ? t->getThreadObj() : nullptr;
    if (worker) {
        connect(worker, kLookedUp, new VLMsgHander<VLDNSExplainService>(&VLDNSExplainService::slot_domainLookup));
        lookups[t] = VLDNSExplainServicePrivate::Lookup{worker, dat};
        static_cast<ExplainObj*>(worker)->request(host);
        return true;
    }
    if (t) {
        t->stop(0, false);
        t->wait(0xFFFFFFFFul);
        delete t;
    }
    if (!lookups.empty()) {
        // No thread or descriptor for another worker now: wait for a busy one.
        d()->pending.push_back({dat, host});
        return true;
    }
    // No worker at all: a failed resolution, not a lookup that never answers.
    answer(dat, -1, std::string());
    return true;
}

void VLDNSExplainService::answer(const ExplainDat& dat, std::int64_t code, const VLVariant& ips)
{
    VLVariantMap m;
    m["_var"] = VLVariant::fromCustom(VAR_EXPLAINDAT, dat);
    m["_ips"] = ips;
    emitMsg(std::make_shared<VLMsg>(MSG_EXPLAINED, code, 0, m));
}

void VLDNSExplainService::slot_domainLookup(const VLMsgPtr& msg, const VLMsgObj* sender)
{
    auto& lookups = d()->lookups;
    auto it = lookups.begin();
    while (it != lookups.end() && it->second.worker != sender)
        ++it;
    if (it == lookups.end())
        return;
    const ExplainDat dat = it->second.dat;
    auto& pending = d()->pending;
    if (!pending.empty()) {
        // The worker takes the oldest waiting lookup.
        it->second.dat = std::move(pending.front().dat);
        static_cast<ExplainObj*>(it->second.worker)->request(pending.front().host);
        pending.pop_front();
    } else {
        VLThread* t = it->first;
        lookups.erase(it);
        disConnect(const_cast<VLMsgObj*>(sender), kLookedUp);
        // Set to delete itself before it is told to stop, so it cannot end unowned.
        t->autoDelete();
        t->stop(0, false);
    }
    answer(dat, msg->param1, static_cast<const VLVariantMap&>(msg->varMap)["_ips"]);
}

} // namespace VELLORA
