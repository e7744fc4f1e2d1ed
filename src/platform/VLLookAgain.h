// Not part of the public interface.
//
// The one waiting policy of the library's own service threads (the message
// loop and the HTTP transport): a thread that has just run out of work may
// look again for a short while before it goes to sleep, because the next
// piece of work often comes within microseconds and a sleeping thread costs
// two system calls and a wake-up to get back.
//
// Looking is only worth it while this thread has a processor to itself. When
// the processors are oversubscribed, the one that should send the work is
// waiting for a turn, the look comes back empty, and the time spent looking
// counts against this thread with the scheduler: when the work then comes,
// a thread that looked has used up its share and waits for its next turn (up
// to milliseconds), where one that slept is woken at once. So the look backs
// off: after a look that found nothing, the next 1, 2, 4, ... up to
// kMaxSkips waits sleep at once; a look that finds work resets that. A look
// also ends as soon as the thread notices it was preempted meanwhile (a gap
// between two clock readings), which says the processor is wanted elsewhere.
//
// A thread that can count its own preemptions (the HTTP transport on Linux:
// libcurl's work between two waits is long enough to be preempted in) uses
// lookUnlessPreempted: a preemption since its last wait stops the looks for
// the next 1, 2, 4, ... kMaxSkips waits as long as preemptions keep coming
// (busy cores: 0.65 ms per request instead of 1.36 ms with 8-11 ms tails).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace VELLORA {
namespace platform {

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

class LookAgain {
public:
    // Longest look, and the gap between two readings of the clock that
    // means the thread was not running in between.
    static constexpr std::chrono::microseconds kLook{30};
    static constexpr std::chrono::microseconds kPreempted{10};
    // Most waits that sleep at once after looks that found nothing.
    static constexpr unsigned kMaxSkips = 64;

    // Calls ready() until it is true (returns true) or the look is over or
    // skipped (returns false: the caller goes to sleep). Owning thread only.
    template <class Ready>
    bool look(Ready&& ready)
    {
        if (m_skip > 0) {
            --m_skip;
            return false;
        }
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Clock::time_point last = start;
        for (;;) {
            if (ready()) {
                m_backoff = 0;
                return true;
            }
            for (int i = 0; i < 32; ++i)
                cpuRelax();
            const Clock::time_point t = Clock::now();
            if (t - last > kPreempted || t - start > kLook)
                break;
            last = t;
        }
        m_backoff = m_backoff == 0 ? 1 : (m_backoff < kMaxSkips ? 2 * m_backoff : kMaxSkips);
        m_skip = m_backoff;
        return false;
    }

    // look(), but not after the thread was preempted since its last wait:
    // preemptions is the thread's count of involuntary switches so far (-1
    // when unknown, which leaves only look's own rules).
    template <class Ready>
    bool lookUnlessPreempted(long preemptions, Ready&& ready)
    {
        if (preemptions >= 0) {
            const bool preempted = m_preemptions >= 0 && preemptions != m_preemptions;
            m_preemptions = preemptions;
            if (preempted) {
                m_preemptBackoff = m_preemptBackoff == 0 ? 1 : std::min(kMaxSkips, 2 * m_preemptBackoff);
                m_preemptSkip = m_preemptBackoff;
            } else if (m_preemptSkip == 0) {
                m_preemptBackoff = 0;
            }
            if (m_preemptSkip > 0) {
                --m_preemptSkip;
                return false;
            }
        }
        return look(std::forward<Ready>(ready));
    }

private:
    unsigned m_backoff = 0; // waits skipped after the last empty look
    unsigned m_skip = 0;    // of those, still to come
    long m_preemptions = -1;       // the count at the last wait
    unsigned m_preemptBackoff = 0; // waits without a look after the last preemption seen
    unsigned m_preemptSkip = 0;    // of those, still to come
};

} // namespace platform
} // namespace VELLORA
