// Message objects: objects that belong to their owner thread and talk only
// through messages carried by that thread's queue.
//
//   class Receiver : public VLMsgObj {
//   public:
//       Receiver(VLMsgObj* source) {
//           connect(source, kDataReady, new VLMsgHander<Receiver>(&Receiver::onData));
//       }
//       void onData(const VLMsgPtr& msg, const VLMsgObj* sender);
//   };
//
// emitMsg hands one shared message to every object connected to the emitter
// for its id; postMsg queues a message for the object itself; sendMsg does
// the same and can wait until it was handled. Handlers always run on the
// receiver's owner thread, one at a time, in queue order, with no library
// lock held. Destroy an object on its owner thread. Messages still queued for
// an object when it is destroyed are dropped, never delivered.
//
// A callable works as a handler too, and VLInvoke runs code on an object's
// thread:
//
//   receiver->connect(source, kDataReady, [](const VLMsgPtr& msg, const VLMsgObj*) { ... });
//   VLInvoke(receiver, [receiver] { receiver->refresh(); });
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsg.h"
#include "vlcommon/msg/VLObj.h"

namespace VELLORA {

class VLMsgObj;
class VLMsgObjPrivate;
class VLThread;
class VLThreadMsgQueue;

// A handler bound to a member function. A connection owns the handler it was
// given; a VLTimer does not, so the caller keeps a timer's handler alive.
class VLCOMMON_EXPORT VLMsgFuncBase {
public:
    virtual ~VLMsgFuncBase();
    // Message form.
    virtual void invoke(VLMsgObj* receiver, const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender) = 0;
    // Timer form.
    virtual void invoke(VLMsgObj* receiver) = 0;
};

// Binds a member of T (a class derived from VLMsgObj, also with several
// bases) either in the message form, for connect, or in the timer form, for
// VLTimer. A handler is only invoked in the form it was built for.
template <class T>
class VLMsgHander : public VLMsgFuncBase {
public:
    // Message form: called with the message and the object that sent it.
    using MsgFunc = void (T::*)(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender);
    // Timer form: called without arguments at each expiry.
    using TimerFunc = void (T::*)();

    // A handler in the message form, for connect.
    explicit VLMsgHander(MsgFunc func) : m_msgFunc(func), m_timerFunc(nullptr) {}
    // A handler in the timer form, for VLTimer.
    explicit VLMsgHander(TimerFunc func) : m_msgFunc(nullptr), m_timerFunc(func) {}

    void invoke(VLMsgObj* receiver, const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender) override
    {
        if (receiver && m_msgFunc)
            (static_cast<T*>(receiver)->*m_msgFunc)(msg, sender);
    }

    void invoke(VLMsgObj* receiver) override
    {
        if (receiver && m_timerFunc)
            (static_cast<T*>(receiver)->*m_timerFunc)();
    }

private:
    MsgFunc m_msgFunc;
    TimerFunc m_timerFunc;
};

// A handler in the message form that calls a callable; what the callable-taking
// connect builds. The connection owns it, so the callable (and what it
// captures) lives until the connection ends, and is destroyed on the thread
// that ends it.
template <class F>
class VLMsgCallable : public VLMsgFuncBase {
public:
    // Keeps a copy (or the moved value) of fn.
    template <class G>
    explicit VLMsgCallable(G&& fn) : m_fn(std::forward<G>(fn))
    {
    }

    void invoke(VLMsgObj*, const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender) override { m_fn(msg, sender); }

    void invoke(VLMsgObj*) override {}

private:
    F m_fn;
};

// Runs fn on target's owner thread, as a message to target would run: after
// the messages queued for target before it, never after target's destruction.
// timeoutMs 0 queues fn and returns true (false for a null target or fn, or a
// target already destroyed); > 0 waits at most that long and < 0 without limit,
// returning true only when fn ran -- false at once when fn is dropped unrun
// (the target destroyed meanwhile, no queue serving its thread), false on a
// time-out (fn then still runs later). Called with a wait on the target's own
// thread, fn runs at once instead of deadlocking. fn is destroyed on the
// thread that ran or dropped it. Any thread.
VLCOMMON_EXPORT bool VLInvoke(VLMsgObj* target, std::function<void()> fn, int timeoutMs = 0);

// An object that belongs to its owner thread and talks to others through messages.
class VLCOMMON_EXPORT VLMsgObj : public VLObj {
public:
    // An object owned by the calling thread, named name (VLObj tells how an
    // unnamed object is named).
    explicit VLMsgObj(const char* name = nullptr);
    // For derived classes that extend the private part; takes ownership and
    // sets its owner.
    explicit VLMsgObj(VLMsgObjPrivate* priv);
    // Emits VLMSG_OBJ_DESTROYED to the objects connected for it, refuses
    // further sends, removes every connection. Call on the owner thread.
    ~VLMsgObj() override;

