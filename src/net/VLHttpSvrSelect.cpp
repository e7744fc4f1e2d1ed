#include "vlcommon/net/VLHttpSvrSelect.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <mutex>
#include <vector>

#include "msg/VLObj_p.h"
#include "net/VLHttpSvrSelect_p.h"
#include "platform/VLHttpError.h"
#include "vlcommon/core/VLJson.h"
#include "vlcommon/core/stdstring.h"
#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/net/VLDNSExplainService.h"
#include "vlcommon/net/VLNetUtils.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

constexpr int kSelectLimitMs = 10000;
constexpr int kMainHostWaitMs = 2000;
constexpr unsigned long kInvalidServerResponse = kHttpErrorInvalidResponse;
// A ping answer is a small JSON object.
constexpr std::int64_t kDefaultPingLimit = 65536;

std::mutex g_domainMutex;
std::string& domainSetting()
{
    static std::string domain = "meeting.vlcommon.invalid";
    return domain;
}

} // namespace

class VLHttpSvrSelectPrivate {
public:
    std::string svrs;
    bool bHttps = false;
    bool bExplainDomain = true;
    std::list<std::string> pingList;
    std::string selectedSvr;
    std::string selectedDomain; // the entry selectedSvr was resolved from; empty when none
    VLVariant usrVar;
    std::string candidateSvr;
    std::string candidateDomain;
    std::atomic<std::int64_t> pingLimit{kDefaultPingLimit};
    std::string mainHost;
    int apiVersion = 0;
    std::int64_t svrTime = 0;
    std::int64_t svrTimeTick = 0;
    VLTimer selTimer{"HttpSvrSelTimer"};
    VLTimer mainSvrTimer{"HttpSvrSel2Timer"};
    std::unique_ptr<VLMsgFuncBase> selHandler;
    std::unique_ptr<VLMsgFuncBase> mainHandler;
    VLHttpMgr* httpMgr = nullptr;
    std::shared_ptr<HttpSelectionShare> share;

    // Hands the selection to the other threads; after every change.
    void publish() const
    {
        HttpSelectionShare::State st;
        st.svrs = svrs;
        st.bHttps = bHttps;
        st.selecting = selTimer.isActive();
        st.selectedSvr = selectedSvr;
        st.selectedDomain = selectedDomain;
        st.apiVersion = apiVersion;
        st.svrTime = svrTime;
        st.svrTimeTick = svrTimeTick;
        share->publish(st);
    }
};

std::string HttpSelectionShare::State::urlFor(const std::string& subUrl) const
{
    if (bHttps && !selectedDomain.empty() && !selectedSvr.empty())
        return VLHttpSvrSelect::makeUrl(selectedDomain, true, subUrl);
    return VLHttpSvrSelect::makeUrl(selectedSvr, bHttps, subUrl);
}

std::string HttpSelectionShare::State::connectAddress() const
{
    if (bHttps && !selectedDomain.empty() && !selectedSvr.empty())
        return getHostStr(selectedSvr);
    return std::string();
}

std::int64_t HttpSelectionShare::State::timestamp() const
{
    if (apiVersion == 0)
        return 0;
    return svrTime + (GetTickCount_64() - svrTimeTick) / 1000;
}

bool HttpSelectionShare::onSelector(std::function<void(VLHttpSvrSelect&)> fn)
{
    // Held while queueing, so that the selector cannot go meanwhile; the code
    // itself runs on its thread, where it is dropped if the selector died.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_selector)
        return false;
    VLHttpSvrSelect* sel = m_selector;
    return VLInvoke(sel, [sel, fn = std::move(fn)] { fn(*sel); });
}

void VLHttpSvrSelect::setDefaultDomain(const std::string& domain)
{
    std::lock_guard<std::mutex> lock(g_domainMutex);
    domainSetting() = domain;
}

std::string VLHttpSvrSelect::defaultDomain()
{
    std::lock_guard<std::mutex> lock(g_domainMutex);
    return domainSetting();
}

namespace {

const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}

} // namespace

