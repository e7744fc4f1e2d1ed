// Not part of the public interface.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/net/VLHttp.h"
#include "vlcommon/net/VLHttpMgr.h"
#include "vlcommon/net/VLHttpSvrSelect.h"

namespace VELLORA {

class VLHttpMgrPrivate {
public:
    int httpTimeout = 30000;
    VLHttpSession session;
    VLTimer moniTimer{"HttpMoniTimer"};
    std::unique_ptr<VLMsgFuncBase> moniHandler; // the timer does not own its handler
    std::unique_ptr<VLHttpSvrSelect> svrSelect;
    VLNetworkProxy proxy;
    std::map<std::string, VLHttpMgr::httpCmd> cmds;
    std::map<std::string, std::list<VLHttp*>> freeHttps; // pool by "scheme://host:port"
    // Callables of the pending requests that gave one, by command id.
    std::map<std::string, VLHttpMgr::DoneFn> doneFns;
    // Requests with their own time-out: command id -> GetTickCount_64 deadline.
    std::map<std::string, std::int64_t> deadlines;
    VLTimer deadlineTimer{"HttpDeadlineTimer"};
};

} // namespace VELLORA
