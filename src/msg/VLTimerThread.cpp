// The process-wide timer thread behind StartVLTimer and StopVLTimer.
//
// Timers are kept twice: by id in a hash map (the entries themselves) and by
// (due, id) in an ordered set of pointers to them, so the earliest timer is
// the set's first element and every change costs O(log n). A pass reads the
// clock once and fires everything due by then in (due, id) order; a periodic
// timer that fired is put back at pass time + interval, so it cannot fire twice
// in one pass. Callbacks run with the map lock held, which is recursive so
// that they may start and stop timers themselves.
#include "msg/VLTimerThread_p.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include <pthread.h>

#include "frame/VLLifecycle_p.h"
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

constexpr std::int64_t kIdleWaitMs = 60000;

struct Entry;

struct ByDue {
    bool operator()(const Entry* a, const Entry* b) const;
};

using Order = std::set<Entry*, ByDue>;

struct Entry {
    int id = 0;
    int interval = 0;
    bool singleShot = false;
    VLTimerCallback callback = nullptr;
    int param1 = 0;
    int param2 = 0;
    std::int64_t due = 0;
    Order::iterator pos; // where the entry sits in the order, so that removal needs no search
};

bool ByDue::operator()(const Entry* a, const Entry* b) const
{
    return a->due != b->due ? a->due < b->due : a->id < b->id;
}

enum State { NotStarted = 0, Running = 1, Stopping = 2 };

class TimerThread {
public:
    void start()
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        {
            std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
            if (m_state != NotStarted)
                return;
            m_state = Running;
        }
        {
            std::lock_guard<std::mutex> wl(m_wakeMutex);
            m_stopping = false;
            m_wake = false;
        }
        m_thread = std::thread([this] { run(); });
    }

    void stop()
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        {
            std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
            if (m_state != Running)
                return;
            m_state = Stopping;
        }
        {
            std::lock_guard<std::mutex> wl(m_wakeMutex);
            m_stopping = true;
        }
        m_wakeCond.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        m_thread = std::thread();
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        m_order.clear();
        m_entries.clear();
        m_state = NotStarted;
    }

    bool startTimer(int timerId, int intervalMs, bool singleShot, VLTimerCallback callback, int param1, int param2)
    {
        if (timerId == 0 || intervalMs <= 0 || !callback)
            return false;
        bool earliest = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
            if (m_state != Running)
                return false;
            auto res = m_entries.try_emplace(timerId);
            Entry& e = res.first->second;
            Order::node_type node;
            if (!res.second)
                node = m_order.extract(e.pos); // re-registration: take it out before its key changes
            e.id = timerId;
            e.interval = intervalMs;
            e.singleShot = singleShot;
            e.callback = callback;
            e.param1 = param1;
            e.param2 = param2;
            e.due = GetTickCount_64() + intervalMs;
            e.pos = node ? m_order.insert(m_order.end(), std::move(node)) : m_order.insert(m_order.end(), &e);
            earliest = e.pos == m_order.begin();
        }
        if (earliest) {
            // Shorten the thread's wait; the flag keeps a wake that comes
            // before the thread waits from being lost.
            {
                std::lock_guard<std::mutex> wl(m_wakeMutex);
                m_wake = true;
            }
            m_wakeCond.notify_one();
        }
        return true;
    }

    void stopTimer(int timerId)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        auto it = m_entries.find(timerId);
        if (it == m_entries.end())
            return;
        m_order.erase(it->second.pos);
        m_entries.erase(it);
    }

    int threadId() const { return m_tid.load(); }

    std::int64_t cpuTimeNs()
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        if (!m_thread.joinable())
            return -1;
        clockid_t cid;
        if (pthread_getcpuclockid(m_thread.native_handle(), &cid) != 0)
            return -1;
        timespec ts{};
        if (clock_gettime(cid, &ts) != 0)
            return -1;
        return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    std::int64_t dueOf(int timerId)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        auto it = m_entries.find(timerId);
        return it == m_entries.end() ? -1 : it->second.due;
    }

    std::size_t count()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        return m_entries.size();
    }

