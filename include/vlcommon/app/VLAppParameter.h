// The typed record of a meeting client's start parameters, read from the
// keys of a packed command line ("-MEET", "-ACNT", "-ACSSVR", ...). Each key
// holds one or more items separated by ";".
//
// Filled once at start-up, then read; no locks. Copies are independent.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "vlcommon/frame/VLExport.h"

class VLMTCmdLineAnalyse;
class VLAppParameterPrivate;

// One access server of "-ACSSVR": "kind:address[:v1[:v2[:v3[:v4]]]]". The
// meaning of the numbers belongs to the modules that use them.
struct SAccessAddressData {
    std::string address;
    unsigned short value1 = 0;
    unsigned short value2 = 4063;
    unsigned short value3 = 0;
    unsigned short value4 = 0;
    int kind = 0;
};

// Typed start parameters of a meeting client, read from a packed command line.
class VLCOMMON_EXPORT VLAppParameter {
public:
    enum MEET_JOIN_TYPE : int {
        JOIN_NORMAL = 0,
        JOIN_MUTE = 1,
        JOIN_PROJECTION = 2,
    };

    // Empty strings and lists, every number 0 and every flag false.
    VLAppParameter();
    VLAppParameter(const VLAppParameter& other);
    VLAppParameter& operator=(const VLAppParameter& other);
    ~VLAppParameter();

    // Fills the record from the table of params. Absent keys and items give
    // the defaults (0, false, "", agent name "VELLORA"); numbers are read with
    // stdstring::stoi. With the library's test mode on (SetVLTestMode), the
    // nickname is the "-SMNAME" value.
    void Init(const VLMTCmdLineAnalyse& params);
    // Decodes a packed word (VLMTCmdLineAnalyse::setVLMTStr) and, when that
    // succeeds, fills the record from it. False, with the record unchanged,
    // for a word that does not decode.
    bool Init(const std::string& word);

    int GetDomain() const;
    int GetMeetingID() const;
    const std::string& GetMeetingKey() const;
    const std::string& GetAgentName() const;
    int GetMemberID() const;
    // "-ACNT" item 2; Init stores a 4 as 6.
    unsigned char GetMemberType() const;
    const std::string& GetMemberAuthStr() const;
    // "-ACNT" item 4 decoded from hexadecimal, or the SM name in test mode.
    const std::string& GetNickname() const;
    unsigned char GetDestActor() const;
    int GetWebVer() const;
    const std::string& GetWebServers() const;
    int GetWDTXDType() const;
    int GetWDTMeetID() const;
    void GetLogReportCfg(bool& enabled, std::list<std::string>& servers) const;
    const std::list<SAccessAddressData>& GetAccessList() const;
    const std::string& GetSMName() const;
    bool IsCustomerService() const;
    const std::string& GetInviteCode() const;
    bool IsUseTunnl() const;
    // "-TUNNEL" item 2 with every "," turned into ";".
    const std::string& GetTunnlSvr() const;
    const std::string& sigProxyParam() const;
    bool IsExcludeBadAccess() const;
    const std::string& GetYDYUSERID() const;
    MEET_JOIN_TYPE getMeetJoinType() const;
    const std::string& getProjectionCode() const;
    bool IsMuteJoin() const;
    bool IsProjection() const;

    // Replaces member id, member type (stored as given: no 4 -> 6) and the
    // member authentication text.
    void changeMemberInfo(int memberId, unsigned char memberType, const std::string& authStr);
    void updateParamNickName(const std::string& nickname);

private:
    std::unique_ptr<VLAppParameterPrivate> d;
};
