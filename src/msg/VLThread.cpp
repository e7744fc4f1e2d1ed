#include "vlcommon/msg/VLThread.h"

#include <chrono>
#include <memory>
#include <vector>

#include "msg/VLMsgRouting_p.h"
#include "msg/VLThread_p.h"
#include "platform/VLNativeLoop.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {
// What runAtLoopEnd registered on this thread, run and freed by uninitRun. A
// plain pointer: a thread_local object with a destructor is not safe with
// mingw's emulated TLS, which frees its storage before the destructor runs.
thread_local std::vector<std::function<void()>>* t_atLoopEnd = nullptr;
} // namespace

bool runAtLoopEnd(std::function<void()> fn)
{
    if (!routing::threadOf(GetNactiveCurrentThreadID()))
        return false;
    if (!t_atLoopEnd)
        t_atLoopEnd = new std::vector<std::function<void()>>;
    t_atLoopEnd->push_back(std::move(fn));
    return true;
}

VLThread::VLThread(const char* name) : d(std::make_shared<VLThreadPrivate>())
{
    d->owner = this;
    if (name)
        d->name = name;
}

VLThread::~VLThread()
{
    // A running std::thread would end the process when destroyed.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        stop(0, false);
        wait(0xFFFFFFFFul);
    }
}

bool VLThread::initRun()
{
    int tid = GetNactiveCurrentThreadID();
    SetNameInternal(tid, d->name.c_str());
    // The loop needs a descriptor and both need memory; without them the
    // thread cannot run, which its creator learns as a null thread.
    std::shared_ptr<platform::NativeLoop> loop;
    std::unique_ptr<VLWin32ThreadMsgQueue> queue;
    try {
        loop = platform::NativeLoop::tryCurrent();
        if (!loop)
            return false;
        // The queue's window belongs to this thread from now on.
        queue = std::make_unique<VLWin32ThreadMsgQueue>();
    } catch (...) {
        return false;
    }
    VLThreadMsgQueue* q = queue.get();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->threadId = tid;
        d->loop = std::move(loop);
        d->queue = std::move(queue);
    }
    try {
        routing::registerThread(tid, this, q);
    } catch (...) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->queue.reset();
        return false;
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    d->state = VLThreadPrivate::Running;
    return true;
}

void VLThread::run()
{
    int code = d->loop->run();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->exitCode = code;
}

void VLThread::uninitRun()
{
    // In reverse order, while the thread is still registered: objects they
    // destroy stop their timers and drop their messages here. What they
    // register meanwhile runs next.
    while (std::unique_ptr<std::vector<std::function<void()>>> atEnd{t_atLoopEnd}) {
        t_atLoopEnd = nullptr;
        for (auto it = atEnd->rbegin(); it != atEnd->rend(); ++it)
            (*it)();
    }
    if (d->queue) {
        d->queue->clear();
        routing::unregisterThread(d->threadId);
        // Records routed between the clear and the unregistration are dropped too.
        d->queue->clear();
    }
    bool selfDelete;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->state = VLThreadPrivate::Finished;
        selfDelete = d->autoDelete;
        d->finished.notify_all();
    }
    if (selfDelete)
        release();
}

void VLThread::bindObj(VLMsgObj* obj)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->threadObj = obj;
}

void VLThread::release()
{
    if (m_thread.joinable())
        m_thread.detach();
    delete this;
}

void VLThread::stop(int exitCode, bool clearQueue)
{
    std::shared_ptr<platform::NativeLoop> loop;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->state == VLThreadPrivate::Finished)
            return;
        d->state = VLThreadPrivate::Stopping;
        loop = d->loop;
        if (clearQueue && d->queue)
            d->queue->clear();
    }
    if (loop)
        loop->postQuit(exitCode);
}

bool VLThread::wait(unsigned long timeoutMs)
{
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        auto done = [this] { return d->state == VLThreadPrivate::Finished; };
        if (timeoutMs == 0xFFFFFFFFul)
            d->finished.wait(lock, done);
        else if (!d->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), done))
            return false;
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return true;
}

void VLThread::autoDelete()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->autoDelete && d->state != VLThreadPrivate::Finished)
        d->autoDelete = true;
}

bool VLThread::isRunning() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->state != VLThreadPrivate::Finished;
}

bool VLThread::isStopping() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->state == VLThreadPrivate::Stopping;
}

int VLThread::getExitCode() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->exitCode;
}

VLMsgObj* VLThread::getThreadObj() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->threadObj;
}

int VLThread::getThreadID() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->threadId;
}

} // namespace VELLORA
