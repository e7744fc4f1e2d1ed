// The queue of message records that serves one thread. Messages for objects
// on a VLThread go to that thread's queue; every other object is served by
// the current main-thread queue: the host's custom queue when one is set
// (SetVLCustomMainThreadQueue), else the queue InitVLCommon created.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsg.h"
#include "vlcommon/msg/VLMsgWnd.h"

namespace VELLORA {

class VLMsgObj;
class VLMsgObjPrivate;
class VLSemaphore;
class VLThreadMsgQueuePrivate;

// Queue of message records served by one thread.
class VLCOMMON_EXPORT VLThreadMsgQueue {
public:
    // One queued message for one receiver.
    struct MsgDat {
        std::shared_ptr<VLMsg> msg;         // shared with the other records of an emit
        VLMsgObj* receiver = nullptr;       // not owned; whose handler runs
        const VLMsgObj* sender = nullptr;   // not owned; passed to the handler, may be gone by then
        // Completion signal of a waiting sendMsg, shared with the waiter so
        // that a waiter that gave up never leaves it dangling.
        std::shared_ptr<VLSemaphore> sem;
        // Keeps the receiver's private part alive: a record whose receiver has
        // been destroyed is dropped when it comes up.
        std::shared_ptr<VLMsgObjPrivate> receiverPriv;
    };

    VLThreadMsgQueue();
    // Discards pending records unhandled and unsignalled (a sendMsg waiting
    // for one returns false).
    virtual ~VLThreadMsgQueue();
    VLThreadMsgQueue(const VLThreadMsgQueue&) = delete;
    VLThreadMsgQueue& operator=(const VLThreadMsgQueue&) = delete;

    // Appends a record; returns how many records wait to be taken, this one
    // included (the serving thread takes all that wait at once, and handles
    // them in order). Any thread. A custom queue overrides it to wake its own
    // loop on the step from 0 to 1.
    virtual int addMsg(const MsgDat& rec);
    // Takes the first record; false at once on an empty queue unless wait is
    // set, which blocks until a record arrives. Any thread.
    virtual bool getMsg(MsgDat& rec, bool wait);

    // Handles records in order until the queue is empty, including those added
    // meanwhile. Run it on one thread only: the one the queue serves.
    void processMsgs();

    // Removes pending records for receiver from sender (the pointer value 1:
    // any sender) with msgID (-1: any id) whose param1 equals *timerId when
    // timerId is given. Their senders are not signalled (a sendMsg waiting
    // for one returns false).
    void rmMsg(const VLMsgObj* receiver, const VLMsgObj* sender, int msgID, const int* timerId);
    // Drops every pending record unhandled; their senders are not signalled
    // (a sendMsg waiting for one returns false).
    // Any thread.
    void clear();

    // Handles one record as the receiver's owner thread would.
    static void handleRecord(const MsgDat& rec);

private:
    friend class VLWin32ThreadMsgQueue;
    std::unique_ptr<VLThreadMsgQueuePrivate> d;
};

// A queue that wakes its thread through a message window: a record added
// while no wake-up is on its way (posted and not yet taken up) posts one
// VL_WAKEUP_MESSAGE, on which the thread's loop drains the queue, records
// added meanwhile included. The first record added during a drain posts the
// next one (a nested loop in a handler gets it), later ones ride on it.
class VLCOMMON_EXPORT VLWin32ThreadMsgQueue : public VLThreadMsgQueue, public VLMsgWnd {
public:
    // Creates the window on the calling thread: the thread the queue serves.
    VLWin32ThreadMsgQueue();
    ~VLWin32ThreadMsgQueue() override;

    int addMsg(const MsgDat& rec) override;
    bool onWndMsg(unsigned int msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result) override;

    // Kernel id of the thread whose loop drains the queue.
    int ownerThreadId() const { return m_threadId; }

private:
    int m_threadId;
};

// The default main-thread queue, one per process, created by InitVLCommon on
// its calling thread and destroyed by the last UninitVLCommon.
class VLCOMMON_EXPORT VLMainThreadMsgQueue : public VLWin32ThreadMsgQueue {
public:
    ~VLMainThreadMsgQueue() override;
    // The singleton, created on the calling thread when there is none.
    static VLMainThreadMsgQueue* getInstance();
    // The singleton or null; never creates one.
    static VLMainThreadMsgQueue* instance();

private:
    VLMainThreadMsgQueue();
};

} // namespace VELLORA
