#include "vlcommon/msg/VLTimer.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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
    unsigned int startCount; // the start this entry belongs to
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

// One expiry on its way to the owner thread.
struct Expiry {
    VLTimer* timer;
    std::shared_ptr<VLTimerPrivate> priv; // outlives the timer, for the checks
    int timerId;
    unsigned int startCount;
};

// The record's message: an owner thread's expiries of one pass, in firing order.
class ExpiryBatch : public VLMsg {
public:
    ExpiryBatch() : VLMsg(timerdetail::kExpiryBatchMsg) {}
    // Emptied by the owner thread once delivered, so that the references
    // are dropped there and not on the timer thread.
    mutable std::vector<Expiry> expiries;
};

// The batches of a pass, one per owner thread; a pass mostly serves one or
// two threads, so a short list beats a map. While it collects, it holds the
// timer mutex from the first expiry to the end of the pass (or to the next
// callback that is not a VLTimer's), instead of taking it once per expiry.
class Batches {
public:
    Batches() : lock(started().mutex, std::defer_lock) {}

    std::vector<Expiry>& batchOf(int ownerThreadId)
    {
        if (m_last >= m_batches.size() || m_batches[m_last].first != ownerThreadId) {
            m_last = 0;
            while (m_last < m_batches.size() && m_batches[m_last].first != ownerThreadId)
                ++m_last;
            if (m_last == m_batches.size()) {
                m_batches.emplace_back(ownerThreadId, std::make_shared<ExpiryBatch>());
                m_batches.back().second->expiries.reserve(64);
            }
        }
        return m_batches[m_last].second->expiries;
    }

    void send()
    {
        if (lock.owns_lock())
            lock.unlock();
        for (auto& b : m_batches) {
            VLThreadMsgQueue::MsgDat rec;
            rec.msg = std::move(b.second);
            routing::route(b.first, rec);
        }
        m_batches.clear();
        m_last = 0;
    }

    std::unique_lock<std::mutex> lock; // the timer mutex
    VLTimerCallback lockedFor = nullptr; // the callback that took it

private:
    std::vector<std::pair<int, std::shared_ptr<ExpiryBatch>>> m_batches;
    std::size_t m_last = 0;
};

// The timer thread's batches while an ExpiryPass lives.
thread_local Batches* t_pass = nullptr;

} // namespace

namespace timerdetail {

bool isPending(const VLTimer* timer)
{
    StartedTimers& s = started();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.byId.find(timer->getTimerID());
    return it != s.byId.end() && it->second.timer == timer && it->second.priv->pending;
}

ExpiryPass::ExpiryPass()
{
    t_pass = new Batches;
}

void ExpiryPass::beforeCallback(VLTimerCallback callback)
{
    if (t_pass && t_pass->lock.owns_lock() && callback != t_pass->lockedFor)
        t_pass->lock.unlock();
}

ExpiryPass::~ExpiryPass()
{
    Batches* b = t_pass;
    t_pass = nullptr;
    b->send();
    delete b;
}

void deliverBatch(const VLMsg& msg, void (*fire)(VLMsgObj* timer, int timerId))
{
    std::vector<Expiry>& expiries = static_cast<const ExpiryBatch&>(msg).expiries;
    for (const Expiry& e : expiries) {
        // Destroyed, stopped or started again since it expired (a handler
        // earlier in this batch may have done any of that): this expiry is
        // gone, as a queued one is removed by stop().
        if (e.priv->destroyed.load(std::memory_order_acquire) || !e.priv->active
            || e.priv->startCount != e.startCount)
            continue;
        fire(e.timer, e.timerId);
    }
    expiries.clear();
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
    p->handlerFn.reset();
    inner_start();
}

void VLTimer::start(int intervalMs, VLMsgObj* owner, std::function<void()> fn)
{
    if (intervalMs <= 0 || !owner || !fn || owner->getOwnerThreadID() != getOwnerThreadID())
        return;
    stop();
    VLTimerPrivate* p = d();
    p->interval = intervalMs;
    p->handlerObj = owner;
    p->handlerFunc = nullptr;
    p->handlerFn = std::make_shared<std::function<void()>>(std::move(fn));
    inner_start();
}

namespace {

// A pending singleShot: where its code runs, kept until it expires.
struct SingleShot {
    VLMsgObj* owner;
    std::shared_ptr<VLMsgObjPrivate> ownerPriv;
    int ownerThreadId;
    std::function<void()> fn;
};

struct SingleShots {
    std::mutex mutex;
    std::unordered_map<int, SingleShot> byId;
};

SingleShots& singleShots()
{
    static SingleShots* s = new SingleShots; // never destroyed, like the timer thread
    return *s;
}

void singleShotExpired(int timerId, int, int)
{
    SingleShots& s = singleShots();
    SingleShot shot;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.byId.find(timerId);
        if (it == s.byId.end())
            return;
        shot = std::move(it->second);
        s.byId.erase(it);
    }
    // Queued as a record of the owner's, so it is dropped if the owner dies first.
    invokeOn(shot.owner, shot.ownerPriv, shot.ownerThreadId, std::move(shot.fn), 0);
}

} // namespace

