// Not part of the public interface.
//
// The small per-thread message loop that stands in for the Windows one:
// every thread that owns a message window has a NativeLoop with a FIFO of
// native messages {window, message, wParam, lParam} and a quit marker. Any
// thread may post; only the owning thread dispatches. The loop sleeps on a
// wake-up descriptor (an eventfd on Linux) that becomes readable whenever
// messages are pending, so a host can also watch it from its own loop.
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
    // under the thread's kernel id until the thread ends. Throws
    // std::system_error when its eventfd cannot be made.
    static std::shared_ptr<NativeLoop> current();
    // The same, but null (with the errno value in *error) instead of an
    // exception, for callers that report the failure themselves.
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

    // Readable while messages are pending.
    int wakeFd() const { return m_wakeFd; }

private:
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
};

// Handles a message for a window on the window's thread; target is what the
// window was created with. The layer above supplies it, so that this layer
// knows nothing of the objects behind a window.
using WindowProc = void (*)(void* target, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);

// Message windows: endpoints owned by the thread that created them.
WindowId createWindow(WindowProc proc, void* target);
void destroyWindow(WindowId id);
// Posts to the window's thread; false when the window does not exist.
bool postToWindow(WindowId id, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam);

} // namespace platform
} // namespace VELLORA
