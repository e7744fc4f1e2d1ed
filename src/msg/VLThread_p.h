// Not part of the public interface.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "vlcommon/msg/VLThread.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"

namespace VELLORA {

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