void VLTimer::singleShot(int ms, VLMsgObj* owner, std::function<void()> fn)
{
    if (!owner || !fn)
        return;
    const int id = MakeTimerID();
    SingleShots& s = singleShots();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.byId[id] = SingleShot{owner, owner->d_ptr, owner->getOwnerThreadID(), std::move(fn)};
    }
    if (!StartVLTimer(id, ms < 1 ? 1 : ms, true, &singleShotExpired, 0, 0)) {
        SingleShot dropped; // destroyed outside the lock
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.byId.find(id);
        if (it != s.byId.end()) {
            dropped = std::move(it->second);
            s.byId.erase(it);
        }
    }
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
    // A queued expiry of this start is skipped when it comes up (it checks
    // active and the start count), which is as good as removing it.
    p->pending = false;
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
    if (!obj || (obj == p->handlerObj && func == p->handlerFunc && !p->handlerFn)
        || obj->getOwnerThreadID() != getOwnerThreadID())
        return;
    const bool wasActive = p->active;
    stop();
    p->handlerObj = obj;
    p->handlerFunc = func;
    p->handlerFn.reset();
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
    const unsigned int startCount = ++p->startCount;
    {
        StartedTimers& s = started();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.byId[p->timerId] =
            StartedTimer{this, std::shared_ptr<VLTimerPrivate>(d_ptr, p), getOwnerThreadID(), startCount};
        p->pending = false;
    }
    p->active = true;
    StartVLTimer(p->timerId, p->interval, p->singleShot, &VLTimer::VLTimer_timeoutCallBack, 0, 0);
}

void VLTimer::VLTimer_timeoutCallBack(int timerId, int, int)
{
    Batches one;
    Batches& b = t_pass ? *t_pass : one; // outside a pass: a batch of one
    if (!b.lock.owns_lock()) {
        b.lock.lock();
        b.lockedFor = &VLTimer::VLTimer_timeoutCallBack;
    }
    StartedTimers& s = started();
    auto it = s.byId.find(timerId);
    // Stopped meanwhile, or an expiry still waits: drop this one.
    if (it == s.byId.end() || it->second.priv->pending.exchange(true))
        return;
    const StartedTimer& st = it->second;
    b.batchOf(st.ownerThreadId).push_back(Expiry{st.timer, st.priv, timerId, st.startCount});
    if (&b == &one)
        one.send();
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
        if (const std::shared_ptr<std::function<void()>> fn = p->handlerFn)
            (*fn)();
        else if (VLMsgFuncBase* func = p->handlerFunc)
            func->invoke(obj);
        else
            obj->timerMsg(timerId);
    }
    if (p->startCount == startCount)
        p->pending = false;
}

} // namespace VELLORA
