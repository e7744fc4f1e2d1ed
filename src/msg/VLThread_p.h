// Not part of the public interface.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "vlcommon/msg/VLThread.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"

namespace VELLORA {

// Runs fn on the calling VLThread when its loop has ended, after its thread
// object is gone and before its queue is: for objects the library makes on a
// thread for the thread's life. False (fn dropped) on any other thread.
bool runAtLoopEnd(std::function<void()> fn);

namespace platform {
class NativeLoop;
}

class VLThreadPrivate {
public:
    enum State { Running = 0, Stopping = 1, Finished = 2 };

    VLThread* owner = nullptr;
    VLMsgObj* threadObj = nullptr;
    int threadId = 0;
    std::string name;
    int exitCode = 0;
    mutable std::mutex mutex; // guards threadObj, autoDelete, state, exitCode
    std::condition_variable finished;
    bool autoDelete = false;
    int state = Finished;
    std::unique_ptr<VLWin32ThreadMsgQueue> queue;
    std::shared_ptr<platform::NativeLoop> loop;
};

} // namespace VELLORA
