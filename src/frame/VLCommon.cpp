#include "vlcommon/frame/VLCommon.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "frame/VLLifecycle_p.h"

namespace VELLORA {

namespace {

struct Service {
    int rank;
    const char* name;
    lifecycle::Step start;
    lifecycle::Step stop;
};

// Function-local so that registrars in other translation units can run in any
// static-initialisation order.
std::vector<Service>& services()
{
    static std::vector<Service> list;
    return list;
}

std::mutex& servicesMutex()
{
    static std::mutex m;
    return m;
}

std::atomic<int> g_initCount{0};
std::atomic<unsigned int> g_msgSN{0}; // unsigned: wraps without overflow
std::atomic<VLThreadMsgQueue*> g_customMainQueue{nullptr};
std::atomic<int> g_testMode{0};

std::vector<Service> sortedServices()
{
    std::lock_guard<std::mutex> lock(servicesMutex());
    std::vector<Service> list = services();
    std::stable_sort(list.begin(), list.end(), [](const Service& a, const Service& b) { return a.rank < b.rank; });
    return list;
}

} // namespace

namespace lifecycle {

void registerService(int rank, const char* name, Step start, Step stop)
{
    std::lock_guard<std::mutex> lock(servicesMutex());
    services().push_back(Service{rank, name, start, stop});
}

} // namespace lifecycle

void InitVLCommon()
{
    if (g_initCount.fetch_add(1) != 0)
        return;
    for (const Service& s : sortedServices()) {
        if (s.start)
            s.start();
    }
}

void UninitVLCommon()
{
    int count = g_initCount.load();
    do {
        if (count <= 0)
            return;
    } while (!g_initCount.compare_exchange_weak(count, count - 1));
    if (count != 1)
        return;
    std::vector<Service> list = sortedServices();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->stop)
            it->stop();
    }
}

bool IsVLCommonStarted()
{
    return g_initCount.load() > 0;
}

void SetVLCustomMainThreadQueue(VLThreadMsgQueue* queue)
{
    g_customMainQueue.store(queue);
}

VLThreadMsgQueue* GetVLCustomMainThreadQueue()
{
    return g_customMainQueue.load();
}

void SetVLTestMode(int mode)
{
    g_testMode.store(mode);
}

int GetVLTestMode()
{
    return g_testMode.load();
}

int getMsgSN()
{
    return static_cast<int>(g_msgSN.fetch_add(1u, std::memory_order_relaxed) + 1u);
}

} // namespace VELLORA
