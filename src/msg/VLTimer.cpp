#include "vlcommon/msg/VLTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "msg/VLMsgRouting_p.h"
#include "msg/VLTimerTable_p.h"
#include "msg/VLTimerThread_p.h"
#include "msg/VLTimer_p.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

// Each owner thread keeps its VLTimers in a table of its own. The timer
// thread holds one single-shot timer per table, the table's proxy, due when
// the table's earliest timer is; when it fires, one record goes to the owner
// thread, whose pass fires every timer of the table that is due by then.
// An expiry thus costs the owner's table and the handler call, and crosses no
// thread; a pass per owner thread crosses one. While the record waits in the
// queue nothing more is sent: a blocked owner gets one call per timer when it
// resumes. Stopping or destroying a timer disarms it in the table, which
// takes its queued expiry away.
namespace timerdetail {

// What a table's slot names. A timer of the class VLTimer itself with a
// handler object (and function) is fired from here, without a visit to the
// timer: any change of the handler re-arms the slot. A derived class may
// override timerMsg and a callable handler is kept by the timer, so those
// leave handlerObj null and go through the timer's timerMsg.
struct TimerRef {
    VLTimer* timer;
    VLTimerPrivate* priv;
    VLMsgObj* handlerObj;
    VLMsgFuncBase* handlerFunc;
};

class OwnerTimers {
public:
    OwnerTimers(int ownerThreadId, VLTimerCallback proxyCallback)
        : ownerThreadId(ownerThreadId), proxyId(MakeTimerID()), m_proxyCallback(proxyCallback)
    {
    }
    ~OwnerTimers();
    OwnerTimers(const OwnerTimers&) = delete;
    OwnerTimers& operator=(const OwnerTimers&) = delete;

    // Mutex held. Takes the timer thread's epoch: after a restart of the
    // timer thread the timers armed before it are forgotten, as the timer
    // thread forgot the proxy. False while the timer thread is stopped.
    bool sync(unsigned int epoch)
    {
        if (epoch != m_epoch) {
            table.clear();
            m_epoch = epoch;
            proxyDue = -1;
            changed.store(true, std::memory_order_relaxed);
        }
        return (epoch & 1u) != 0; // odd while it runs
    }

    // Mutex held. The slot priv is armed in, or none.
    std::uint32_t slotOf(const VLTimerPrivate* priv) const
    {
        return priv->armEpoch == m_epoch ? priv->slot : Table::kNoSlot;
    }

    void arm(VLTimer* timer, VLTimerPrivate* priv, std::int64_t now)
    {
        bool earliest = false;
        TimerRef ref{timer, priv, nullptr, nullptr};
        if (!priv->handlerFn && typeid(*timer) == typeid(VLTimer)) {
            ref.handlerObj = priv->handlerObj;
            ref.handlerFunc = priv->handlerFunc;
        }
        priv->slot = table.arm(slotOf(priv), priv->timerId, priv->interval, priv->singleShot, ref, now, &earliest);
        priv->armEpoch = m_epoch;
        changed.store(true, std::memory_order_relaxed);
        if (!wakeQueued.load(std::memory_order_acquire) && (earliest || proxyDue <= now))
            armProxy(now);
    }

    void disarm(VLTimerPrivate* priv)
    {
        const std::uint32_t slot = slotOf(priv);
        priv->slot = Table::kNoSlot;
        if (slot == Table::kNoSlot)
            return;
        table.disarm(slot);
        changed.store(true, std::memory_order_relaxed);
        // The last one: the proxy need not wake the thread for nothing.
        if (table.count() == 0 && proxyDue >= 0 && !wakeQueued.load(std::memory_order_acquire)) {
            StopVLTimer(proxyId);
            proxyDue = -1;
        }
    }

    // Mutex held. Points the proxy at the earliest timer, or stops it.
    void armProxy(std::int64_t now)
    {
        const std::int64_t due = table.earliestDue();
        if (due < 0) {
            if (proxyDue >= 0)
                StopVLTimer(proxyId);
            proxyDue = -1;
        } else if (proxyDue < 0 || proxyDue > due || proxyDue <= now) {
            proxyDue = timerthread::startAt(proxyId, due, m_proxyCallback) ? due : -1;
        }
    }

