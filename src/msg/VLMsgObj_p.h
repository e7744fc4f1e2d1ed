// Not part of the public interface.
#pragma once

#include <atomic>
#include <functional>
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

// Reserved id of the records VLInvoke and VLTimer::singleShot queue: the queue
// runs their code instead of a handler. Negative, so no caller can send it;
// -997 makes an owner thread fire its due VLTimers (VLTimer_p.h).
constexpr int VLMSG_INVOKE = -996;

// The message of such a record.
class VLInvokeMsg : public VLMsg {
public:
    explicit VLInvokeMsg(std::function<void()> f) : VLMsg(VLMSG_INVOKE), fn(std::move(f)) {}
    std::function<void()> fn;
};

// Queues fn for receiver, whose private part is priv, on ownerThreadId's queue
// (a receiver destroyed meanwhile drops it there); waits as sendMsg does.
// Any thread.
bool invokeOn(VLMsgObj* receiver, const std::shared_ptr<VLMsgObjPrivate>& priv, int ownerThreadId,
              std::function<void()> fn, int timeoutMs);

class VLMsgObjPrivate {
public:
    explicit VLMsgObjPrivate(VLMsgObj* owner = nullptr) : owner(owner) {}
    virtual ~VLMsgObjPrivate();

    // The private part of obj.
    static VLMsgObjPrivate* of(const VLMsgObj* obj) { return obj->d_ptr.get(); }
    // The same as a share, for what must keep it (VLInvoke's queued record).
    static const std::shared_ptr<VLMsgObjPrivate>& shareOf(const VLMsgObj* obj) { return obj->d_ptr; }

    VLMsgObj* owner;
    // Set under mutex, read without it where only the flag matters.
    std::atomic<bool> destroyed{false};
    // Set under mutex when the object is first connected to a sender, never
    // cleared: until then its table of senders is empty for sure.
    std::atomic<bool> listens{false};
    std::mutex mutex; // guards the tables
    // msgID -> receiver -> connection: who listens to this object.
    std::unordered_map<int, std::map<VLMsgObj*, ConnectInfoPtr>> receivers;
    // sender -> msgID -> connection: whom this object listens to.
    std::unordered_map<const VLMsgObj*, std::unordered_map<int, ConnectInfoPtr>> senders;
};

} // namespace VELLORA
