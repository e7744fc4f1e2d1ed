#include "vlcommon/msg/VLMessageLoop.h"

#include "frame/VLLifecycle_p.h"
#include "platform/VLNativeLoop.h"
#include "vlcommon/msg/VLThreadMsgQueue.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

void startMainThreadQueue()
{
    VLMainThreadMsgQueue::getInstance();
}

void stopMainThreadQueue()
{
    delete VLMainThreadMsgQueue::instance();
}

VL_LIFECYCLE_SERVICE(lifecycle::RankMainThreadQueue, "main-thread queue", startMainThreadQueue, stopMainThreadQueue);

} // namespace

int VLRunMessageLoop()
{
    return platform::NativeLoop::current()->run();
}

void VLQuitMessageLoop(int exitCode)
{
    std::shared_ptr<platform::NativeLoop> loop;
    if (VLMainThreadMsgQueue* q = VLMainThreadMsgQueue::instance())
        loop = platform::NativeLoop::forThread(q->ownerThreadId());
    if (!loop)
        loop = platform::NativeLoop::current();
    loop->postQuit(exitCode);
}

int VLMessageLoopWakeFd()
{
    return platform::NativeLoop::current()->wakeFd();
}

bool VLProcessPendingMessages(int* exitCode)
{
    return platform::NativeLoop::current()->processPending(exitCode);
}

} // namespace VELLORA