    // What the proxy calls, on the timer thread.
    static void proxyFired(int proxyId);

    using Table = TimerTable<TimerRef>;

    const int ownerThreadId;
    const int proxyId; // the timer thread's timer that wakes this table
    std::mutex mutex; // guards the rest and the slots of the privates
    Table table;
    std::int64_t proxyDue = -1; // when the proxy fires; -1 when it is not registered
    // A pass record is queued. Set by the timer thread, cleared by the pass
    // or by a record dropped unrun.
    std::atomic<bool> wakeQueued{false};
    // Set whenever a timer is armed or disarmed, so that a pass delivering
    // what it took out of the table learns that a handler changed it. Written
    // under the mutex.
    std::atomic<bool> changed{false};

private:
    const VLTimerCallback m_proxyCallback;
    unsigned int m_epoch = 0;
};

namespace {

// The tables by owner thread and by proxy id. A table lives as long as a
// timer of its thread that was ever started; the registry only finds it.
struct Registry {
    std::mutex mutex;
    std::unordered_map<int, std::pair<OwnerTimers*, std::weak_ptr<OwnerTimers>>> byThread;
    std::unordered_map<int, std::weak_ptr<OwnerTimers>> byProxy;
};

Registry& registry()
{
    static Registry* r = new Registry; // never destroyed, like the timer thread
    return *r;
}

std::shared_ptr<OwnerTimers> tableOf(int ownerThreadId, VLTimerCallback proxyCallback)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& entry = r.byThread[ownerThreadId];
    if (std::shared_ptr<OwnerTimers> t = entry.second.lock())
        return t;
    auto t = std::make_shared<OwnerTimers>(ownerThreadId, proxyCallback);
    entry = {t.get(), t};
    r.byProxy[t->proxyId] = t;
    return t;
}

// The record's message.
class PassMsg : public VLMsg {
public:
    explicit PassMsg(std::shared_ptr<OwnerTimers> t) : VLMsg(kTimerPassMsg), table(std::move(t)) {}
    ~PassMsg() override
    {
        // Dropped unrun (its queue went away): the next start wakes the
        // timer thread again.
        if (!ran)
            table->wakeQueued.store(false, std::memory_order_release);
    }
    std::shared_ptr<OwnerTimers> table;
    mutable bool ran = false;
};

} // namespace

OwnerTimers::~OwnerTimers()
{
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.byThread.find(ownerThreadId);
        if (it != r.byThread.end() && it->second.first == this)
            r.byThread.erase(it);
        r.byProxy.erase(proxyId);
    }
    StopVLTimer(proxyId);
}

// On the timer thread, its map locked: no table mutex may be taken here, as
// an owner holds one while it calls the timer thread.
void OwnerTimers::proxyFired(int proxyId)
{
    std::shared_ptr<OwnerTimers> t;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.byProxy.find(proxyId);
        if (it != r.byProxy.end())
            t = it->second.lock();
    }
    if (!t)
        return;
    t->wakeQueued.store(true, std::memory_order_release);
    const int owner = t->ownerThreadId;
    VLThreadMsgQueue::MsgDat rec;
    rec.msg = std::make_shared<PassMsg>(std::move(t));
    routing::route(owner, rec);
}

bool isPending(const VLTimer* timer)
{
    const VLTimerPrivate* p = static_cast<const VLTimerPrivate*>(VLMsgObjPrivate::of(timer));
    if (!p->table)
        return false;
    OwnerTimers& o = *p->table;
    std::lock_guard<std::mutex> lock(o.mutex);
    const std::uint32_t slot = o.slotOf(p);
    if (slot == OwnerTimers::Table::kNoSlot)
        return false;
    // Taken out by a pass that has yet to run its handler, or due with the
    // record that runs it queued.
    const std::int64_t due = o.table.dueOf(slot);
    return due < 0 || (o.wakeQueued.load(std::memory_order_acquire) && due <= GetTickCount_64());
}

