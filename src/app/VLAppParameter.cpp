#include "vlcommon/app/VLAppParameter.h"

#include <algorithm>
#include <vector>

#include "vlcommon/app/VLMTCmdLineAnalyse.h"
#include "vlcommon/core/stdstring.h"
#include "vlcommon/frame/VLCommon.h"

using VELLORA::stdstring;

class VLAppParameterPrivate {
public:
    int domain = 0;
    int meetingId = 0;
    std::string meetingKey;
    std::string agentName;
    int memberId = 0;
    unsigned char memberType = 0;
    std::string memberAuthStr;
    std::string nickname;
    unsigned char destActor = 0;
    int webVer = 0;
    std::string webServers;
    int wdtXdType = 0;
    int wdtMeetId = 0;
    bool logReportEnabled = false;
    std::list<std::string> logReportList;
    std::list<SAccessAddressData> accessList;
    std::string smName;
    bool customerService = false;
    std::string inviteCode;
    bool useTunnel = false;
    std::string tunnelServers;
    std::string sigProxyParam;
    bool excludeBadAccess = false;
    std::string ydyUserId;
    VLAppParameter::MEET_JOIN_TYPE joinType = VLAppParameter::JOIN_NORMAL;
    std::string projectionCode;
};

namespace {

// The value of key cut at ";" with empty items dropped.
std::vector<std::string> items(const VLMTCmdLineAnalyse& params, const char* key)
{
    std::vector<std::string> list;
    stdstring::SplitString(list, params.GetParamStrValue(key), ';', false);
    return list;
}

// Item n (1-based) as a number, or 0 when missing.
int number(const std::vector<std::string>& list, std::size_t n)
{
    return list.size() >= n ? stdstring::stoi(list[n - 1]) : 0;
}

bool flag(const std::vector<std::string>& list, std::size_t n)
{
    return number(list, n) != 0;
}

const std::string& text(const std::vector<std::string>& list, std::size_t n)
{
    static const std::string empty;
    return list.size() >= n ? list[n - 1] : empty;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes(hex.size() / 2, '\0');
    if (!bytes.empty())
        VELLORA::HexToBuf(hex.data(), static_cast<unsigned>(hex.size()), reinterpret_cast<unsigned char*>(&bytes[0]));
    return bytes;
}

} // namespace

VLAppParameter::VLAppParameter()
    : d(new VLAppParameterPrivate)
{
}

VLAppParameter::VLAppParameter(const VLAppParameter& other)
    : d(new VLAppParameterPrivate(*other.d))
{
}

VLAppParameter& VLAppParameter::operator=(const VLAppParameter& other)
{
    if (this != &other)
        *d = *other.d;
    return *this;
}

VLAppParameter::~VLAppParameter() = default;

void VLAppParameter::Init(const VLMTCmdLineAnalyse& params)
{
    d->logReportList.clear();
    d->accessList.clear();

    {
        const auto list = items(params, "-DOMAIN");
        d->domain = number(list, 1);
    }
    {
        const auto list = items(params, "-MEET");
        d->meetingId = number(list, 1);
        if (list.size() >= 2)
            d->meetingKey = list[1];
        if (list.size() >= 3)
            d->agentName = list[2];
        if (d->agentName.empty())
            d->agentName = "VELLORA";
    }
    {
        const auto list = items(params, "-ACNT");
        d->memberId = number(list, 1);
        d->memberType = static_cast<unsigned char>(number(list, 2));
        if (d->memberType == 4)
            d->memberType = 6;
        if (list.size() >= 3)
            d->memberAuthStr = list[2];
        d->nickname = fromHex(text(list, 4));
        d->destActor = static_cast<unsigned char>(number(list, 5));
        d->webVer = number(list, 6);
    }
    for (const std::string& item : items(params, "-ACSSVR")) {
        std::vector<std::string> parts;
        stdstring::SplitString(parts, item, ':', false);
        if (parts.size() < 2)
            continue;
        SAccessAddressData entry;
        entry.kind = stdstring::stoi(parts[0]);
        entry.address = parts[1];
        unsigned short* values[4] = { &entry.value1, &entry.value2, &entry.value3, &entry.value4 };
        for (std::size_t i = 2; i < parts.size() && i < 6; ++i)
            *values[i - 2] = static_cast<unsigned short>(stdstring::stoi(parts[i]));
        d->accessList.push_back(entry);
    }
    {
        const auto list = items(params, "-LOGCFG");
        if (!list.empty()) {
            d->logReportEnabled = flag(list, 1);
            d->logReportList.insert(d->logReportList.end(), list.begin() + 1, list.end());
        }
    }
    d->webServers = params.GetParamStrValue("-WEBSVR");
    d->wdtMeetId = 0;
    d->wdtXdType = 0;
    {
        const auto list = items(params, "-SMNAME");
        d->smName = text(list, 1);
        if (VELLORA::GetVLTestMode())
            d->nickname = d->smName;
    }
    {
        const auto list = items(params, "-INVITE");
        d->customerService = false;
        if (!list.empty())
            d->inviteCode = list[0];
        d->customerService = flag(list, 2);
    }
    {
        const auto list = items(params, "-TUNNEL");
        d->useTunnel = flag(list, 1);
        d->tunnelServers = text(list, 2);
        std::replace(d->tunnelServers.begin(), d->tunnelServers.end(), ',', ';');
    }
    d->sigProxyParam = params.GetParamStrValue("-SIGPROXY");
    d->excludeBadAccess = flag(items(params, "-EXCFG"), 1);
    d->ydyUserId = text(items(params, "-YDYUSERID"), 1);
    {
        const auto list = items(params, "-JOINPARAM");
        d->joinType = static_cast<MEET_JOIN_TYPE>(number(list, 1));
        d->projectionCode = text(list, 2);
    }
}

