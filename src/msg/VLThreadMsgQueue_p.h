// Not part of the public interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/VLBriefMutex.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"

namespace VELLORA {

// Posting threads append to `incoming`; the serving thread swaps it with its
// handled-out `taken` and works through that in order, so that the two sides
// meet on one lock per batch, and the two vectors keep their capacity: no
// allocation per record once they have grown. Both stay visible to rmMsg and
// clear. Lock order: takenMutex, then mutex.
class VLThreadMsgQueuePrivate {
public:
    using Records = std::vector<VLThreadMsgQueue::MsgDat>;
    // Capacity kept for the next batch; a larger one (a burst) is given back.
    static constexpr std::size_t kKeptCapacity = 1024;

    // The posting threads' side.
    platform::BriefMutex mutex; // guards incoming and awake
    Records incoming;
    std::atomic<std::size_t> waiting{0}; // incoming.size(), readable without the lock
    // VLWin32ThreadMsgQueue: a wake-up has been posted and not yet taken up,
    // so that a new record needs no wake-up of its own.
    bool awake = false;
    std::condition_variable cond; // incoming became non-empty

    // The serving thread's side.
    std::mutex takenMutex; // guards taken and next
    Records taken; // from next on: older than everything in incoming
    std::size_t next = 0; // the first record of taken still pending

    // Appends under mutex; returns the count that waits.
    int push(const VLThreadMsgQueue::MsgDat& rec)
    {
        incoming.push_back(rec);
        waiting.store(incoming.size(), std::memory_order_release);
        const int count = static_cast<int>(incoming.size());
        if (count < 2)
            cond.notify_one();
        return count;
    }
};

} // namespace VELLORA
