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
// meaning of the numbers belongs to the modules that use them. Empty pieces
// between ":" are dropped before counting; numbers are read with
// stdstring::stoi and the values cut to 16 bits.
struct SAccessAddressData {
    std::string address; // piece 2, as written
    unsigned short value1 = 0; // piece 3; 0 when absent
    unsigned short value2 = 4063; // piece 4; 4063 when absent
    unsigned short value3 = 0; // piece 5; 0 when absent
    unsigned short value4 = 0; // piece 6; 0 when absent
    int kind = 0; // piece 1
};

// Typed start parameters of a meeting client, read from a packed command line.
class VLCOMMON_EXPORT VLAppParameter {
public:
    // How the client joins: "-JOINPARAM" item 1.
    enum MEET_JOIN_TYPE : int {
        JOIN_NORMAL = 0,
        JOIN_MUTE = 1,
        JOIN_PROJECTION = 2,
    };

    // Empty strings and lists, every number 0 and every flag false.
    VLAppParameter();
    VLAppParameter(const VLAppParameter& other); // an independent copy of every field
    VLAppParameter& operator=(const VLAppParameter& other); // copies every field
    ~VLAppParameter();

    // Fills the record from the table of params. Absent keys and items give
    // the defaults (0, false, "", agent name "VELLORA"); numbers are read with
    // stdstring::stoi. With the library's test mode on (SetVLTestMode), the
    // nickname is the "-SMNAME" value. Items are counted after empty ones are
    // dropped. A second Init keeps the meeting key, agent name, authentication
    // text, invite code and log-report flag where the new table lacks them;
    // every other field is set again.
    void Init(const VLMTCmdLineAnalyse& params);
    // Decodes a packed word (VLMTCmdLineAnalyse::setVLMTStr) and, when that
    // succeeds, fills the record from it. False, with the record unchanged,
    // for a word that does not decode.
    bool Init(const std::string& word);

    int GetDomain() const; // "-DOMAIN" item 1
    int GetMeetingID() const; // "-MEET" item 1
    const std::string& GetMeetingKey() const; // "-MEET" item 2
    // "-MEET" item 3, "VELLORA" when absent; "" before the first Init.
    const std::string& GetAgentName() const;
    int GetMemberID() const; // "-ACNT" item 1
    // "-ACNT" item 2; Init stores a 4 as 6.
    unsigned char GetMemberType() const;
    const std::string& GetMemberAuthStr() const; // "-ACNT" item 3
    // "-ACNT" item 4 decoded from hexadecimal, or the SM name in test mode.
    const std::string& GetNickname() const;
    unsigned char GetDestActor() const; // "-ACNT" item 5, cut to 8 bits
    int GetWebVer() const; // "-ACNT" item 6
    const std::string& GetWebServers() const; // the whole "-WEBSVR" value, ";" included
    int GetWDTXDType() const; // always 0: no key sets it
    int GetWDTMeetID() const; // always 0: no key sets it
    // enabled: "-LOGCFG" item 1 is a non-zero number (unchanged by an Init
    // whose table has no such item). servers is replaced by the items after it.
    void GetLogReportCfg(bool& enabled, std::list<std::string>& servers) const;
    // One entry per "-ACSSVR" item that has at least a kind and an address, in
    // the order given; other items are skipped.
    const std::list<SAccessAddressData>& GetAccessList() const;
    const std::string& GetSMName() const; // "-SMNAME" item 1
    bool IsCustomerService() const; // "-INVITE" item 2 is a non-zero number
    const std::string& GetInviteCode() const; // "-INVITE" item 1
    bool IsUseTunnl() const; // "-TUNNEL" item 1 is a non-zero number
    // "-TUNNEL" item 2 with every "," turned into ";".
    const std::string& GetTunnlSvr() const;
    const std::string& sigProxyParam() const; // the whole "-SIGPROXY" value, ";" included
    bool IsExcludeBadAccess() const; // "-EXCFG" item 1 is a non-zero number
    const std::string& GetYDYUSERID() const; // "-YDYUSERID" item 1
    // "-JOINPARAM" item 1; any other number is kept as it is, so the value
    // may match no enumerator.
    MEET_JOIN_TYPE getMeetJoinType() const;
    const std::string& getProjectionCode() const; // "-JOINPARAM" item 2
    bool IsMuteJoin() const; // getMeetJoinType() == JOIN_MUTE
    bool IsProjection() const; // getMeetJoinType() == JOIN_PROJECTION

    // Replaces member id, member type (stored as given: no 4 -> 6) and the
    // member authentication text.
    void changeMemberInfo(int memberId, unsigned char memberType, const std::string& authStr);
    void updateParamNickName(const std::string& nickname); // stored as given, not hex-decoded

private:
    std::unique_ptr<VLAppParameterPrivate> d;
};
