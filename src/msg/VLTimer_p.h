// Not part of the public interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "msg/VLMsgObj_p.h"
#include "vlcommon/msg/VLTimer.h"

namespace VELLORA {

namespace timerdetail {
class OwnerTimers;
} // namespace timerdetail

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
    // The timer table of the owner thread, from the first start on.
    std::shared_ptr<timerdetail::OwnerTimers> table;
    // Where the timer is armed in that table, guarded by the table's mutex:
    // the slot (none while not armed) and the table's epoch at the time.
    std::uint32_t slot = ~0u;
    unsigned int armEpoch = 0;
};

namespace timerdetail {
// Whether an expiry of timer waits in its owner thread's queue: the timer is
// due and the record that fires it is queued. Exported for the tests.
bool isPending(const VLTimer* timer);

// Id of the record that makes an owner thread fire its due VLTimers; it
// never reaches a handler.
constexpr int kTimerPassMsg = -997;

// Runs the record's pass: fires each due VLTimer of the record's owner
// thread, in due order and by id on equal due times. fire(obj, id) calls
// obj's timerMsg(id), obj being the timer or its handler object.
void runPass(const VLMsg& msg, void (*fire)(VLMsgObj* obj, int timerId));
} // namespace timerdetail

} // namespace VELLORA