private:
    void run()
    {
        m_tid.store(GetNactiveCurrentThreadID());
        SetNameInternal(GetNactiveCurrentThreadID(), "VLTimerThread");
        for (;;) {
            std::int64_t deadline;
            {
                std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
                const std::int64_t now = GetTickCount_64();
                firePass(now);
                deadline = m_order.empty() ? now + kIdleWaitMs : (*m_order.begin())->due;
            }
            // steady_clock is CLOCK_MONOTONIC, the clock of GetTickCount_64,
            // so the wait ends on the very millisecond the timer is due.
            const std::chrono::steady_clock::time_point until{std::chrono::milliseconds(deadline)};
            std::unique_lock<std::mutex> wl(m_wakeMutex);
            m_wakeCond.wait_until(wl, until, [this] { return m_wake || m_stopping; });
            if (m_stopping)
                break;
            m_wake = false;
        }
        m_tid.store(0);
    }

    // Map lock held. Callbacks may add and remove entries, so nothing is kept
    // across a call but `now`.
    void firePass(std::int64_t now)
    {
        while (!m_order.empty()) {
            Entry* e = *m_order.begin();
            if (e->due > now)
                return;
            const int id = e->id;
            const VLTimerCallback callback = e->callback;
            const int param1 = e->param1;
            const int param2 = e->param2;
            auto node = m_order.extract(m_order.begin());
            if (e->singleShot) {
                m_entries.erase(id);
            } else {
                e->due = now + e->interval;
                e->pos = m_order.insert(m_order.end(), std::move(node));
            }
            callback(id, param1, param2);
        }
    }

    std::mutex m_lifeMutex; // serialises start and stop; guards m_thread
    std::thread m_thread;
    std::atomic<int> m_tid{0};

    std::recursive_mutex m_mapMutex; // guards the entries, the order and m_state
    int m_state = NotStarted;
    std::unordered_map<int, Entry> m_entries; // references stay valid across rehashing
    Order m_order;

    std::mutex m_wakeMutex; // guards the two flags
    std::condition_variable m_wakeCond;
    bool m_wake = false;
    bool m_stopping = false;
};

TimerThread& timerThread()
{
    // Never destroyed: other threads may still call StopVLTimer during exit.
    static TimerThread* t = new TimerThread;
    return *t;
}

std::atomic<unsigned int> g_lastTimerId{0};

void startTimerThread()
{
    timerThread().start();
}

void stopTimerThread()
{
    timerThread().stop();
}

VL_LIFECYCLE_SERVICE(lifecycle::RankTimerThread, "timer thread", startTimerThread, stopTimerThread);

} // namespace

int MakeTimerID()
{
    // Wraps after 2^32 ids (negative ids after 2^31); 0 is skipped, it is
    // never a valid id.
    unsigned int id;
    do {
        id = g_lastTimerId.fetch_add(1u, std::memory_order_relaxed) + 1u;
    } while (id == 0);
    return static_cast<int>(id);
}

bool StartVLTimer(int timerId, int intervalMs, bool singleShot, VLTimerCallback callback, int param1, int param2)
{
    return timerThread().startTimer(timerId, intervalMs, singleShot, callback, param1, param2);
}

void StopVLTimer(int timerId)
{
    timerThread().stopTimer(timerId);
}

namespace timerthread {

int threadId()
{
    return timerThread().threadId();
}

std::int64_t cpuTimeNs()
{
    return timerThread().cpuTimeNs();
}

bool isRegistered(int timerId)
{
    return timerThread().dueOf(timerId) >= 0;
}

std::int64_t dueOf(int timerId)
{
    return timerThread().dueOf(timerId);
}

std::size_t count()
{
    return timerThread().count();
}

} // namespace timerthread
} // namespace VELLORA
