// Not part of the public interface.
//
// A table of timers ordered by due time, used by the timer thread for plain
// callbacks and by each owner thread for its VLTimers.
//
// Due times are whole milliseconds, so timers are kept in buckets by due time
// (an ordered map: the earliest is the first bucket, a new due time costs
// O(log n)), each bucket a list of references fired in id order. A reference
// names a slot and the slot's arm count; stopping or re-arming a timer bumps
// the count, which makes the old reference stale instead of searching for it.
// Stale references are skipped when their bucket comes up and swept when they
// outnumber the live ones. Firing a timer thus touches its slot and appends
// one reference, whatever the number of timers.
//
// The caller keeps each timer's slot number; the table does no locking.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace VELLORA {
namespace timerdetail {

template <class Payload>
class TimerTable {
public:
    static constexpr std::uint32_t kNoSlot = ~0u;

    // A bucket's reference to a timer as armed at the time.
    struct Ref {
        int id;
        std::uint32_t slot;
        std::uint32_t arms;
    };

    // What a firing timer carries, and its slot as left by the firing.
    struct Fired {
        int id;
        bool singleShot;
        Payload payload;
        std::uint32_t slot;
        std::uint32_t arms;
    };

    // Arms slot (kNoSlot: a new one) for timerId, due at now + intervalMs;
    // an earlier arming of the slot is forgotten. Returns the slot; earliest
    // tells whether the timer became the earliest one.
    std::uint32_t arm(std::uint32_t slot, int timerId, int intervalMs, bool singleShot, const Payload& payload,
                      std::int64_t now, bool* earliest)
    {
        if (slot == kNoSlot)
            slot = allocateSlot();
        Slot& s = m_slots[slot];
        ++s.arms; // an earlier reference, if any, is stale from now on
        s.id = timerId;
        s.interval = intervalMs;
        s.singleShot = singleShot;
        s.payload = payload;
        s.due = now + intervalMs;
        dropStaleHead();
        if (earliest)
            *earliest = m_buckets.empty() || s.due < m_buckets.begin()->first;
        push(slot);
        return slot;
    }

    // Frees an armed slot; its references turn stale.
    void disarm(std::uint32_t slot)
    {
        releaseSlot(slot);
        sweepIfStale();
    }

    std::int64_t dueOf(std::uint32_t slot) const { return m_slots[slot].due; }

    std::size_t count() const { return m_live; }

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
        keepSpare(it->second.refs);
        eraseBucket(it);
        m_refCount -= refs.size();
        if (!sorted)
            std::sort(refs.begin(), refs.end(), [](const Ref& a, const Ref& b) { return a.id < b.id; });
        return true;
    }

    // Takes back the list of a bucket taken by takeDue, for a later bucket.
    void recycle(std::vector<Ref>& refs) { keepSpare(refs); }

    // For a reference of a taken bucket: false when it is stale; otherwise
    // re-arms a periodic timer at now + interval, frees the slot of a single
    // shot (or, with keepSingleShot, leaves it taken but due never, for
    // releaseFired), and says what fired.
    bool fire(const Ref& ref, std::int64_t now, Fired& fired, bool keepSingleShot = false)
    {
        Slot& s = m_slots[ref.slot];
        if (s.arms != ref.arms)
            return false;
        fired.id = s.id;
        fired.singleShot = s.singleShot;
        fired.payload = s.payload;
        fired.slot = ref.slot;
        if (!s.singleShot) {
            s.due = now + s.interval;
            ++s.arms;
            push(ref.slot);
        } else if (keepSingleShot) {
            s.due = -1;
            ++s.arms;
        } else {
            releaseSlot(ref.slot);
        }
        fired.arms = s.arms;
        return true;
    }

    // Whether slot is still as a firing left it: not disarmed, re-armed or
    // cleared since.
    bool unchanged(std::uint32_t slot, std::uint32_t arms) const { return m_slots[slot].arms == arms; }

    // Frees the slot of a single shot kept by fire.
    void releaseFired(std::uint32_t slot) { disarm(slot); }

    // Frees every slot: all armed timers are forgotten. Arm counts go on
    // rising, so no earlier reference or firing matches a later arming.
    void clear()
    {
        m_freeSlots.clear();
        for (std::uint32_t i = static_cast<std::uint32_t>(m_slots.size()); i-- > 0;) {
            ++m_slots[i].arms;
            m_slots[i].due = -1;
            m_freeSlots.push_back(i);
        }
        m_buckets.clear();
        m_spare = std::vector<Ref>();
        m_refCount = 0;
        m_live = 0;
        m_cacheValid = false;
    }

private:
    struct Slot {
        int id = 0;
        int interval = 0;
        bool singleShot = false;
        Payload payload{};
        std::int64_t due = -1;
        std::uint32_t arms = 0; // bumped on every arm and release
    };
    struct Bucket {
        std::vector<Ref> refs;
        bool sorted = true; // refs in ascending id order
    };
    using Buckets = std::map<std::int64_t, Bucket>;

    std::uint32_t allocateSlot()
    {
        ++m_live;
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
        --m_live;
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
            auto res = m_buckets.try_emplace(s.due);
            if (res.second)
                res.first->second.refs.swap(m_spare);
            m_cache = res.first;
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

    // Keeps the larger of refs and the spare as the list of the next new
    // bucket: a pass re-arms a whole bucket of periodic timers into one new
    // bucket, which then needs no growing.
    void keepSpare(std::vector<Ref>& refs)
    {
        if (refs.capacity() > m_spare.capacity()) {
            refs.clear();
            m_spare.swap(refs);
        }
    }

    void eraseBucket(typename Buckets::iterator it)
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
            keepSpare(refs);
            eraseBucket(it);
        }
    }

    // Keeps stale references below twice the live ones (plus some slack),
    // so memory follows the number of timers, not the number of restarts.
    void sweepIfStale()
    {
        if (m_refCount <= 2 * m_live + 1024)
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

    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_freeSlots;
    Buckets m_buckets;
    std::vector<Ref> m_spare; // the list of the next new bucket
    std::size_t m_refCount = 0; // references in m_buckets, stale ones included
    std::size_t m_live = 0;     // armed slots
    typename Buckets::iterator m_cache; // the bucket last pushed to
    std::int64_t m_cacheDue = 0;
    bool m_cacheValid = false;
};

} // namespace timerdetail
} // namespace VELLORA