VLHttpSvrSelect::VLHttpSvrSelect(VLHttpMgr* mgr) : VLMsgObj("httpSvrSelect"), d(new VLHttpSvrSelectPrivate)
{
    d->httpMgr = mgr;
    d->share = std::make_shared<HttpSelectionShare>(this);
    d->selHandler.reset(new VLMsgHander<VLHttpSvrSelect>(&VLHttpSvrSelect::onTimeout));
    d->mainHandler.reset(new VLMsgHander<VLHttpSvrSelect>(&VLHttpSvrSelect::onMainSvrTimeout));
    connect(&VLDNSExplainService::getInstanse(), VLDNSExplainService::MSG_EXPLAINED,
            new VLMsgHander<VLHttpSvrSelect>(&VLHttpSvrSelect::onDomainExplained));
}

std::shared_ptr<HttpSelectionShare> VLHttpSvrSelect::sharedSelection() const
{
    return d->share;
}

VLHttpSvrSelect::~VLHttpSvrSelect()
{
    d->share->detach();
    stopSelect();
}

void VLHttpSvrSelect::selectSvrs(const std::string& svrs, bool bHttps, bool bExplainDomain, const VLVariant& usrVar)
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this, svrs, bHttps, bExplainDomain, usrVar] { selectSvrs(svrs, bHttps, bExplainDomain, usrVar); });
        return;
    }
    d->svrs = svrs;
    d->bHttps = bHttps;
    d->bExplainDomain = bExplainDomain;
    reselectSvrs(usrVar);
}

void VLHttpSvrSelect::reselectSvrs(const VLVariant& usrVar)
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this, usrVar] { reselectSvrs(usrVar); });
        return;
    }
    d->usrVar = usrVar;
    d->pingList.clear();
    d->selectedSvr.clear();
    d->selectedDomain.clear();
    d->candidateSvr.clear();
    d->candidateDomain.clear();
    d->mainHost.clear();
    d->apiVersion = 0;
    d->svrTime = 0;
    d->svrTimeTick = 0;
    d->selTimer.stop();
    d->mainSvrTimer.stop();

    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "http select svrs(bHttps:%d): %s", d->bHttps ? 1 : 0, d->svrs.c_str());
    std::vector<std::string> entries;
    stdstring::SplitString(entries, d->svrs, ';', false);
    d->pingList.assign(entries.begin(), entries.end());
    if (d->pingList.empty()) {
        finishSelect(std::string(), std::string());
        return;
    }
    const std::string domain = defaultDomain();
    std::vector<std::string> toPing(d->pingList.begin(), d->pingList.end());
    for (const std::string& entry : toPing) {
        if (!domain.empty() && stdstring::startsWith(entry, domain, false))
            d->mainHost = entry;
    }
    if (!d->mainHost.empty())
        d->mainSvrTimer.start(kMainHostWaitMs, this, d->mainHandler.get());
    d->selTimer.start(kSelectLimitMs, this, d->selHandler.get());
    d->publish();
    for (const std::string& entry : toPing) {
        if (!isSelecting())
            break; // an IP-literal answer may finish the selection at once
        startPing(entry, std::string());
    }
}

void VLHttpSvrSelect::stopSelect()
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this] { stopSelect(); });
        return;
    }
    if (!d->pingList.empty())
        VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "http stop select...");
    d->pingList.clear();
    d->selTimer.stop();
    d->mainSvrTimer.stop();
    d->publish();
    if (d->httpMgr)
        d->httpMgr->cancelHttpReq(this);
}

const std::string& VLHttpSvrSelect::svrs() const
{
    if (!onOwnerThread(*this, "VELLORA::VLHttpSvrSelect::svrs"))
        return emptyString();
    return d->svrs;
}

const std::string& VLHttpSvrSelect::getSelectedSvr() const
{
    if (!onOwnerThread(*this, "VELLORA::VLHttpSvrSelect::getSelectedSvr"))
        return emptyString();
    return d->selectedSvr;
}

bool VLHttpSvrSelect::isHttps() const
{
    if (offOwnerThread(*this))
        return d->share->state().bHttps;
    return d->bHttps;
}

bool VLHttpSvrSelect::isSelecting() const
{
    if (offOwnerThread(*this))
        return d->share->state().selecting;
    return d->selTimer.isActive();
}

