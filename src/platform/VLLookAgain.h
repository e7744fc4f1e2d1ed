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
#pragma once

#include <chrono>
#include <cstdint>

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

private:
    unsigned m_backoff = 0; // waits skipped after the last empty look
    unsigned m_skip = 0;    // of those, still to come
};

} // namespace platform
} // namespace VELLORA
