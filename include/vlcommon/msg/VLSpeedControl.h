// A byte-rate limiter for a sender that moves data in chunks. The sender asks
// bAllowTransfer() before a chunk, reports it with waste(), and pauses when
// the budget is used up; five times a second the limiter refills the budget
// (never above one second's worth) and emits message id 0 when a paused sender
// may go on. Connect to the limiter for id 0 to hear it.
//
//   limiter.start(256 * 1024);              // 256 KiB/s; emits id 0 at once
//   while (limiter.bAllowTransfer()) {
//       int n = sendChunk();
//       limiter.waste(n);                   // may overdraw by one chunk
//   }
//   // ... resume in the id-0 handler
#pragma once

#include <string>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsgObj.h"

namespace VELLORA {

class VLSpeedControlPrivate;

// Byte-rate limiter for a sender that moves data in chunks.
class VLCOMMON_EXPORT VLSpeedControl : public VLMsgObj {
public:
    // Unlimited until start(). name is the limiter's own label.
    explicit VLSpeedControl(const std::string& name);
    // Stops the refill timer. Owner thread.
    ~VLSpeedControl() override;

    // bytesPerSecond > 0 sets that limit: the budget becomes one refill
    // (bytesPerSecond / 5, rounded up) and the 200 ms refill timer starts
    // again. Otherwise the limit is lifted. Either way emits id 0. Owner thread.
    void start(int bytesPerSecond);
    // Lifts the limit without emitting. Owner thread.
    void stop();
    // Takes bytes from the budget, which may go negative; nothing while no
    // limit is set. Any thread.
    void waste(int bytes);
    // The budget; 2147483647 while no limit is set. Any thread.
    int left();
    // Whether the budget is above 0. Any thread.
    bool bAllowTransfer();
    // Whether a limit is set (the refill timer runs). Owner thread.
    bool isStarted();

protected:
    // Rate, step and budget back to 2147483647, without locking.
    void init();
    // The refill: adds one step to the budget, capped at the rate, and emits
    // id 0 when that ends an exhausted budget. Runs every 200 ms on the owner
    // thread.
    void slot_time();

private:
    VLSpeedControlPrivate* d() const;
};

} // namespace VELLORA
