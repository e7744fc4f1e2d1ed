#include "vlcommon/msg/VLTimer.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "msg/VLMsgRouting_p.h"
#include "msg/VLTimer_p.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"

namespace VELLORA {

namespace {

// A started VLTimer as the timer thread finds it. The timer thread gets the
// timer's id, never its address: the callback's int parameters cannot carry a
// pointer on 64 bits, and an id that is no longer here means the timer was
// stopped or destroyed meanwhile.
struct StartedTimer {
    VLTimer* timer;
    std::shared_ptr<VLTimerPrivate> priv;
    int ownerThreadId;
};

struct StartedTimers {
    std::mutex mutex; // the timer mutex
    std::unordered_map<int, StartedTimer> byId;
};

StartedTimers& started()
{
    static StartedTimers* s = new StartedTimers; // never destroyed, like the timer thread
    return *s;
}

} // namespace

namespace timerdetail {

bool isPending(const VLTimer* timer)
{
    StartedTimers& s = started();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.byId.find(timer->getTimerID());
    return it != s.byId.end() && it->second.timer == timer && it->second.priv->pending;
}

} // namespace timerdetail

VLTimer::VLTimer(const char* name) : VLMsgObj(new VLTimerPrivate)
{
    setObjName(name ? name : "VLTimer");
    d()->timerId = MakeTimerID();
}

VLTimer::~VLTimer()
{
    stop();
}

VLTimerPrivate* VLTimer::d() const
{
    return static_cast<VLTimerPrivate*>(d_ptr.get());
}

void VLTimer::start()
{
    stop();
    inner_start();
}

void VLTimer::start(int intervalMs)
{
    d()->interval = intervalMs;
    stop();
    inner_start();
}

void VLTimer::start(int intervalMs, VLMsgObj* obj, VLMsgFuncBase* func)
{
    if (intervalMs <= 0 || !obj || obj->getOwnerThreadID() != getOwnerThreadID())
        return;
    stop();
    VLTimerPrivate* p = d();
    p->interval = intervalMs;
    p->handlerObj = obj;
    p->handlerFunc = func;
    inner_start();
}

void VLTimer::stop()
{
    VLTimerPrivate* p = d();
    if (!p->active)
        return;
    {
        StartedTimers& s = started();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.byId.erase(p->timerId);
    }
    // Waits for a callback that is routing an expiry right now, so the
    // removal below also catches that one.
    StopVLTimer(p->timerId);
    p->active = false;
    // The flag is set before an expiry is queued and cleared only once it
    // has been handled or removed: without it there is nothing to look for.
    if (p->pending.exchange(false))
        routing::removeTimerRecords(getOwnerThreadID(), this, p->timerId);
}

void VLTimer::setInterval(int intervalMs)
{
    VLTimerPrivate* p = d();
    if (p->interval == intervalMs)
        return;
    const bool wasActive = p->active;
    stop();
    p->interval = intervalMs;
    if (wasActive)
        inner_start();
}

void VLTimer::setSingleShot(bool singleShot)
{
    VLTimerPrivate* p = d();
    if (p->singleShot == singleShot)
        return;
    const bool wasActive = p->active;
    stop();
    p->singleShot = singleShot;
    if (wasActive)
        inner_start();
}

void VLTimer::setHander(VLMsgObj* obj, VLMsgFuncBase* func)
{
    VLTimerPrivate* p = d();
    if (!obj || (obj == p->handlerObj && func == p->handlerFunc) || obj->getOwnerThreadID() != getOwnerThreadID())
        return;
    const bool wasActive = p->active;
    stop();
    p->handlerObj = obj;
    p->handlerFunc = func;
    if (wasActive)
        inner_start();
}

bool VLTimer::isActive() const
{
    return d()->active;
}

bool VLTimer::isSingleShot() const
{
    return d()->singleShot;
}

int VLTimer::interval() const
{
    return d()->interval;
}

int VLTimer::getTimerID() const
{
    return d()->timerId;
}

VLMsgObj* VLTimer::handerObj() const
{
    return d()->handlerObj;
}

VLMsgFuncBase* VLTimer::handerFunc() const
{
    return d()->handlerFunc;
}

void VLTimer::inner_start()
{
    VLTimerPrivate* p = d();
    if (p->interval < 1 || !p->handlerObj)
        return;
    {
        StartedTimers& s = started();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.byId[p->timerId] = StartedTimer{this, std::shared_ptr<VLTimerPrivate>(d_ptr, p), getOwnerThreadID()};
        p->pending = false;
    }
    p->active = true;
    ++p->startCount;
    StartVLTimer(p->timerId, p->interval, p->singleShot, &VLTimer::VLTimer_timeoutCallBack, 0, 0);
}

void VLTimer::VLTimer_timeoutCallBack(int timerId, int, int)
{
    VLThreadMsgQueue::MsgDat rec;
    int ownerThreadId;
    {
        StartedTimers& s = started();
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.byId.find(timerId);
        // Stopped meanwhile, or an expiry still waits: drop this one.
        if (it == s.byId.end() || it->second.priv->pending.exchange(true))
            return;
        rec.receiver = it->second.timer;
        rec.sender = it->second.timer;
        rec.receiverPriv = it->second.priv;
        ownerThreadId = it->second.ownerThreadId;
    }
    rec.msg = std::make_shared<VLMsg>(VLMSG_TIMER_EXPIRED, timerId);
    routing::route(ownerThreadId, rec);
}

void VLTimer::timerMsg(int timerId)
{
    // The handler may destroy this timer: after it, touch only the private
    // part, which this reference keeps alive.
    const std::shared_ptr<VLMsgObjPrivate> keep = d_ptr;
    VLTimerPrivate* p = d();
    if (p->singleShot) {
        // The timer thread has already dropped the entry.
        p->active = false;
        StartedTimers& s = started();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.byId.erase(p->timerId);
    }
    const unsigned int startCount = p->startCount;
    if (VLMsgObj* obj = p->handlerObj) {
        if (VLMsgFuncBase* func = p->handlerFunc)
            func->invoke(obj);
        else
            obj->timerMsg(timerId);
    }
    if (p->startCount == startCount)
        p->pending = false;
}

} // namespace VELLORA
