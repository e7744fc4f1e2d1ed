// Not part of the public interface.
//
// The per-thread message loop behind the message windows. Every thread that
// owns a message window has a NativeLoop; any thread may post to it, only the
// owning thread dispatches, in the order of posting.
//
// On Windows it is the thread's own message queue: windows are message-only
// windows (parent HWND_MESSAGE) of the class "VLMsgWnd", posts are
// PostMessageW / PostThreadMessageW and the loop is GetMessageW +
// DispatchMessageW, so any Windows message loop of the host serves it too.
// On POSIX it is a FIFO of native messages {window, message, wParam, lParam}
// and quit markers of ours that sleeps on a wake-up descriptor (an eventfd on
// Linux), readable whenever messages are pending, so that a host can also
// watch it from its own loop. The POSIX loop also runs the thread's reactor
// (VLLoopReactor.h): it sleeps in an epoll set that holds the eventfd, and a
// host watches that set instead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/VLLookAgain.h"

namespace VELLORA {
namespace platform {

using WindowId = std::uint64_t; // 0 is no window

struct NativeMsg {
    WindowId window; // 0 for a thread message (the quit marker)
    unsigned int message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

constexpr unsigned int kQuitMessage = 18; // WM_QUIT

class NativeLoop {
public:
    NativeLoop();
    ~NativeLoop();
    NativeLoop(const NativeLoop&) = delete;
    NativeLoop& operator=(const NativeLoop&) = delete;

    // The loop of the calling thread, created on first use and registered
    // under the thread's kernel id until the thread ends (on Windows this
    // also gives the thread its message queue). Throws std::runtime_error
    // when the loop cannot be made (no eventfd on POSIX).
    static std::shared_ptr<NativeLoop> current();
    // The same, but null (with the error code, errno on POSIX, in *error)
    // instead of an exception, for callers that report the failure themselves.
    static std::shared_ptr<NativeLoop> tryCurrent(int* error = nullptr);
    // The loop of another thread of this process, if it has one.
    static std::shared_ptr<NativeLoop> forThread(int threadId);

    // Queues a message; safe from any thread.
    void post(const NativeMsg& msg);
    // Queues the quit marker with an exit code.
    void postQuit(int exitCode) { post(NativeMsg{0, kQuitMessage, static_cast<std::uintptr_t>(exitCode), 0}); }

    // Owning thread only. Dispatches messages (blocking while there are none)
    // until the quit marker; returns its exit code.
    int run();
    // Owning thread only. Dispatches what is pending without blocking. Stops
    // at a quit marker (true, with *exitCode set), else returns false when
    // nothing is left.
    bool processPending(int* exitCode);

    // POSIX only: readable while messages are pending or the work the loop
    // runs besides them is ready (an epoll set holding the wake-up eventfd and
    // the descriptors of the thread's reactor, VLLoopReactor.h). -1 on
    // Windows, where a host waits for the thread's message queue itself
    // (GetMessageW, MsgWaitForMultipleObjectsEx).
    int wakeFd() const;

private:
#ifdef _WIN32
    unsigned long m_threadId; // target of the thread messages (the quit marker)
#else
    bool takeOne(NativeMsg* out);
    void waitForMessages();
    static void dispatch(const NativeMsg& msg);

    std::mutex m_mutex;
    std::deque<NativeMsg> m_messages;
    std::atomic<std::size_t> m_count{0}; // m_messages.size(), readable without the lock
    bool m_signalled = false; // the wake descriptor is readable
    LookAgain m_lookAgain; // owning thread only
    int m_wakeFd;
    int m_wakeError; // errno of a failed eventfd, else 0
    int m_pollFd = -1; // the loop's epoll set; -1 when it could not be made
#endif
};

// Handles a message for a window on the window's thread; target is what the
// window was created with. The layer above supplies it, so that this layer
// knows nothing of the objects behind a window. Returns true when it handled
// the message and set *result; other messages get the system's default
// handling (DefWindowProcW on Windows, none on POSIX).
using WindowProc = bool (*)(void* target, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam,
                            std::intptr_t* result);

// Message windows: endpoints owned by the thread that created them. Destroy
// a window on that thread, or after that thread has ended.
WindowId createWindow(WindowProc proc, void* target);
void destroyWindow(WindowId id);
// Posts to the window's thread; false when the window does not exist.
bool postToWindow(WindowId id, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);

} // namespace platform
} // namespace VELLORA
