#include "vlcommon/msg/VLMsgObj.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "msg/VLMsgObj_p.h"
#include "msg/VLMsgRouting_p.h"
#include "vlcommon/msg/VLOrderLocker.h"
#include "vlcommon/msg/VLSemaphore.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

bool waitHandled(const std::shared_ptr<VLSemaphore>& done, int timeoutMs)
{
    // A record dropped unhandled (its receiver died meanwhile, it was removed,
    // the sender is not connected, no queue serves the thread) never
    // signals; its last copy letting go of the signal tells us instead, so
    // that such a send fails at once rather than waiting out its time-out,
    // or forever.
    constexpr std::int64_t kLookMs = 20;
    const std::int64_t deadline = timeoutMs < 0 ? -1 : GetTickCount_64() + timeoutMs;
    for (;;) {
        std::int64_t slice = kLookMs;
        if (deadline >= 0)
            slice = std::max<std::int64_t>(0, std::min(slice, deadline - GetTickCount_64()));
        if (done->wait(slice))
            return true;
        if (done.use_count() == 1) {
            // The handler signals before its record lets go: take a signal
            // that came just before.
            std::atomic_thread_fence(std::memory_order_acquire);
            return done->wait(0);
        }
        if (deadline >= 0 && GetTickCount_64() >= deadline)
            return false;
    }
}

} // namespace

VLMsgFuncBase::~VLMsgFuncBase() = default;

VLMsgObjPrivate::~VLMsgObjPrivate() = default;

VLMsgObj::VLMsgObj(const char* name) : VLObj(name), d_ptr(std::make_shared<VLMsgObjPrivate>(this)) {}

VLMsgObj::VLMsgObj(VLMsgObjPrivate* priv) : VLObj(), d_ptr(priv ? priv : new VLMsgObjPrivate)
{
    d_ptr->owner = this;
}

VLMsgObj::~VLMsgObj()
{
    objThreadCheck("VELLORA::VLMsgObj::~VLMsgObj");

    VLThread* ownerThread = getOwnerThread();
    emitMsg(std::make_shared<VLMsg>(VLMSG_OBJ_DESTROYED, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(ownerThread)),
                                    static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(this))));

    VLMsgObjPrivate* d = d_ptr.get();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->destroyed.store(true, std::memory_order_release);
    }

    // Remove every connection, one object mutex at a time so that a peer
    // connecting to us concurrently cannot deadlock with us. Connections are
    // released outside the locks: releasing one deletes its handler.
    // Peers are reached through their private parts, copied while our mutex
    // is held: a peer dying on another thread meanwhile must first take our
    // mutex to unlink itself, so it is alive while we copy, and its private
    // part stays alive as long as we hold the copy.
    std::vector<ConnectInfoPtr> dropped;
    std::vector<std::shared_ptr<VLMsgObjPrivate>> receivers;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (auto& byId : d->receivers) {
            for (auto& r : byId.second) {
                if (r.first != this)
                    receivers.push_back(r.first->d_ptr);
                dropped.push_back(std::move(r.second));
            }
        }
        d->receivers.clear();
    }
    for (const auto& rd : receivers) {
        std::lock_guard<std::mutex> lock(rd->mutex);
        auto it = rd->senders.find(this);
        if (it != rd->senders.end()) {
            for (auto& c : it->second)
                dropped.push_back(std::move(c.second));
            rd->senders.erase(it);
        }
    }

    std::vector<std::pair<std::shared_ptr<VLMsgObjPrivate>, std::vector<int>>> senders;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        for (auto& s : d->senders) {
            std::vector<int> ids;
            for (auto& c : s.second) {
                ids.push_back(c.first);
                dropped.push_back(std::move(c.second));
            }
            if (s.first != this)
                senders.emplace_back(s.first->d_ptr, std::move(ids));
        }
        d->senders.clear();
    }
    for (auto& s : senders) {
        const auto& sd = s.first;
        std::lock_guard<std::mutex> lock(sd->mutex);
        for (int id : s.second) {
            auto it = sd->receivers.find(id);
            if (it == sd->receivers.end())
                continue;
            auto r = it->second.find(this);
            if (r != it->second.end()) {
                dropped.push_back(std::move(r->second));
                it->second.erase(r);
            }
            if (it->second.empty())
                sd->receivers.erase(it);
        }
    }
    dropped.clear();

    // Records still queued for us keep d_ptr alive and are dropped on arrival;
    // removing them now just frees their messages early.
    routing::removeRecords(getOwnerThreadID(), this, reinterpret_cast<const VLMsgObj*>(1), -1);
    d->owner = nullptr;
}

void VLMsgObj::connect(VLMsgObj* sender, int msgID, VLMsgFuncBase* handler)
{
    connectHandler(sender, msgID, handler);
}

bool VLMsgObj::connectHandler(VLMsgObj* sender, int msgID, VLMsgFuncBase* handler)
{
    if (!sender || (msgID < 0 && msgID != VLMSG_OBJ_DESTROYED))
        return false;
    VLMsgObjPrivate* d = d_ptr.get();
    VLMsgObjPrivate* sd = sender->d_ptr.get();
    VLOrderLocker lock(d->mutex, sd->mutex);
    if (d->destroyed || sd->destroyed)
        return false; // a dying object takes no new connections
    d->listens.store(true, std::memory_order_release);
    auto& byId = d->senders[sender];
    if (byId.count(msgID)) {
        return false; // the first handler stays in force
    }
    auto info = std::make_shared<ConnectInfo>(msgID, sender, this, handler);
    byId.emplace(msgID, info);
    sd->receivers[msgID][this] = std::move(info);
    return true;
}

