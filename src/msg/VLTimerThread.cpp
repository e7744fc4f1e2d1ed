// The process-wide timer thread behind StartVLTimer and StopVLTimer.
//
// A pass reads the clock once and fires everything due by then, earliest due
// first and the lower id first on equal due times; a periodic timer that fired
// is re-armed at pass time + interval, so it cannot fire twice in one pass.
// Callbacks run with the map lock held, which is recursive so that they may
// start and stop timers themselves. The timers live in a TimerTable
// (VLTimerTable_p.h) with a map from id to slot in front of it.
#include "msg/VLTimerThread_p.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frame/VLLifecycle_p.h"
#include "msg/VLTimerTable_p.h"
#include "platform/VLClock.h"
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

constexpr std::int64_t kIdleWaitMs = 60000;

// What the timer thread calls for a timer.
struct Callback {
    VLTimerCallback callback;
    int param1;
    int param2;
};

// The timer table by timer id.
class TimerTable {
public:
    using Table = timerdetail::TimerTable<Callback>;

    // Registers timerId, or re-registers it with new values; due at now +
    // intervalMs. True when it became the earliest timer.
    bool arm(int timerId, int intervalMs, bool singleShot, const Callback& callback, std::int64_t now)
    {
        auto res = m_byId.try_emplace(timerId, Table::kNoSlot);
        bool earliest = false;
        res.first->second = m_table.arm(res.first->second, timerId, intervalMs, singleShot, callback, now, &earliest);
        return earliest;
    }

    void disarm(int timerId)
    {
        auto it = m_byId.find(timerId);
        if (it == m_byId.end())
            return;
        const std::uint32_t slot = it->second;
        m_byId.erase(it);
        m_table.disarm(slot);
    }

    std::int64_t dueOf(int timerId) const
    {
        auto it = m_byId.find(timerId);
        return it == m_byId.end() ? -1 : m_table.dueOf(it->second);
    }

    std::size_t count() const { return m_byId.size(); }
    std::int64_t earliestDue() { return m_table.earliestDue(); }
    bool takeDue(std::int64_t now, std::vector<Table::Ref>& refs) { return m_table.takeDue(now, refs); }
    void recycle(std::vector<Table::Ref>& refs) { m_table.recycle(refs); }

    bool fire(const Table::Ref& ref, std::int64_t now, Table::Fired& fired)
    {
        if (!m_table.fire(ref, now, fired))
            return false;
        if (fired.singleShot)
            m_byId.erase(fired.id);
        return true;
    }

    void clear()
    {
        m_byId.clear();
        m_table.clear();
    }

private:
    std::unordered_map<int, std::uint32_t> m_byId; // timer id -> slot
    Table m_table;
};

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
            m_epoch.fetch_add(1, std::memory_order_relaxed);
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
        m_table.clear();
        m_state = NotStarted;
        m_epoch.fetch_add(1, std::memory_order_relaxed);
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
            earliest = m_table.arm(timerId, intervalMs, singleShot, Callback{callback, param1, param2},
                                   GetTickCount_64());
        }
        if (earliest)
            wake();
        return true;
    }

    bool startAt(int timerId, std::int64_t due, VLTimerCallback callback)
    {
        bool earliest = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
            if (m_state != Running)
                return false;
            // An interval that lands on due; one that is already past fires
            // at the next pass.
            const std::int64_t now = GetTickCount_64();
            const std::int64_t interval = due > now ? due - now : 0;
            earliest = m_table.arm(timerId, static_cast<int>(std::min<std::int64_t>(interval, INT32_MAX)), true,
                                   Callback{callback, 0, 0}, now);
        }
        if (earliest)
            wake();
        return true;
    }

    unsigned int epoch() const { return m_epoch.load(std::memory_order_relaxed); }

private:
    // Shortens the thread's wait; the flag keeps a wake that comes before the
    // thread waits from being lost.
    void wake()
    {
        {
            std::lock_guard<std::mutex> wl(m_wakeMutex);
            m_wake = true;
        }
        m_wakeCond.notify_one();
    }

public:

    void stopTimer(int timerId)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        m_table.disarm(timerId);
    }

    int threadId() const { return m_tid.load(); }

    std::int64_t cpuTimeNs()
    {
        std::lock_guard<std::mutex> life(m_lifeMutex);
        if (!m_thread.joinable())
            return -1;
        return platform::threadCpuTimeNs(m_thread.native_handle());
    }

    std::int64_t dueOf(int timerId)
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        return m_table.dueOf(timerId);
    }

    std::size_t count()
    {
        std::lock_guard<std::recursive_mutex> lock(m_mapMutex);
        return m_table.count();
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
                const std::int64_t earliest = m_table.earliestDue();
                deadline = earliest < 0 ? now + kIdleWaitMs : earliest;
            }
            // steady_clock counts from the epoch of GetTickCount_64's clock,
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

    // Map lock held. Callbacks may start and stop timers, so nothing of the
    // table is held across a call but the taken bucket.
    void firePass(std::int64_t now)
    {
        std::vector<TimerTable::Table::Ref> refs;
        TimerTable::Table::Fired fired;
        while (m_table.takeDue(now, refs)) {
            for (const TimerTable::Table::Ref& ref : refs) {
                if (!m_table.fire(ref, now, fired))
                    continue;
                fired.payload.callback(fired.id, fired.payload.param1, fired.payload.param2);
            }
            refs.clear();
        }
        m_table.recycle(refs);
    }

    std::mutex m_lifeMutex; // serialises start and stop; guards m_thread
    std::thread m_thread;
    std::atomic<int> m_tid{0};

    std::recursive_mutex m_mapMutex; // guards the table and m_state
    int m_state = NotStarted;
    std::atomic<unsigned int> m_epoch{0}; // bumped when the thread starts or stops
    TimerTable m_table;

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

bool startAt(int timerId, std::int64_t due, VLTimerCallback callback)
{
    return timerThread().startAt(timerId, due, callback);
}

unsigned int epoch()
{
    return timerThread().epoch();
}

} // namespace timerthread
} // namespace VELLORA
