#include "vlcommon/msg/VLSpeedControl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>

#include "msg/VLMsgObj_p.h"
#include "vlcommon/msg/VLTimer.h"

namespace VELLORA {

namespace {
constexpr int kUnlimited = INT_MAX;
constexpr int kRefillMs = 200;
constexpr int kRefillsPerSecond = 1000 / kRefillMs;

int clampToInt(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}
} // namespace

class VLSpeedControlPrivate : public VLMsgObjPrivate {
public:
    std::string name;
    std::mutex rateMutex; // guards rate, step, budget and limited
    int rate = kUnlimited;
    int step = kUnlimited;
    int budget = kUnlimited;
    // A limit is set; read by waste on any thread, where the timer's own
    // state must not be touched.
    bool limited = false;
    // Destroyed by ~VLSpeedControl on the owner thread: the private part
    // itself may outlive the object in queued records.
    std::unique_ptr<VLTimer> timer;
    std::unique_ptr<VLMsgHander<VLSpeedControl>> handler;
};

VLSpeedControl::VLSpeedControl(const std::string& name) : VLMsgObj(new VLSpeedControlPrivate)
{
    setObjName("CSpeedControl");
    VLSpeedControlPrivate* p = d();
    p->name = name;
    init();
    p->handler.reset(new VLMsgHander<VLSpeedControl>(&VLSpeedControl::slot_time));
    p->timer.reset(new VLTimer("SpeedCtrlTimer"));
    p->timer->setSingleShot(false);
    p->timer->setHander(this, p->handler.get());
}

VLSpeedControl::~VLSpeedControl()
{
    VLSpeedControlPrivate* p = d();
    p->timer.reset();
    p->handler.reset();
}

VLSpeedControlPrivate* VLSpeedControl::d() const
{
    return static_cast<VLSpeedControlPrivate*>(d_ptr.get());
}

void VLSpeedControl::start(int bytesPerSecond)
{
    VLSpeedControlPrivate* p = d();
    std::lock_guard<std::mutex> lock(p->rateMutex);
    if (bytesPerSecond > 0) {
        p->rate = bytesPerSecond;
        // Rounded up; 64-bit so that the largest rate does not overflow.
        p->step = static_cast<int>((static_cast<std::int64_t>(bytesPerSecond) + kRefillsPerSecond - 1)
                                   / kRefillsPerSecond);
        p->budget = p->step;
        p->limited = true;
        p->timer->start(kRefillMs);
    } else {
        init();
        p->timer->stop();
    }
    emitMsg(new VLMsg(0));
}

void VLSpeedControl::stop()
{
    VLSpeedControlPrivate* p = d();
    if (p->timer->isActive())
        p->timer->stop();
    std::lock_guard<std::mutex> lock(p->rateMutex);
    init();
}

void VLSpeedControl::waste(int bytes)
{
    VLSpeedControlPrivate* p = d();
    std::lock_guard<std::mutex> lock(p->rateMutex);
    if (!p->limited)
        return;
    p->budget = clampToInt(static_cast<std::int64_t>(p->budget) - bytes);
}

int VLSpeedControl::left()
{
    VLSpeedControlPrivate* p = d();
    std::lock_guard<std::mutex> lock(p->rateMutex);
    return p->budget;
}

bool VLSpeedControl::bAllowTransfer()
{
    VLSpeedControlPrivate* p = d();
    std::lock_guard<std::mutex> lock(p->rateMutex);
    return p->budget > 0;
}

bool VLSpeedControl::isStarted()
{
    return d()->timer->isActive();
}

void VLSpeedControl::init()
{
    VLSpeedControlPrivate* p = d();
    p->rate = kUnlimited;
    p->step = kUnlimited;
    p->budget = kUnlimited;
    p->limited = false;
}

void VLSpeedControl::slot_time()
{
    VLSpeedControlPrivate* p = d();
    bool available;
    {
        std::lock_guard<std::mutex> lock(p->rateMutex);
        const int old = p->budget;
        p->budget = clampToInt(std::min<std::int64_t>(p->rate, static_cast<std::int64_t>(old) + p->step));
        available = old < 1 && p->budget >= 1;
    }
    if (available)
        emitMsg(new VLMsg(0));
}

} // namespace VELLORA