bool VLAppParameter::Init(const std::string& word)
{
    VLMTCmdLineAnalyse params;
    if (!params.setVLMTStr(word))
        return false;
    Init(params);
    return true;
}

int VLAppParameter::GetDomain() const
{
    return d->domain;
}
int VLAppParameter::GetMeetingID() const
{
    return d->meetingId;
}
const std::string& VLAppParameter::GetMeetingKey() const
{
    return d->meetingKey;
}
const std::string& VLAppParameter::GetAgentName() const
{
    return d->agentName;
}
int VLAppParameter::GetMemberID() const
{
    return d->memberId;
}
unsigned char VLAppParameter::GetMemberType() const
{
    return d->memberType;
}
const std::string& VLAppParameter::GetMemberAuthStr() const
{
    return d->memberAuthStr;
}
const std::string& VLAppParameter::GetNickname() const
{
    return d->nickname;
}
unsigned char VLAppParameter::GetDestActor() const
{
    return d->destActor;
}
int VLAppParameter::GetWebVer() const
{
    return d->webVer;
}
const std::string& VLAppParameter::GetWebServers() const
{
    return d->webServers;
}
int VLAppParameter::GetWDTXDType() const
{
    return d->wdtXdType;
}
int VLAppParameter::GetWDTMeetID() const
{
    return d->wdtMeetId;
}

void VLAppParameter::GetLogReportCfg(bool& enabled, std::list<std::string>& servers) const
{
    enabled = d->logReportEnabled;
    servers = d->logReportList;
}

const std::list<SAccessAddressData>& VLAppParameter::GetAccessList() const
{
    return d->accessList;
}
const std::string& VLAppParameter::GetSMName() const
{
    return d->smName;
}
bool VLAppParameter::IsCustomerService() const
{
    return d->customerService;
}
const std::string& VLAppParameter::GetInviteCode() const
{
    return d->inviteCode;
}
bool VLAppParameter::IsUseTunnl() const
{
    return d->useTunnel;
}
const std::string& VLAppParameter::GetTunnlSvr() const
{
    return d->tunnelServers;
}
const std::string& VLAppParameter::sigProxyParam() const
{
    return d->sigProxyParam;
}
bool VLAppParameter::IsExcludeBadAccess() const
{
    return d->excludeBadAccess;
}
const std::string& VLAppParameter::GetYDYUSERID() const
{
    return d->ydyUserId;
}
VLAppParameter::MEET_JOIN_TYPE VLAppParameter::getMeetJoinType() const
{
    return d->joinType;
}
const std::string& VLAppParameter::getProjectionCode() const
{
    return d->projectionCode;
}
bool VLAppParameter::IsMuteJoin() const
{
    return d->joinType == JOIN_MUTE;
}
bool VLAppParameter::IsProjection() const
{
    return d->joinType == JOIN_PROJECTION;
}

void VLAppParameter::changeMemberInfo(int memberId, unsigned char memberType, const std::string& authStr)
{
    d->memberId = memberId;
    d->memberType = memberType;
    d->memberAuthStr = authStr;
}

void VLAppParameter::updateParamNickName(const std::string& nickname)
{
    d->nickname = nickname;
}
