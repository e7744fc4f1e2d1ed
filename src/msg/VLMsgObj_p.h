// Not part of the public interface.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "vlcommon/msg/VLMsgObj.h"

namespace VELLORA {

// One connection; shared by the sender's receiver table and the receiver's
// sender table. It owns its handler.
struct ConnectInfo {
    ConnectInfo(int id, VLMsgObj* s, VLMsgObj* r, VLMsgFuncBase* h) : msgID(id), sender(s), receiver(r), handler(h) {}
    ~ConnectInfo() { delete handler; }
    ConnectInfo(const ConnectInfo&) = delete;
    ConnectInfo& operator=(const ConnectInfo&) = delete;

    int msgID;
    VLMsgObj* sender;
    VLMsgObj* receiver;
    VLMsgFuncBase* handler;
};

using ConnectInfoPtr = std::shared_ptr<ConnectInfo>;

class VLMsgObjPrivate {
public:
    explicit VLMsgObjPrivate(VLMsgObj* owner = nullptr) : owner(owner) {}
    virtual ~VLMsgObjPrivate();

    VLMsgObj* owner;
    // Set under mutex, read without it where only the flag matters.
    std::atomic<bool> destroyed{false};
    std::mutex mutex; // guards the tables
    // msgID -> receiver -> connection: who listens to this object.
    std::unordered_map<int, std::map<VLMsgObj*, ConnectInfoPtr>> receivers;
    // sender -> msgID -> connection: whom this object listens to.
    std::unordered_map<const VLMsgObj*, std::unordered_map<int, ConnectInfoPtr>> senders;
};

} // namespace VELLORA
