// A worker thread that hosts one message object (its thread object) and runs
// a message loop draining the thread's queue. Every message object
// constructed on the thread has its handlers run there.
//
//   VLThread* t = VLThread::createThread<Worker>("worker");
//   ...
//   t->stop(0, false);
//   t->wait(5000);   // then
//   delete t;        // or call t->autoDelete() while it runs instead
//
// A thread object that needs arguments gets them through createThread:
//
//   VLThread* t = VLThread::createThread<Poller>("poller", url, 1000);
#pragma once

#include <memory>
#include <thread>
#include <tuple>
#include <utility>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsgObj.h"
#include "vlcommon/msg/VLSemaphore.h"

namespace VELLORA {

class VLThreadPrivate;

// Worker thread that hosts a thread object and runs its message loop.
class VLCOMMON_EXPORT VLThread {
public:
    // Starts a thread whose thread object is a default-constructed T (derived
    // from VLMsgObj), built and later destroyed on the new thread. Returns once
    // the object exists, or null when its constructor threw or when the thread
    // or its message loop could not be made (no threads, descriptors or memory
    // left); nothing is thrown. The thread gets `name` as its name for
    // debuggers and tools.
    template <class T>
    static VLThread* createThread(const char* name);
    // The same, with T constructed as T(args...) on the new thread. The
    // arguments are forwarded as given (references stay references): the call
    // returns only after the constructor has finished with them.
    template <class T, class... Args>
    static VLThread* createThread(const char* name, Args&&... args);

    // Deleting a thread that still runs stops it as stop(0, false) would,
    // waits without limit for its loop to end (messages posted before still
    // run), joins it, then frees it. Never delete it from the thread itself
    // (use autoDelete), and never after autoDelete.
    ~VLThread();
    VLThread(const VLThread&) = delete;
    VLThread& operator=(const VLThread&) = delete;

    // Asks the loop to end with exitCode; messages posted before still run
    // unless clearQueue discards the pending ones. Does not wait. Any thread.
    void stop(int exitCode, bool clearQueue);
    // Waits until the loop has ended and joins the thread: true, or false on
    // time-out with the thread left running. Never from the thread itself.
    bool wait(unsigned long timeoutMs);
    // Lets the thread delete this object when its loop ends. On a thread that
    // has already ended it changes nothing: the caller still owns the object.
    void autoDelete();

    // True until the loop has ended, also while it is stopping. Any thread.
    bool isRunning() const;
    // True from stop until the loop has ended. Any thread.
    bool isStopping() const;
    // The loop's exit code; 0 until it has ended.
    int getExitCode() const;
    // The thread object while the loop runs, else null.
    VLMsgObj* getThreadObj() const;
    // Kernel id of the thread; 0 before it started.
    int getThreadID() const;

private:
    explicit VLThread(const char* name);
    bool initRun(); // false when the thread cannot run a loop
    void run();
    void uninitRun();
    void bindObj(VLMsgObj* obj);
    void release();
    // Starts the thread with make() building its object there.
    template <class T, class Make>
    static VLThread* spawn(const char* name, Make&& make);

    std::thread m_thread;
    std::shared_ptr<VLThreadPrivate> d;
};

template <class T>
VLThread* VLThread::createThread(const char* name)
{
    return spawn<T>(name, [] { return new T; });
}

template <class T, class... Args>
VLThread* VLThread::createThread(const char* name, Args&&... args)
{
    auto refs = std::forward_as_tuple(std::forward<Args>(args)...);
    // refs lives on the creator's stack, which waits until T is constructed.
    return spawn<T>(name, [&refs] {
        return std::apply([](auto&&... a) { return new T(std::forward<decltype(a)>(a)...); }, std::move(refs));
    });
}

template <class T, class Make>
VLThread* VLThread::spawn(const char* name, Make&& make)
{
    VLThread* t = nullptr;
    VLSemaphore started;
    bool constructed = false;
    try {
        t = new VLThread(name);
        t->m_thread = std::thread([t, &started, &constructed, &make] {
            std::unique_ptr<T> obj;
            if (t->initRun()) {
                try {
                    obj.reset(make());
                } catch (...) {
                }
            }
            t->bindObj(obj.get());
            constructed = obj != nullptr;
            started.signal(); // the creator's locals are not touched after this
            if (obj) {
                t->run();
                t->bindObj(nullptr);
                obj.reset();
            }
            t->uninitRun();
        });
    } catch (...) {
        delete t; // no thread was started
        return nullptr;
    }
    started.wait(-1);
    if (!constructed) {
        t->wait(0xFFFFFFFFul);
        delete t;
        return nullptr;
    }
    return t;
}

} // namespace VELLORA