namespace {

// Runs the handlers of n timers taken out of o's table; o's mutex is free.
void deliver(OwnerTimers& o, const OwnerTimers::Table::Fired* due, std::size_t n,
             void (*fire)(VLMsgObj* obj, int timerId))
{
    for (std::size_t i = 0; i < n; ++i) {
        const OwnerTimers::Table::Fired& f = due[i];
        const TimerRef& t = f.payload;
        if (f.singleShot || o.changed.load(std::memory_order_relaxed)) {
            std::lock_guard<std::mutex> lock(o.mutex);
            if (!o.table.unchanged(f.slot, f.arms))
                continue;
            if (f.singleShot) {
                o.table.releaseFired(f.slot);
                t.priv->slot = OwnerTimers::Table::kNoSlot;
                t.priv->active = false; // so that its handler may start it again
            }
        }
        // The handler may destroy the timer: nothing of it is touched after.
        if (!t.handlerObj)
            fire(t.timer, f.id);
        else if (t.handlerFunc)
            t.handlerFunc->invoke(t.handlerObj);
        else
            fire(t.handlerObj, f.id);
    }
}

} // namespace

void runPass(const VLMsg& msg, void (*fire)(VLMsgObj* obj, int timerId))
{
    using Table = OwnerTimers::Table;
    const PassMsg& pass = static_cast<const PassMsg&>(msg);
    pass.ran = true;
    OwnerTimers& o = *pass.table;
    // Takes the due timers out a chunk at a time under the lock, then runs
    // their handlers without it: a handler may take locks of its own that are
    // also held around starts and stops. Until a handler changes the table,
    // the timers of a chunk stand as they were taken; after that, each is
    // checked against its slot before its handler runs (stopped, restarted
    // or destroyed meanwhile: skipped). A single shot keeps its slot until
    // then. Later chunks are taken after the changes, so the order of the
    // pass is kept. Chunks keep the list in the processor's nearest cache.
    constexpr std::size_t kChunk = 256;
    Table::Fired due[kChunk];
    std::vector<Table::Ref> refs;
    std::unique_lock<std::mutex> lock(o.mutex);
    if (o.sync(timerthread::epoch())) {
        const std::int64_t now = GetTickCount_64();
        while (o.table.takeDue(now, refs)) {
            for (std::size_t next = 0; next < refs.size();) {
                std::size_t n = 0;
                for (; next < refs.size() && n < kChunk; ++next) {
                    if (o.table.fire(refs[next], now, due[n], true))
                        ++n;
                }
                o.changed.store(false, std::memory_order_relaxed);
                lock.unlock();
                deliver(o, due, n, fire);
                lock.lock();
            }
            refs.clear();
        }
        o.table.recycle(refs);
    }
    o.wakeQueued.store(false, std::memory_order_release);
    o.proxyDue = -1; // it fired
    if (o.sync(timerthread::epoch()))
        o.armProxy(GetTickCount_64());
}

} // namespace timerdetail

namespace {
using timerdetail::OwnerTimers;
} // namespace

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
    p->active = false;
    if (p->table) {
        std::lock_guard<std::mutex> lock(p->table->mutex);
        p->table->disarm(p);
    }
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
    p->active = true;
    if (!p->table)
        p->table = timerdetail::tableOf(getOwnerThreadID(), &VLTimer::VLTimer_timeoutCallBack);
    OwnerTimers& o = *p->table;
    std::lock_guard<std::mutex> lock(o.mutex);
    // Started while the library is stopped: active, but it never fires.
    if (o.sync(timerthread::epoch()))
        o.arm(this, p, GetTickCount_64());
}

// The proxy of an owner thread's timer table fired: timerId is the proxy's.
void VLTimer::VLTimer_timeoutCallBack(int timerId, int, int)
{
    OwnerTimers::proxyFired(timerId);
}

void VLTimer::timerMsg(int timerId)
{
    VLTimerPrivate* p = d();
    if (p->singleShot)
        p->active = false; // the table has already let go of it
    // The handler may destroy this timer: nothing of it is touched after.
    if (VLMsgObj* obj = p->handlerObj) {
        if (p->handlerFn) {
            const std::shared_ptr<std::function<void()>> fn = p->handlerFn;
            (*fn)();
        } else if (VLMsgFuncBase* func = p->handlerFunc) {
            func->invoke(obj);
        } else {
            obj->timerMsg(timerId);
        }
    }
}

} // namespace VELLORA