    // This object starts receiving the msgID messages that sender emits,
    // handled by handler (owned by the connection from now on). Nothing
    // happens for a null sender, a negative id other than VLMSG_OBJ_DESTROYED,
    // or a pair already connected (the first handler stays); the handler is
    // then not taken over and stays the caller's to free. Any thread.
    void connect(VLMsgObj* sender, int msgID, VLMsgFuncBase* handler);
    // The same with a callable fn(const std::shared_ptr<VLMsg>&, const
    // VLMsgObj* sender) as handler, with the same rules: it runs on this
    // object's owner thread, the first handler of a pair stays, disConnect or
    // the end of either object removes it (and destroys the callable). True
    // when the connection was made; false (fn dropped) where the form above
    // does nothing. Any thread.
    template <class F, class = std::enable_if_t<std::is_invocable_v<std::decay_t<F>&, const std::shared_ptr<VLMsg>&,
                                                                     const VLMsgObj*>>>
    bool connect(VLMsgObj* sender, int msgID, F&& fn)
    {
        std::unique_ptr<VLMsgFuncBase> handler(new VLMsgCallable<std::decay_t<F>>(std::forward<F>(fn)));
        if (!connectHandler(sender, msgID, handler.get()))
            return false;
        handler.release(); // the connection owns it now
        return true;
    }
    // Ends that connection; msgID 0 ends every connection to sender. Any thread.
    void disConnect(VLMsgObj* sender, int msgID);

    // The VLThread the object lives on; null outside VLThreads.
    VLThread* getOwnerThread() const;

protected:
    // Queues msg for this object (sender null: this object). timeoutMs 0
    // returns at once; > 0 waits at most that long and < 0 without limit for
    // the handler to have run (never from the owner thread itself). False for
    // a negative id, a destroyed object, or a time-out (the message then still
    // runs later); a waiting send also returns false as soon as its message is
    // dropped unhandled (the object destroyed meanwhile, the message removed,
    // a sender the object is not connected to, no queue serving its thread),
    // where the Windows library reported true for a message that never ran.
    // Any thread.
    bool sendMsg(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender, int timeoutMs);
    bool sendMsg(VLMsg* msg, const VLMsgObj* sender, int timeoutMs); // takes ownership
    // sendMsg without waiting (timeoutMs 0); a message it refuses is dropped.
    void postMsg(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender);
    void postMsg(VLMsg* msg, const VLMsgObj* sender); // takes ownership
    // Hands msg to every object connected to this one for its id. Any thread.
    void emitMsg(const std::shared_ptr<VLMsg>& msg);
    void emitMsg(VLMsg* msg); // takes ownership
    // Drops queued, not yet handled messages for this object from sender
    // (the pointer value 1 matches any sender) with msgID (-1: any id).
    void removeMsg(const VLMsgObj* sender, int msgID);

    // Messages addressed to the object itself, or from senders it has not
    // connected to for that id when the id is VLMSG_OBJ_DESTROYED.
    virtual void handMsg(const std::shared_ptr<VLMsg>& msg, const VLMsgObj* sender);
    // An expiry of a VLTimer that has this object as handler object and no
    // handler function; timerId is the timer's id. Owner thread. Does nothing
    // unless overridden.
    virtual void timerMsg(int timerId);

    // The private part. Queued records share it, so that a record that outlives
    // the object sees that it was destroyed; the library's derived classes
    // extend it.
    std::shared_ptr<VLMsgObjPrivate> d_ptr;

private:
    // connect's work: true when the connection was made and took handler over.
    bool connectHandler(VLMsgObj* sender, int msgID, VLMsgFuncBase* handler);

    friend class VLThreadMsgQueue;
    friend class VLMsgObjPrivate;
    friend class VLTimer; // calls a handler object's timerMsg
};

} // namespace VELLORA
