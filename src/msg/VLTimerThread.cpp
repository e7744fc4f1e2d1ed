// The process-wide timer thread behind StartVLTimer and StopVLTimer.
//
// A pass reads the clock once and fires everything due by then, earliest due
// first and the lower id first on equal due times; a periodic timer that fired
// is re-armed at pass time + interval, so it cannot fire twice in one pass.
// Callbacks run with the map lock held, which is recursive so that they may
// start and stop timers themselves.
//
// Due times are whole milliseconds, so timers are kept in buckets by due time
// (an ordered map: the earliest is the first bucket, a new due time costs
// O(log n)), each bucket a list of references fired in id order. A reference
// names a slot and the slot's arm count; stopping or re-arming a timer bumps
// the count, which makes the old reference stale instead of searching for it.
// Stale references are skipped when their bucket comes up and swept when they
// outnumber the live ones. Firing a timer thus touches its slot and appends
// one reference, whatever the number of timers.
#include "msg/VLTimerThread_p.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frame/VLLifecycle_p.h"
#include "msg/VLTimer_p.h"
#include "platform/VLClock.h"
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

constexpr std::int64_t kIdleWaitMs = 60000;

class TimerTable {
public:
    // A bucket's reference to a timer as armed at the time.
    struct Ref {
        int id;
        std::uint32_t slot;
        std::uint32_t arms;
    };

    // What a firing timer calls.
    struct Call {
        VLTimerCallback callback;
        int id;
        int param1;
        int param2;
    };

    // Registers timerId, or re-registers it with new values; due at now +
    // intervalMs. True when it became the earliest timer.
    bool arm(int timerId, int intervalMs, bool singleShot, VLTimerCallback callback, int param1, int param2,
             std::int64_t now)
    {
        auto res = m_byId.try_emplace(timerId, 0u);
        if (res.second)
            res.first->second = allocateSlot();
        const std::uint32_t slot = res.first->second;
        Slot& s = m_slots[slot];
        ++s.arms; // an earlier reference, if any, is stale from now on
        s.id = timerId;
        s.interval = intervalMs;
        s.singleShot = singleShot;
        s.callback = callback;
        s.param1 = param1;
        s.param2 = param2;
        s.due = now + intervalMs;
        dropStaleHead();
        const bool earliest = m_buckets.empty() || s.due < m_buckets.begin()->first;
        push(slot);
        return earliest;
    }

    void disarm(int timerId)
    {
        auto it = m_byId.find(timerId);
        if (it == m_byId.end())
            return;
        releaseSlot(it->second);
        m_byId.erase(it);
        sweepIfStale();
    }

    std::int64_t dueOf(int timerId) const
    {
        auto it = m_byId.find(timerId);
        return it == m_byId.end() ? -1 : m_slots[it->second].due;
    }

    std::size_t count() const { return m_byId.size(); }

    // Due time of the earliest live timer, or -1 when there is none.
    std::int64_t earliestDue()
    {
        dropStaleHead();
        return m_buckets.empty() ? -1 : m_buckets.begin()->first;
    }

    // Takes the first bucket out when it is due by now, its references in id
    // order; false when nothing is due. References added meanwhile are due
    // later than now, so they never land in a bucket taken this pass.
    bool takeDue(std::int64_t now, std::vector<Ref>& refs)
    {
        if (m_buckets.empty() || m_buckets.begin()->first > now)
            return false;
        auto it = m_buckets.begin();
        refs.swap(it->second.refs);
        const bool sorted = it->second.sorted;
        eraseBucket(it);
        m_refCount -= refs.size();
        if (!sorted)
            std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.id < b.id; });
        return true;
    }

    // For a reference of a taken bucket: false when it is stale; otherwise
    // unregisters a single shot or re-arms a periodic timer at now +
    // interval, and says what to call.
    bool fire(const Ref& ref, std::int64_t now, Call& call)
    {
        Slot& s = m_slots[ref.slot];
        if (s.arms != ref.arms)
            return false;
        call = Call{s.callback, s.id, s.param1, s.param2};
        if (s.singleShot) {
            m_byId.erase(s.id);
            releaseSlot(ref.slot);
        } else {
            s.due = now + s.interval;
            ++s.arms;
            push(ref.slot);
        }
        return true;
    }

    void clear()
    {
        m_byId.clear();
        m_slots.clear();
        m_freeSlots.clear();
        m_buckets.clear();
        m_refCount = 0;
        m_cacheValid = false;
    }

