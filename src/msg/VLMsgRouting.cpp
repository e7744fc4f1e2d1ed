#include "msg/VLMsgRouting_p.h"

#include <shared_mutex>
#include <unordered_map>

#include "vlcommon/frame/VLCommon.h"

namespace VELLORA {
namespace routing {

namespace {

struct Entry {
    VLThread* thread;
    VLThreadMsgQueue* queue;
};

struct Registry {
    // Shared for routing, exclusive for (un)registering: a thread cannot drop
    // its queue while a record is being added to it.
    std::shared_mutex mutex;
    std::unordered_map<int, Entry> threads;
    // Guards the default main queue the same way against its destruction.
    std::shared_mutex mainMutex;
    VLMainThreadMsgQueue* defaultMain = nullptr;
};

Registry& registry()
{
    static Registry* r = new Registry; // never destroyed: threads may route during exit
    return *r;
}

template <class F>
void withMainQueue(F&& f)
{
    if (VLThreadMsgQueue* custom = GetVLCustomMainThreadQueue()) {
        f(custom);
        return;
    }
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mainMutex);
    if (r.defaultMain)
        f(static_cast<VLThreadMsgQueue*>(r.defaultMain));
}

} // namespace

void registerThread(int threadId, VLThread* thread, VLThreadMsgQueue* queue)
{
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.threads[threadId] = Entry{thread, queue};
}

void unregisterThread(int threadId)
{
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.threads.erase(threadId);
}

VLThread* threadOf(int threadId)
{
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto it = r.threads.find(threadId);
    return it == r.threads.end() ? nullptr : it->second.thread;
}

bool loopServesThread(int threadId)
{
    Registry& r = registry();
    {
        std::shared_lock<std::shared_mutex> lock(r.mutex);
        if (r.threads.count(threadId))
            return true;
    }
    if (GetVLCustomMainThreadQueue())
        return false;
    std::shared_lock<std::shared_mutex> lock(r.mainMutex);
    return r.defaultMain && r.defaultMain->ownerThreadId() == threadId;
}

VLThreadMsgQueue* currentMainQueueUnlocked()
{
    if (VLThreadMsgQueue* custom = GetVLCustomMainThreadQueue())
        return custom;
    Registry& r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mainMutex);
    return r.defaultMain;
}

void route(int ownerThreadId, const VLThreadMsgQueue::MsgDat& rec)
{
    Registry& r = registry();
    {
        std::shared_lock<std::shared_mutex> lock(r.mutex);
        auto it = r.threads.find(ownerThreadId);
        if (it != r.threads.end()) {
            it->second.queue->addMsg(rec);
            return;
        }
    }
    withMainQueue([&rec](VLThreadMsgQueue* q) { q->addMsg(rec); });
}

void removeRecords(int ownerThreadId, const VLMsgObj* receiver, const VLMsgObj* sender, int msgID)
{
    Registry& r = registry();
    {
        std::shared_lock<std::shared_mutex> lock(r.mutex);
        auto it = r.threads.find(ownerThreadId);
        if (it != r.threads.end()) {
            it->second.queue->rmMsg(receiver, sender, msgID, nullptr);
            return;
        }
    }
    withMainQueue([&](VLThreadMsgQueue* q) { q->rmMsg(receiver, sender, msgID, nullptr); });
}

void setDefaultMainQueue(VLMainThreadMsgQueue* queue)
{
    Registry& r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mainMutex);
    r.defaultMain = queue;
}

} // namespace routing
} // namespace VELLORA