int VLHttpSvrSelect::getSvrApiVer() const
{
    if (offOwnerThread(*this))
        return d->share->state().apiVersion;
    return d->apiVersion;
}

std::int64_t VLHttpSvrSelect::getSvrTimestamp() const
{
    if (offOwnerThread(*this))
        return d->share->state().timestamp();
    if (d->apiVersion == 0)
        return 0;
    return d->svrTime + (GetTickCount_64() - d->svrTimeTick) / 1000;
}

std::string VLHttpSvrSelect::makeUrl(const std::string& svr, bool bHttps, const std::string& subUrl)
{
    if (svr.empty())
        return std::string();
    return (bHttps ? "https://" : "http://") + svr + subUrl;
}

std::string VLHttpSvrSelect::makeUrlForSelectedSvr(const std::string& subUrl) const
{
    if (offOwnerThread(*this))
        return d->share->state().urlFor(subUrl);
    if (d->bHttps && !d->selectedDomain.empty() && !d->selectedSvr.empty())
        return makeUrl(d->selectedDomain, true, subUrl);
    return makeUrl(d->selectedSvr, d->bHttps, subUrl);
}

std::string VLHttpSvrSelect::connectAddressForSelectedSvr() const
{
    if (offOwnerThread(*this))
        return d->share->state().connectAddress();
    if (d->bHttps && !d->selectedDomain.empty() && !d->selectedSvr.empty())
        return getHostStr(d->selectedSvr);
    return std::string();
}

void VLHttpSvrSelect::setMaxResponseSize(std::int64_t bytes)
{
    if (bytes > 0)
        d->pingLimit = bytes;
}

std::int64_t VLHttpSvrSelect::maxResponseSize() const
{
    return d->pingLimit;
}

void VLHttpSvrSelect::startPing(const std::string& addr, const std::string& domain)
{
    std::string host = getHostStr(addr);
    if (IsDomain(host) && d->bExplainDomain) {
        VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "start domain explain(addr:%s)...", addr.c_str());
        VLDNSExplainService::ExplainDat dat;
        dat.obj = this;
        dat.domain = addr;
        VLDNSExplainService::getInstanse().Explain(dat);
        return;
    }
    if (!d->httpMgr)
        return;
    VLVariantMap params;
    params["svr"] = VLVariant(addr);
    params["domain"] = VLVariant(domain);
    // An https ping of a resolved address names the entry's host, for TLS,
    // and connects to the address.
    const bool pinned = d->bHttps && !domain.empty();
    const std::string url = std::string(d->bHttps ? "https://" : "http://") + (pinned ? domain : addr) + "/servlet/httpping";
    d->httpMgr->pingReq(CreateUUID(), this, url, pinned ? host : std::string(), d->pingLimit, params);
}

// Builds the address to ping for one resolved ip of an entry: brackets around
// IPv6 and the entry's port kept.
static std::string handleIpv6(const std::string& ip, const std::string& addr)
{
    std::string out = ip;
    if (out.find(':') != std::string::npos)
        out = "[" + out + "]";
    std::string host = getHostStr(addr);
    std::string::size_type at = host.empty() ? std::string::npos : addr.find(host);
    if (at != std::string::npos) {
        std::string rest = addr;
        rest.erase(at, host.size());
        // Brackets of an IPv6 entry are not part of its host text.
        if (rest.size() >= 2 && rest[0] == '[' && rest[1] == ']')
            rest.erase(0, 2);
        out += rest;
    }
    return out;
}

void VLHttpSvrSelect::onDomainExplained(const std::shared_ptr<VLMsg>& msg, const VLMsgObj*)
{
    const VLVariant var = msg->varMap.value("_var");
    const auto* dat = var.customData<VLDNSExplainService::ExplainDat>(VAR_EXPLAINDAT);
    if (!dat || dat->obj != this)
        return;
    std::string ips = msg->varMap.value("_ips").toString();
    int code = static_cast<int>(msg->param1);
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "domain %s explain(%d), ips: %s", dat->domain.c_str(), code, ips.c_str());
    if (code != 0 || ips.empty() || !isSelecting())
        return;
    const std::string entry = dat->domain;
    if (stdstring::startsWith(entry, ips, true)) {
        finishSelect(entry, std::string());
        return;
    }
    std::vector<std::string> list;
    stdstring::SplitString(list, ips, ';', false);
    for (const std::string& ip : list) {
        if (!isSelecting())
            break;
        startPing(handleIpv6(ip, entry), entry);
    }
}

