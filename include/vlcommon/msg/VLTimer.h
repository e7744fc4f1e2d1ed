// Timers. One process-wide timer thread, started by InitVLCommon and stopped
// by UninitVLCommon, serves them all.
//
// At the lowest level a plain callback is registered under a timer id and runs
// on the timer thread:
//
//   int id = MakeTimerID();
//   StartVLTimer(id, 500, false, &onTick, 0, 0);   // every 500 ms
//   StopVLTimer(id);
//
// VLTimer turns each expiry into a message for its own owner thread, so that
// its handler runs on the thread that owns the timer and the handler object:
//
//   // A member of Poller, next to m_timer: a timer does not own its handler.
//   VLMsgHander<Poller> m_onPoll{&Poller::poll};
//   ...
//   m_timer.start(1000, this, &m_onPoll);
//
// or with a callable, which the timer keeps:
//
//   m_timer.start(1000, this, [this] { poll(); });
//   VLTimer::singleShot(200, this, [this] { retry(); });   // once, no object
#pragma once

#include <functional>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsgObj.h"

namespace VELLORA {

class VLTimerPrivate;

// Runs on the timer thread with the timer map locked: keep it short, and never
// let it wait for a thread that is calling StartVLTimer or StopVLTimer.
using VLTimerCallback = void (*)(int timerId, int param1, int param2);

// A new timer id: 1 for the first call in a process, then 2, 3, ... Never 0.
// Any thread.
VLCOMMON_EXPORT int MakeTimerID();

// Registers callback under timerId, or replaces the timer registered under it;
// the first expiry is intervalMs from now, then (unless singleShot) every
// intervalMs counted from each expiry's firing. param1 and param2 are passed
// back unchanged. False, with nothing registered, while the library is stopped,
// for timerId 0, for intervalMs <= 0 and for a null callback. Any thread, also
// from inside a callback.
VLCOMMON_EXPORT bool StartVLTimer(int timerId, int intervalMs, bool singleShot, VLTimerCallback callback, int param1,
                                  int param2);

// Removes the timer; an id that is not registered is ignored. When it returns
// on a thread other than the timer thread, the timer's callback is not running
// and will not run again. Any thread, also from inside a callback.
VLCOMMON_EXPORT void StopVLTimer(int timerId);

// A timer that calls its handler on its owner thread. Every operation belongs
// to the owner thread. While one expiry waits in the owner thread's queue,
// further expiries of the same timer are dropped, so a blocked thread gets one
// call when it resumes, not a backlog. The handler object must live on the
// timer's owner thread; the timer owns neither it nor the handler function.
class VLCOMMON_EXPORT VLTimer : public VLMsgObj {
public:
    // Named `name`, or "VLTimer" when null. Inactive, interval 0, no handler.
    explicit VLTimer(const char* name = nullptr);
    // stop(), then the message object is destroyed.
    ~VLTimer() override;

    // Restarts with the current settings: the next expiry is one interval from
    // now. Nothing starts without an interval of at least 1 and a handler
    // object. Started while the library is stopped, the timer reports active
    // but never fires.
    void start();
    // Sets the interval, then start(). An interval below 1 leaves the timer
    // stopped.
    void start(int intervalMs);
    // Sets interval and handler and restarts, only when intervalMs > 0 and obj
    // is a non-null object of this timer's owner thread; otherwise nothing.
    // func (may be null) is a timer-form handler of obj; without one, obj's
    // timerMsg is called with the timer's id.
    void start(int intervalMs, VLMsgObj* obj, VLMsgFuncBase* func);
    // The same with a callable: the timer keeps fn (until another handler is
    // set or the timer is destroyed) and calls it on its owner thread at each
    // expiry; owner is the handler object, with the rules above (a non-null
    // object of this timer's thread that outlives the timer's use of it).
    // Nothing happens for intervalMs <= 0, a null or foreign owner, or an
    // empty fn.
    void start(int intervalMs, VLMsgObj* owner, std::function<void()> fn);
    // Calls fn once, ms milliseconds from now (at least 1), on owner's thread,
    // without a timer object to keep; when owner is destroyed first, fn is
    // dropped unrun. fn is destroyed on the thread that ran or dropped it.
    // Nothing happens for a null owner, an empty fn or while the library is
    // stopped; an expiry still pending when the library stops is dropped.
    // Any thread.
    static void singleShot(int ms, VLMsgObj* owner, std::function<void()> fn);
    // Stops the timer and drops an expiry that is already queued, so the
    // handler does not run for it.
    void stop();

    // Each of these restarts an active timer when the value changes, so the
    // next expiry counts from the change.
    void setInterval(int intervalMs);
    // A single-shot timer fires once per start and is inactive once its
    // handler runs. A change restarts an active timer, as setInterval does.
    void setSingleShot(bool singleShot);
    // Ignored for a null obj, for the current pair, and for an obj of another
    // thread.
    void setHander(VLMsgObj* obj, VLMsgFuncBase* func);

    // True from a start that found an interval and a handler object until
    // stop, or until the handler of a single-shot timer runs.
    bool isActive() const;
    // False unless set with setSingleShot.
    bool isSingleShot() const;
    // Milliseconds between expiries, as last set; 0 by default.
    int interval() const;
    // The id from MakeTimerID, fixed at construction; what timerMsg receives.
    int getTimerID() const;
    // The handler object last accepted by start or setHander; null before.
    VLMsgObj* handerObj() const;
    // The handler function that goes with it; null when the handler object's
    // timerMsg (or a callable given to start) is called instead.
    VLMsgFuncBase* handerFunc() const;

protected:
    // An expiry arrived: runs the handler (a single-shot timer is inactive by
    // then, so the handler may start it again).
    void timerMsg(int timerId) override;

private:
    void inner_start();
    static void VLTimer_timeoutCallBack(int timerId, int param1, int param2);
    VLTimerPrivate* d() const;
};

} // namespace VELLORA