private:
    struct Slot {
        int id = 0;
        int interval = 0;
        bool singleShot = false;
        VLTimerCallback callback = nullptr;
        int param1 = 0;
        int param2 = 0;
        std::int64_t due = 0;
        std::uint32_t arms = 0; // bumped on every arm and release
    };
    struct Bucket {
        std::vector<Ref> refs;
        bool sorted = true; // refs in ascending id order
    };
    using Buckets = std::map<std::int64_t, Bucket>;

    std::uint32_t allocateSlot()
    {
        if (!m_freeSlots.empty()) {
            const std::uint32_t slot = m_freeSlots.back();
            m_freeSlots.pop_back();
            return slot;
        }
        m_slots.emplace_back();
        return static_cast<std::uint32_t>(m_slots.size() - 1);
    }

    void releaseSlot(std::uint32_t slot)
    {
        ++m_slots[slot].arms;
        m_slots[slot].due = -1;
        m_freeSlots.push_back(slot);
    }

    // Adds the slot's current reference to the bucket of its due time.
    void push(std::uint32_t slot)
    {
        const Slot& s = m_slots[slot];
        // Consecutive pushes mostly share a due time: a periodic batch
        // re-armed in one pass.
        if (!m_cacheValid || m_cacheDue != s.due) {
            m_cache = m_buckets.try_emplace(s.due).first;
            m_cacheDue = s.due;
            m_cacheValid = true;
        }
        Bucket& b = m_cache->second;
        if (!b.refs.empty() && b.refs.back().id > s.id)
            b.sorted = false;
        b.refs.push_back(Ref{s.id, slot, s.arms});
        ++m_refCount;
        sweepIfStale();
    }

    void eraseBucket(Buckets::iterator it)
    {
        if (m_cacheValid && m_cache == it)
            m_cacheValid = false;
        m_buckets.erase(it);
    }

    // Drops the stale references in front of the first live one, so that
    // the thread sleeps until a timer that is really due, not until the old
    // due time of one that was restarted or stopped. Each reference is
    // dropped once; what stays is still in order.
    void dropStaleHead()
    {
        while (!m_buckets.empty()) {
            auto it = m_buckets.begin();
            auto& refs = it->second.refs;
            auto live = std::find_if(refs.begin(), refs.end(),
                                     [this](const Ref& r) { return m_slots[r.slot].arms == r.arms; });
            m_refCount -= static_cast<std::size_t>(live - refs.begin());
            if (live != refs.end()) {
                refs.erase(refs.begin(), live);
                return;
            }
            eraseBucket(it);
        }
    }

    // Keeps stale references below twice the live ones (plus some slack),
    // so memory follows the number of timers, not the number of restarts.
    void sweepIfStale()
    {
        if (m_refCount <= 2 * m_byId.size() + 1024)
            return;
        m_refCount = 0;
        for (auto it = m_buckets.begin(); it != m_buckets.end();) {
            auto& refs = it->second.refs;
            refs.erase(std::remove_if(refs.begin(), refs.end(),
                                      [this](const Ref& r) { return m_slots[r.slot].arms != r.arms; }),
                       refs.end());
            m_refCount += refs.size();
            if (refs.empty())
                eraseBucket(it++);
            else
                ++it;
        }
    }

    std::unordered_map<int, std::uint32_t> m_byId; // timer id -> slot
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_freeSlots;
    Buckets m_buckets;
    std::size_t m_refCount = 0; // references in m_buckets, stale ones included
    Buckets::iterator m_cache;  // the bucket last pushed to
    std::int64_t m_cacheDue = 0;
    bool m_cacheValid = false;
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
            earliest = m_table.arm(timerId, intervalMs, singleShot, callback, param1, param2, GetTickCount_64());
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
                {
                    timerdetail::ExpiryPass pass; // VLTimer expiries leave at its end
                    firePass(now);
                }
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
        std::vector<TimerTable::Ref> refs;
        TimerTable::Call call;
        while (m_table.takeDue(now, refs)) {
            for (const TimerTable::Ref& ref : refs) {
                if (!m_table.fire(ref, now, call))
                    continue;
                timerdetail::ExpiryPass::beforeCallback(call.callback);
                call.callback(call.id, call.param1, call.param2);
            }
            refs.clear();
        }
    }

    std::mutex m_lifeMutex; // serialises start and stop; guards m_thread
    std::thread m_thread;
    std::atomic<int> m_tid{0};

    std::recursive_mutex m_mapMutex; // guards the table and m_state
    int m_state = NotStarted;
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

} // namespace timerthread
} // namespace VELLORA
