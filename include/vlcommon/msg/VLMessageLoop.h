// Driving the message loop of the host's main thread (the thread that called
// InitVLCommon). Messages for objects outside VLThreads are handled when this
// thread runs its loop. Either run it:
//
//   InitVLCommon();
//   ... create objects ...
//   int code = VLRunMessageLoop();   // until VLQuitMessageLoop(code)
//   UninitVLCommon();
//
// or hook it into the host's own event loop: watch VLMessageLoopWakeFd() for
// readability and call VLProcessPendingMessages() when it is readable (see
// examples/epoll_host, examples/glib_host and examples/qt_host). The loop also
// does the network work of the HTTP requests of this thread's objects (on
// POSIX), so keep it running while they run.
//
// On Windows the loop is the thread's own Windows message queue (the library's
// windows are message-only windows receiving message 2464): any Windows
// message loop of the host (GetMessageW + DispatchMessageW, or
// MsgWaitForMultipleObjectsEx with QS_ALLINPUT and then PeekMessageW) serves
// the library, and VLRunMessageLoop is one such loop.
#pragma once

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Runs the calling thread's loop until a quit request; returns its exit code.
VLCOMMON_EXPORT int VLRunMessageLoop();

// Asks the loop of the main thread (the one that called InitVLCommon; the
// calling thread when the library is not started) to end with exitCode. Any
// thread. Messages posted before the request are handled first.
VLCOMMON_EXPORT void VLQuitMessageLoop(int exitCode);

// POSIX only: a descriptor that is readable while the calling thread's loop
// has messages pending or work of its own ready (the sockets and time-outs of
// its HTTP requests). Valid for the thread's life; do not read or close it.
// -1 on Windows, where the thread's message queue itself wakes the host.
VLCOMMON_EXPORT int VLMessageLoopWakeFd();

// Handles what is pending for the calling thread without blocking: its
// messages and one round of the loop's own work. Returns true when it met a
// quit request (its code in *exitCode), false once no message is left.
VLCOMMON_EXPORT bool VLProcessPendingMessages(int* exitCode = nullptr);

} // namespace VELLORA
