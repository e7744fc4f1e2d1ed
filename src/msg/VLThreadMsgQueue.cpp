#include "vlcommon/msg/VLThreadMsgQueue.h"

#include <atomic>

#include "msg/VLMsgObj_p.h"
#include "msg/VLMsgRouting_p.h"
#include "msg/VLTimer_p.h"
#include "vlcommon/msg/VLSemaphore.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

VLThreadMsgQueue::VLThreadMsgQueue() = default;

VLThreadMsgQueue::~VLThreadMsgQueue()
{
    clear();
}

int VLThreadMsgQueue::addMsg(const MsgDat& rec)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(rec);
    int count = static_cast<int>(m_records.size());
    if (count < 2)
        m_cond.notify_one();
    return count;
}

bool VLThreadMsgQueue::getMsg(MsgDat& rec, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_records.empty()) {
        if (!wait)
            return false;
        m_cond.wait(lock);
    }
    rec = std::move(m_records.front());
    m_records.pop_front();
    return true;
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
    std::deque<MsgDat> removed; // released after the lock: a message may own objects
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_records.begin(); it != m_records.end();) {
            bool match = it->receiver == receiver && (sender == anySender || it->sender == sender)
                         && (msgID == -1 || (it->msg && it->msg->msgID == msgID))
                         && (!timerId || (it->msg && it->msg->param1 == static_cast<std::int64_t>(*timerId)));
            if (match) {
                removed.push_back(std::move(*it));
                it = m_records.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void VLThreadMsgQueue::clear()
{
    std::deque<MsgDat> removed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        removed.swap(m_records);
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
        std::lock_guard<std::mutex> lock(priv->mutex);
        auto s = priv->senders.find(rec.sender);
        if (s != priv->senders.end()) {
            auto c = s->second.find(rec.msg->msgID);
            if (c != s->second.end())
                conn = c->second; // held so that a handler may disconnect itself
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
    int count = VLThreadMsgQueue::addMsg(rec);
    if (count <= 1)
        postWndMessage(wndHandle(), VL_WAKEUP_MESSAGE, 0, 0);
    return count;
}

bool VLWin32ThreadMsgQueue::onWndMsg(unsigned int msg, std::uintptr_t, std::intptr_t, std::intptr_t*)
{
    if (msg != VL_WAKEUP_MESSAGE)
        return false;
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
