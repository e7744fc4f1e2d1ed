// Not part of the public interface.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "msg/VLMsgObj_p.h"
#include "vlcommon/msg/VLTimer.h"

namespace VELLORA {

class VLTimerPrivate : public VLMsgObjPrivate {
public:
    int timerId = 0;
    int interval = 0;
    VLMsgObj* handlerObj = nullptr;
    VLMsgFuncBase* handlerFunc = nullptr;
    // A callable given to start; shared so that a handler that replaces it
    // does not destroy the one running.
    std::shared_ptr<std::function<void()>> handlerFn;
    bool singleShot = false;
    bool active = false;
    // An expiry is queued and not yet handled. Set by the timer thread under
    // the process-wide timer mutex, and only for a started timer; cleared by
    // the owner thread, which needs no lock for that.
    std::atomic<bool> pending{false};
    // Counts starts, so that the end of a handler that restarted its own
    // timer leaves the new start's pending flag alone.
    unsigned int startCount = 0;
};

namespace timerdetail {
// Reads the pending flag under the timer mutex; exported for the tests.
bool isPending(const VLTimer* timer);

// Id of the record that carries a batch of expiries to an owner thread; it
// never reaches a handler.
constexpr int kExpiryBatchMsg = -997;

// While one lives on the timer thread, VLTimer expiries are collected, and
// its end sends each owner thread the expiries due for it as one record
// (one wake-up), in firing order. Timer thread only, map lock held.
class ExpiryPass {
public:
    ExpiryPass();
    ~ExpiryPass();
    ExpiryPass(const ExpiryPass&) = delete;
    ExpiryPass& operator=(const ExpiryPass&) = delete;

    // Before each callback of the pass: lets go of the timer mutex the pass
    // may hold unless the callback is the VLTimer one that took it, since
    // another callback may start or stop VLTimers.
    static void beforeCallback(VLTimerCallback callback);
};

// Runs the expiries of a batch record on the owner thread: fire(timer, id)
// for each one whose timer still runs the start it expired for.
void deliverBatch(const VLMsg& msg, void (*fire)(VLMsgObj* timer, int timerId));
} // namespace timerdetail

} // namespace VELLORA