void VLHttpSvrSelect::httpRsp(const std::string& cmdID, int httpCode, const VLByteArray& rspData,
                              const VLVariantMap& usrParams)
{
    if (!onOwnerThread(*this, "VELLORA::VLHttpSvrSelect::httpRsp"))
        return;
    httpErr(cmdID, httpCode == 200 ? 0 : kInvalidServerResponse, rspData, usrParams);
}

void VLHttpSvrSelect::httpErr(const std::string&, unsigned long errCode, const VLByteArray& rspData,
                              const VLVariantMap& usrParams)
{
    if (!onOwnerThread(*this, "VELLORA::VLHttpSvrSelect::httpErr") || !isSelecting())
        return;
    const std::string addr = usrParams.value("svr").toString();
    const std::string domain = usrParams.value("domain").toString();
    auto found = std::find(d->pingList.begin(), d->pingList.end(), addr);
    if (found == d->pingList.end() && !domain.empty())
        found = std::find(d->pingList.begin(), d->pingList.end(), domain);
    if (found == d->pingList.end())
        return; // an entry already settled, e.g. a second address of one domain
    d->pingList.erase(found);

    bool ok = false;
    const std::string body(rspData.constData(), static_cast<size_t>(rspData.size()));
    if (errCode == 0) {
        VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "http ping rsp, addr:%s, rspDat:%s", addr.c_str(), body.c_str());
        VLVariantMap map = JsonToVariant(body).toMap();
        int rspCode = map.count("RspCode") ? map.value("RspCode").toInt() : -1;
        if (map.empty() || rspCode != 0) {
            VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http ping rsp, invalide rspCode(%d)!", rspCode);
        } else {
            ok = true;
            VLVariantMap data = map.value("Data").toMap();
            if (!data.empty()) {
                d->apiVersion = data.value("apiVersion").toInt();
                d->svrTime = data.value("curTime").toInt64();
                d->svrTimeTick = GetTickCount_64();
            }
            if (d->candidateSvr.empty()) {
                d->candidateSvr = addr;
                d->candidateDomain = domain;
            }
        }
    } else {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http ping failed(%d), addr:%s, rspDat:%s", static_cast<int>(errCode),
                       addr.c_str(), body.c_str());
    }

    if (d->mainHost.empty() || addr == d->mainHost || domain == d->mainHost) {
        d->mainSvrTimer.stop();
        if (ok) {
            d->candidateSvr = addr; // the main host wins over any earlier answer
            d->candidateDomain = domain;
            stopSelect();
        }
    }
    if (d->pingList.empty())
        finishSelect(d->candidateSvr, d->candidateDomain);
    else
        d->publish(); // the server's clock
}

void VLHttpSvrSelect::onMainSvrTimeout()
{
    if (d->candidateSvr.empty()) {
        VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "httpSvrSelect wait MainHost Timeout!");
        return;
    }
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "httpSvrSelect wait MainHost Timeout");
    finishSelect(d->candidateSvr, d->candidateDomain);
}

void VLHttpSvrSelect::onTimeout()
{
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "httpSvrSelect timeout!");
    finishSelect(d->candidateSvr, d->candidateDomain);
}

void VLHttpSvrSelect::finishSelect(const std::string& svr, const std::string& domain)
{
    d->selectedSvr = svr;
    d->selectedDomain = svr.empty() ? std::string() : domain;
    VLSDKCommonLog(VLSDK_LOG_DEBUG, "http", "http select finished: %s", svr.c_str());
    stopSelect();
    VLVariantMap map;
    map["_var"] = d->usrVar;
    emitMsg(new VLMsg(SELECT_FINISHED, d->selectedSvr.empty() ? 0 : 1, 0, map));
}

} // namespace VELLORA
