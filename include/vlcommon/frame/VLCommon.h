// Start and stop of the library's process-wide services, and the settings a
// host makes before starting it.
//
// InitVLCommon, on the thread that is to be the main thread, starts (in this
// order) the main-thread queue, the timer thread, the default and the meeting
// HTTP managers and the CPU-usage sampler. Nested calls only count; the
// UninitVLCommon that balances the first call stops them in reverse order.
// The two are not meant to run concurrently with each other.
#pragma once

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/frame/VLlogger.h"

namespace VELLORA {

class VLThreadMsgQueue;

// Starts the services on the first call (the calling thread becomes the main
// thread); later calls only count.
VLCOMMON_EXPORT void InitVLCommon();
// Balances one InitVLCommon; the last one stops the services. A call without a
// matching InitVLCommon does nothing.
VLCOMMON_EXPORT void UninitVLCommon();

// True between the first InitVLCommon and the UninitVLCommon that balances it.
VLCOMMON_EXPORT bool IsVLCommonStarted();

// A queue of the host's that takes the place of the default main-thread queue
// while it is set (null returns to the default). Not owned; set it before
// InitVLCommon and keep it alive while the library may route messages to it.
VLCOMMON_EXPORT void SetVLCustomMainThreadQueue(VLThreadMsgQueue* queue);
// The queue set last, or null when the default queue serves. Any thread.
VLCOMMON_EXPORT VLThreadMsgQueue* GetVLCustomMainThreadQueue();

// Sets the test-mode flag read by the application parameters. Any thread.
VLCOMMON_EXPORT void SetVLTestMode(int mode);
// The flag set last; 0 until it is set. Any thread.
VLCOMMON_EXPORT int GetVLTestMode();

// Next message serial number: 1 for the first call in a process, then 2, 3,
// ..., wrapping as a 32-bit signed integer. Safe from any thread.
VLCOMMON_EXPORT int getMsgSN();

} // namespace VELLORA
