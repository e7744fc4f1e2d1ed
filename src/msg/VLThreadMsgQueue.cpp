#include "vlcommon/msg/VLThreadMsgQueue.h"

#include <atomic>

#include "msg/VLMsgObj_p.h"
#include "msg/VLThreadMsgQueue_p.h"
#include "msg/VLMsgRouting_p.h"
#include "msg/VLTimer_p.h"
#include "vlcommon/msg/VLSemaphore.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

VLThreadMsgQueue::VLThreadMsgQueue() : d(std::make_unique<VLThreadMsgQueuePrivate>()) {}

VLThreadMsgQueue::~VLThreadMsgQueue()
{
    clear();
}

int VLThreadMsgQueue::addMsg(const MsgDat& rec)
{
    std::lock_guard<platform::BriefMutex> lock(d->mutex);
    return d->push(rec);
}

bool VLThreadMsgQueue::getMsg(MsgDat& rec, bool wait)
{
    for (;;) {
        {
            std::lock_guard<std::mutex> taken(d->takenMutex);
            // Everything that waits, in one step: the posting threads and
            // this one meet on the lock once per batch, not per record.
            if (d->next == d->taken.size() && d->waiting.load(std::memory_order_acquire) != 0) {
                d->taken.clear();
                d->next = 0;
                if (d->taken.capacity() > VLThreadMsgQueuePrivate::kKeptCapacity)
                    VLThreadMsgQueuePrivate::Records().swap(d->taken);
                std::lock_guard<platform::BriefMutex> lock(d->mutex);
                d->taken.swap(d->incoming);
                d->waiting.store(0, std::memory_order_relaxed);
            }
            if (d->next < d->taken.size()) {
                rec = std::move(d->taken[d->next++]);
                return true;
            }
        }
        if (!wait)
            return false;
        // Not holding the taken records' lock: removing records must not wait for a post.
        std::unique_lock<std::mutex> lock(d->mutex.native());
        d->cond.wait(lock, [this] { return !d->incoming.empty(); });
    }
}

void VLThreadMsgQueue::processMsgs()
{
    MsgDat rec;
    while (getMsg(rec, false)) {
        handleRecord(rec);
        rec = MsgDat(); // release the message before waiting for the next
    }
}

void VLThreadMsgQueue::rmMsg(const VLMsgObj* receiver, const VLMsgObj* sender, int msgID, const int* timerId)
{
    const VLMsgObj* anySender = reinterpret_cast<const VLMsgObj*>(1);
    auto match = [&](const MsgDat& r) {
        return r.receiver == receiver && (sender == anySender || r.sender == sender)
               && (msgID == -1 || (r.msg && r.msg->msgID == msgID))
               && (!timerId || (r.msg && r.msg->param1 == static_cast<std::int64_t>(*timerId)));
    };
    VLThreadMsgQueuePrivate::Records removed; // released after the locks: a message may own objects
    auto take = [&](VLThreadMsgQueuePrivate::Records& records, std::size_t from) {
        auto kept = records.begin() + static_cast<std::ptrdiff_t>(from);
        for (auto it = kept; it != records.end(); ++it) {
            if (match(*it))
                removed.push_back(std::move(*it));
            else if (kept++ != it)
                *(kept - 1) = std::move(*it);
        }
        records.erase(kept, records.end());
    };
    std::lock_guard<std::mutex> taken(d->takenMutex);
    std::lock_guard<platform::BriefMutex> lock(d->mutex);
    take(d->taken, d->next);
    take(d->incoming, 0);
    d->waiting.store(d->incoming.size(), std::memory_order_relaxed);
}

void VLThreadMsgQueue::clear()
{
    VLThreadMsgQueuePrivate::Records taken;
    VLThreadMsgQueuePrivate::Records incoming;
    {
        std::lock_guard<std::mutex> takenLock(d->takenMutex);
        std::lock_guard<platform::BriefMutex> lock(d->mutex);
        taken.swap(d->taken);
        d->next = 0;
        incoming.swap(d->incoming);
        d->waiting.store(0, std::memory_order_relaxed);
    }
}

