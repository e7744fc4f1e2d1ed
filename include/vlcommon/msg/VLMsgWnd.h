// A message-only "window": an endpoint owned by the thread that created it,
// to which any thread can post a message that is then dispatched to
// onWndMsg on the owning thread by that thread's message loop (VLThread runs
// one; the host's main thread runs VLRunMessageLoop or drives the loop from
// its own, see VLMessageLoop.h). On Windows it is a real message-only window
// (parent HWND_MESSAGE) of the class "VLMsgWnd" and its handle is the HWND.
// The queues use it to wake their thread with message VL_WAKEUP_MESSAGE.
#pragma once

#include <cstdint>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Window message that wakes a queue's thread (WM_USER + 1440).
constexpr unsigned int VL_WAKEUP_MESSAGE = 2464;

// Opaque window handle; 0 is no window.
using VLWndHandle = std::uint64_t;

// Message-only endpoint: posts from any thread are dispatched on its creating thread.
class VLCOMMON_EXPORT VLMsgWnd {
public:
    // Creates the window on the calling thread (its loop is created if needed).
    VLMsgWnd();
    // A copy refers to the same window but does not own it: the window lives
    // as long as the object that created it.
    VLMsgWnd(const VLMsgWnd& other);
    // Destroys the window this object created, if any, then refers to the
    // other's window without owning it. Owning thread.
    VLMsgWnd& operator=(const VLMsgWnd& other);
    // Destroys the window if this object created it. Messages still on their
    // way to it are dropped. Call on the owning thread.
    virtual ~VLMsgWnd();

    // Called on the owning thread for every message posted to the window.
    // Returns true when it handled the message and set *result; other
    // messages go to the system's default handling (DefWindowProcW on
    // Windows, none elsewhere).
    virtual bool onWndMsg(unsigned int msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result) = 0;

    // The handle to post to; 0 when the window could not be created.
    VLWndHandle wndHandle() const { return m_hwnd; }

    // Posts a message to a window from any thread; false when it does not exist.
    static bool postWndMessage(VLWndHandle wnd, unsigned int msg, std::uintptr_t wParam, std::intptr_t lParam);

    // Hands a message to the target object as the window procedure does;
    // returns its result, 0 when it did not handle the message.
    static std::intptr_t WndMsgProc(VLMsgWnd* target, unsigned int msg, std::uintptr_t wParam, std::intptr_t lParam);

private:
    VLWndHandle CreateMsgWnd();
    void DestroyMsgWnd();

    VLWndHandle m_hwnd;
    bool m_ownsWindow;
};

} // namespace VELLORA
