// Not part of the public interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "net/VLHttpSvrSelect_p.h"
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/net/VLHttp.h"
#include "vlcommon/net/VLHttpMgr.h"
#include "vlcommon/net/VLHttpSvrSelect.h"

namespace VELLORA {

class VLHttpMgrPrivate {
public:
    std::atomic<int> httpTimeout{30000};
    VLHttpSession session;
    VLTimer moniTimer{"HttpMoniTimer"};
    std::unique_ptr<VLMsgFuncBase> moniHandler; // the timer does not own its handler
    std::unique_ptr<VLHttpSvrSelect> ownSelect; // null for a thread's manager
    // The selector: ownSelect, or for a thread's manager the default
    // manager's (on its own thread; reached through share once gone).
    VLHttpSvrSelect* svrSelect = nullptr;
    std::shared_ptr<HttpSelectionShare> share; // svrSelect's published selection
    bool threadMgr = false;                    // made by getThreadHttpMgr
    std::string serversCopy;                   // getHttpServers of a thread's manager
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