void VLThreadMsgQueue::handleRecord(const MsgDat& rec)
{
    if (rec.msg && rec.msg->msgID == timerdetail::kTimerPassMsg) {
        timerdetail::runPass(*rec.msg, [](VLMsgObj* obj, int timerId) { obj->timerMsg(timerId); });
        return;
    }
    VLMsgObj* receiver = rec.receiver;
    if (!receiver || !rec.msg)
        return;
    VLMsgObjPrivate* priv = rec.receiverPriv ? rec.receiverPriv.get() : receiver->d_ptr.get();

    // The receiver died after the record was queued: drop it unhandled. It
    // can only die on this thread, so it cannot die between here and the call.
    if (priv->destroyed.load(std::memory_order_acquire))
        return;
    if (rec.msg->msgID == VLMSG_INVOKE) {
        // Only the library queues this id; a host's own record with it is dropped.
        if (auto* invoke = dynamic_cast<VLInvokeMsg*>(rec.msg.get())) {
            if (invoke->fn)
                invoke->fn();
            if (rec.sem)
                rec.sem->signal();
        }
        return;
    }
    ConnectInfoPtr conn;
    if (rec.msg->msgID != VLMSG_TIMER_EXPIRED) {
        // Most receivers of posts were never connected to anything: no table
        // to look in, and no lock that the posting threads' side then waits for.
        if (priv->listens.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(priv->mutex);
            auto s = priv->senders.find(rec.sender);
            if (s != priv->senders.end()) {
                auto c = s->second.find(rec.msg->msgID);
                if (c != s->second.end())
                    conn = c->second; // held so that a handler may disconnect itself
            }
        }
        if (!conn && rec.msg->msgID != VLMSG_OBJ_DESTROYED && rec.sender != receiver)
            return; // not connected to that sender: dropped
    }

    if (rec.msg->msgID == VLMSG_TIMER_EXPIRED)
        receiver->timerMsg(static_cast<int>(rec.msg->param1));
    else if (conn && conn->handler)
        conn->handler->invoke(receiver, rec.msg, rec.sender);
    else
        receiver->handMsg(rec.msg, rec.sender);

    if (rec.sem)
        rec.sem->signal();
}

VLWin32ThreadMsgQueue::VLWin32ThreadMsgQueue() : m_threadId(GetNactiveCurrentThreadID()) {}

VLWin32ThreadMsgQueue::~VLWin32ThreadMsgQueue() = default;

int VLWin32ThreadMsgQueue::addMsg(const MsgDat& rec)
{
    int count;
    bool wake;
    {
        std::lock_guard<platform::BriefMutex> lock(d->mutex);
        count = d->push(rec);
        wake = !d->awake;
        d->awake = true;
    }
    // A wake-up that could not be posted (a full system queue) is tried
    // again by the next record.
    if (wake && !postWndMessage(wndHandle(), VL_WAKEUP_MESSAGE, 0, 0)) {
        std::lock_guard<platform::BriefMutex> lock(d->mutex);
        d->awake = false;
    }
    return count;
}

bool VLWin32ThreadMsgQueue::onWndMsg(unsigned int msg, std::uintptr_t, std::intptr_t, std::intptr_t*)
{
    if (msg != VL_WAKEUP_MESSAGE)
        return false;
    {
        // The first record added from here on posts the next wake-up: a
        // handler may run a nested loop that must see it.
        std::lock_guard<platform::BriefMutex> lock(d->mutex);
        d->awake = false;
    }
    processMsgs();
    return true;
}

namespace {
std::atomic<VLMainThreadMsgQueue*> g_mainQueue{nullptr};
}

VLMainThreadMsgQueue::VLMainThreadMsgQueue() = default;

VLMainThreadMsgQueue::~VLMainThreadMsgQueue()
{
    routing::setDefaultMainQueue(nullptr);
    VLMainThreadMsgQueue* self = this;
    g_mainQueue.compare_exchange_strong(self, nullptr);
}

VLMainThreadMsgQueue* VLMainThreadMsgQueue::getInstance()
{
    VLMainThreadMsgQueue* q = g_mainQueue.load();
    if (q)
        return q;
    q = new VLMainThreadMsgQueue;
    g_mainQueue.store(q);
    routing::setDefaultMainQueue(q);
    return q;
}

VLMainThreadMsgQueue* VLMainThreadMsgQueue::instance()
{
    return g_mainQueue.load();
}

} // namespace VELLORA
