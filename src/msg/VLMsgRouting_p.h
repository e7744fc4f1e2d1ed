// Not part of the public interface.
//
// How a record finds its queue: the process-wide registry from kernel thread
// id to the VLThread running there, else the current main-thread queue.
#pragma once

#include "vlcommon/msg/VLThreadMsgQueue.h"

namespace VELLORA {

class VLThread;

namespace routing {

// Registry entries live from a VLThread's start to the end of its loop.
void registerThread(int threadId, VLThread* thread, VLThreadMsgQueue* queue);
void unregisterThread(int threadId);
VLThread* threadOf(int threadId);

// True when the messages of threadId's objects are handled by the library's
// own loop on that thread: a VLThread, or the thread of the default
// main-thread queue while no custom queue is set. Work driven from that loop
// (an HTTP transfer) then reaches those objects without a thread hop.
bool loopServesThread(int threadId);

// The custom main-thread queue if set, else the default one, else null.
VLThreadMsgQueue* currentMainQueueUnlocked();

// Adds the record to the queue serving ownerThreadId; drops it when no queue does.
void route(int ownerThreadId, const VLThreadMsgQueue::MsgDat& rec);

// rmMsg on the queue serving ownerThreadId.
void removeRecords(int ownerThreadId, const VLMsgObj* receiver, const VLMsgObj* sender, int msgID);

// For the default main-thread queue's life.
void setDefaultMainQueue(VLMainThreadMsgQueue* queue);

} // namespace routing
} // namespace VELLORA