void VLMsgObj::disConnect(VLMsgObj* sender, int msgID)
{
    if (!sender)
        return;
    std::vector<ConnectInfoPtr> dropped; // released after the locks
    {
        VLMsgObjPrivate* d = d_ptr.get();
        VLMsgObjPrivate* sd = sender->d_ptr.get();
        VLOrderLocker lock(d->mutex, sd->mutex);
        if (msgID == 0) {
            for (auto& byId : sd->receivers) {
                auto r = byId.second.find(this);
                if (r != byId.second.end()) {
                    dropped.push_back(std::move(r->second));
                    byId.second.erase(r);
                }
            }
            auto s = d->senders.find(sender);
            if (s != d->senders.end()) {
                for (auto& c : s->second)
                    dropped.push_back(std::move(c.second));
                d->senders.erase(s);
            }
        } else {
            auto byId = sd->receivers.find(msgID);
            if (byId != sd->receivers.end()) {
                auto r = byId->second.find(this);
                if (r != byId->second.end()) {
                    dropped.push_back(std::move(r->second));
                    byId->second.erase(r);
                }
            }
            auto s = d->senders.find(sender);
            if (s != d->senders.end()) {
                auto c = s->second.find(msgID);
                if (c != s->second.end()) {
                    dropped.push_back(std::move(c->second));
                    s->second.erase(c);
                }
                // An empty entry would outlive the sender, which no longer
                // knows us and so cannot remove it; our destructor would
                // then reach the dead sender through it.
                if (s->second.empty())
                    d->senders.erase(s);
            }
        }
    }
}

VLThread* VLMsgObj::getOwnerThread() const
{
    return routing::threadOf(getOwnerThreadID());
}

bool invokeOn(VLMsgObj* receiver, const std::shared_ptr<VLMsgObjPrivate>& priv, int ownerThreadId,
              std::function<void()> fn, int timeoutMs)
{
    if (!fn)
        return false;
    if (timeoutMs != 0 && ownerThreadId == GetNactiveCurrentThreadID()) {
        fn(); // waiting for our own queue would only time out
        return true;
    }
    VLThreadMsgQueue::MsgDat rec;
    rec.msg = std::make_shared<VLInvokeMsg>(std::move(fn));
    rec.receiver = receiver;
    rec.sender = receiver;
    rec.receiverPriv = priv;
    if (timeoutMs == 0) {
        routing::route(ownerThreadId, rec);
        return true;
    }
    const auto done = std::make_shared<VLSemaphore>(0);
    rec.sem = done;
    routing::route(ownerThreadId, rec);
    rec = VLThreadMsgQueue::MsgDat(); // from here only the queued record shares the signal with us
    return waitHandled(done, timeoutMs);
}

bool VLInvoke(VLMsgObj* target, std::function<void()> fn, int timeoutMs)
{
    if (!target)
        return false;
    const std::shared_ptr<VLMsgObjPrivate>& priv = VLMsgObjPrivate::shareOf(target);
    if (priv->destroyed.load(std::memory_order_acquire))
        return false;
    return invokeOn(target, priv, target->getOwnerThreadID(), std::move(fn), timeoutMs);
}

bool VLMsgObj::sendMsg(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender, int timeoutMs)
{
    if (!msg || msg->msgID < 0)
        return false;
    if (!sender)
        sender = this;
    if (d_ptr->destroyed.load(std::memory_order_acquire))
        return false;
    VLThreadMsgQueue::MsgDat rec;
    rec.msg = msg;
    rec.receiver = this;
    rec.sender = sender;
    rec.receiverPriv = d_ptr;
    if (timeoutMs == 0) {
        routing::route(getOwnerThreadID(), rec);
        return true;
    }
    const auto done = std::make_shared<VLSemaphore>(0);
    rec.sem = done;
    routing::route(getOwnerThreadID(), rec);
    rec.sem.reset(); // from here only the queued record shares the signal with us
    return waitHandled(done, timeoutMs);
}

bool VLMsgObj::sendMsg(VLMsg* msg, const VLMsgObj* sender, int timeoutMs)
{
    return sendMsg(std::shared_ptr<VLMsg>(msg), sender, timeoutMs);
}

void VLMsgObj::postMsg(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender)
{
    sendMsg(msg, sender, 0);
}

void VLMsgObj::postMsg(VLMsg* msg, const VLMsgObj* sender)
{
    sendMsg(std::shared_ptr<VLMsg>(msg), sender, 0);
}

void VLMsgObj::emitMsg(const std::shared_ptr<VLMsg>& msg)
{
    if (!msg)
        return;
    VLMsgObjPrivate* d = d_ptr.get();
    std::lock_guard<std::mutex> lock(d->mutex);
    auto byId = d->receivers.find(msg->msgID);
    if (byId == d->receivers.end())
        return;
    VLThreadMsgQueue::MsgDat rec;
    rec.msg = msg;
    rec.sender = this;
    for (auto& r : byId->second) {
        rec.receiver = r.first;
        rec.receiverPriv = r.first->d_ptr;
        routing::route(r.first->getOwnerThreadID(), rec);
    }
}

void VLMsgObj::emitMsg(VLMsg* msg)
{
    emitMsg(std::shared_ptr<VLMsg>(msg));
}

void VLMsgObj::removeMsg(const VLMsgObj* sender, int msgID)
{
    routing::removeRecords(getOwnerThreadID(), this, sender, msgID);
}

void VLMsgObj::handMsg(const std::shared_ptr<VLMsg>&, const VLMsgObj*) {}

void VLMsgObj::timerMsg(int) {}

} // namespace VELLORA
