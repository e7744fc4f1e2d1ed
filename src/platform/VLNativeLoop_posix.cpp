#include "platform/VLNativeLoop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/VLClock.h"
#include "platform/VLLoopReactor.h"

namespace VELLORA {
namespace platform {

namespace {

struct WindowEntry {
    WindowProc proc;
    void* target;
    std::weak_ptr<NativeLoop> loop;
};

struct Tables {
    std::shared_mutex mutex;
    std::unordered_map<WindowId, WindowEntry> windows;
    std::unordered_map<int, std::weak_ptr<NativeLoop>> loops; // by kernel thread id
    WindowId nextWindow = 1;
};

// Never destroyed: threads may still post while the process exits.
Tables& tables()
{
    static Tables* t = new Tables;
    return *t;
}

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The loop whose messages this thread is handling now: its own posts need no
// wake-up, since the loop looks at its queue again before it sleeps.
thread_local NativeLoop* t_dispatching = nullptr;

// The reactor of one thread's loop: its descriptors sit in the loop's epoll
// set beside the wake-up descriptor, and a timerfd there stands for the
// earliest deadline, so that a host watching the set wakes for both.
class Reactor final : public LoopReactor {
public:
    Reactor(int epollFd, int wakeFd) : m_epollFd(epollFd), m_wakeFd(wakeFd) {}
    ~Reactor() override { detach(); }

    bool watch(int fd, unsigned events, Client* client) override
    {
        if (m_epollFd < 0 || fd < 0 || !client)
            return false;
        auto it = m_fds.find(fd);
        if (it != m_fds.end() && !it->second.parked && it->second.client == client && it->second.events == events)
            return true;
        epoll_event ev{};
        ev.events = ((events & Readable) ? EPOLLIN : 0u) | ((events & Writable) ? EPOLLOUT : 0u);
        ev.data.fd = fd;
        // A descriptor closed meanwhile left the set by itself; its number may
        // be back as a new one: add and change fall back on each other.
        int op = it == m_fds.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        if (::epoll_ctl(m_epollFd, op, fd, &ev) != 0) {
            op = op == EPOLL_CTL_ADD ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
            if ((errno != EEXIST && errno != ENOENT) || ::epoll_ctl(m_epollFd, op, fd, &ev) != 0) {
                if (it != m_fds.end())
                    forget(it);
                return false;
            }
        }
        if (it == m_fds.end() || it->second.parked)
            ++m_active;
        m_fds[fd] = Watch{client, events, false};
        return true;
    }

    // The descriptor stays in the set, parked: a socket that goes back to a
    // pool is usually watched again by the next request, which then costs
    // one change instead of a removal and an addition. A parked descriptor
    // that reports anything is removed then.
    void unwatch(int fd) override
    {
        auto it = m_fds.find(fd);
        if (it == m_fds.end() || it->second.parked)
            return;
        it->second.parked = true;
        --m_active;
    }

    void setDue(Client* client, std::int64_t dueMs) override
    {
        auto it = std::find_if(m_dues.begin(), m_dues.end(), [client](const Due& d) { return d.client == client; });
        if (dueMs < 0) {
            if (it != m_dues.end())
                m_dues.erase(it);
            return; // an armed timer fires once for nothing
        }
        if (it != m_dues.end())
            it->at = dueMs;
        else
            m_dues.push_back(Due{client, dueMs});
        // While the loop runs, it looks at its deadlines before it sleeps
        // (syncTimer): one timer change for a round, not one per deadline.
        if (!t_dispatching)
            syncTimer();
    }

    void removeClient(Client* client) override
    {
        setDue(client, -1);
        for (auto it = m_fds.begin(); it != m_fds.end();) {
            if (it->second.client == client)
                it = forget(it);
            else
                ++it;
        }
    }

    bool busy() const override { return m_active > 0; }

    // ---- the loop's side (owning thread)

    // The loop is gone: every later call does nothing.
    void detach()
    {
        if (m_timerFd >= 0)
            ::close(m_timerFd);
        m_timerFd = -1;
        m_epollFd = -1;
        m_fds.clear();
        m_active = 0;
        m_dues.clear();
    }

    // A host watches the set from its own loop: deadlines must make it readable.
    void setHostDriven()
    {
        if (m_hostDriven)
            return;
        m_hostDriven = true;
        syncTimer();
    }

    // For a host's loop: the timerfd fires no later than the earliest
    // deadline (a later one costs a spurious wake-up, not a system call).
    void syncTimer()
    {
        if (!m_hostDriven)
            return;
        const std::int64_t next = earliest();
        if (next >= 0 && (m_armedAt < 0 || next < m_armedAt))
            armTimer(next);
    }

    // Calls the clients whose deadline has come; true when one was called.
    bool runDue()
    {
        if (m_dues.empty())
            return false;
        const std::int64_t now = steadyMs();
        bool ran = false;
        // A client may set any deadline again, its own included.
        for (std::size_t i = 0; i < m_dues.size();) {
            if (m_dues[i].at > now) {
                ++i;
                continue;
            }
            Client* c = m_dues[i].client;
            m_dues.erase(m_dues.begin() + static_cast<std::ptrdiff_t>(i));
            c->onDue();
            ran = true;
            i = 0;
        }
        return ran;
    }

    // Milliseconds until the earliest deadline, -1 for none.
    int waitMs() const
    {
        const std::int64_t next = earliest();
        if (next < 0)
            return -1;
        return static_cast<int>(std::clamp<std::int64_t>(next - steadyMs(), 0, 1 << 30));
    }

    // One event of the epoll set that is not the wake-up descriptor.
    void dispatch(const epoll_event& ev)
    {
        const int fd = ev.data.fd;
        if (fd == m_timerFd) {
            std::uint64_t expirations;
            while (::read(m_timerFd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
            }
            m_armedAt = -1;
            return;
        }
        auto it = m_fds.find(fd);
        if (it == m_fds.end())
            return; // forgotten by an earlier event of the same batch
        if (it->second.parked) {
            forget(it); // nobody wants to hear of it
            return;
        }
        unsigned bits = 0;
        if (ev.events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP))
            bits |= Readable;
        if (ev.events & EPOLLOUT)
            bits |= Writable;
        if (ev.events & EPOLLERR)
            bits |= Failed;
        it->second.client->onReady(fd, bits);
    }

    // Waits up to timeoutMs (-1: no limit) for the set and handles what came:
    // true when the wake-up descriptor was among it.
    bool poll(int timeoutMs)
    {
        epoll_event events[32];
        int n;
        while ((n = ::epoll_wait(m_epollFd, events, 32, timeoutMs)) < 0 && errno == EINTR) {
        }
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == m_wakeFd)
                woken = true;
            else
                dispatch(events[i]);
        }
        runDue();
        return woken;
    }

private:
    struct Due {
        Client* client;
        std::int64_t at;
    };
    struct Watch {
        Client* client;
        unsigned events;
        bool parked; // unwatched, still in the epoll set
    };
    using Watches = std::unordered_map<int, Watch>;

    // Out of the set (a closed descriptor is out already) and out of mind.
    Watches::iterator forget(Watches::iterator it)
    {
        if (m_epollFd >= 0)
            ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, it->first, nullptr); // ENOENT/EBADF once closed: fine
        if (!it->second.parked)
            --m_active;
        return m_fds.erase(it);
    }

    std::int64_t earliest() const
    {
        std::int64_t next = -1;
        for (const Due& d : m_dues) {
            if (next < 0 || d.at < next)
                next = d.at;
        }
        return next;
    }

    void armTimer(std::int64_t atMs)
    {
        if (m_epollFd < 0)
            return;
        if (m_timerFd < 0) {
            m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (m_timerFd < 0)
                return;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = m_timerFd;
            if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_timerFd, &ev) != 0) {
                ::close(m_timerFd);
                m_timerFd = -1;
                return;
            }
        }
        // steady_clock is CLOCK_MONOTONIC; a time already past fires at once.
        itimerspec spec{};
        const std::int64_t at = std::max<std::int64_t>(atMs, 1);
        spec.it_value.tv_sec = static_cast<time_t>(at / 1000);
        spec.it_value.tv_nsec = static_cast<long>((at % 1000) * 1000000);
        if (::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &spec, nullptr) == 0)
            m_armedAt = atMs;
    }

    int m_epollFd;
    int m_wakeFd;
    int m_timerFd = -1;
    bool m_hostDriven = false;
    std::int64_t m_armedAt = -1; // the deadline the timerfd fires for; -1: none
    Watches m_fds;
    int m_active = 0; // watches not parked
    std::vector<Due> m_dues;
};

// Keeps the calling thread's loop alive and registered for the thread's life.
struct ThreadLoopHolder {
    std::shared_ptr<NativeLoop> loop;
    std::shared_ptr<Reactor> reactor;
    int threadId = 0;
    ~ThreadLoopHolder()
    {
        if (reactor)
            reactor->detach(); // a client may hold it a little longer
        if (!loop)
            return;
        Tables& t = tables();
        std::unique_lock<std::shared_mutex> lock(t.mutex);
        t.loops.erase(threadId);
    }
};

thread_local ThreadLoopHolder t_holder;


struct DispatchScope {
    explicit DispatchScope(NativeLoop* loop) : previous(t_dispatching) { t_dispatching = loop; }
    ~DispatchScope() { t_dispatching = previous; }
    NativeLoop* previous;
};

Reactor* reactorOf(const NativeLoop* loop)
{
    return t_holder.loop.get() == loop ? t_holder.reactor.get() : nullptr;
}

} // namespace

NativeLoop::NativeLoop() : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_wakeError(m_wakeFd < 0 ? errno : 0)
{
    if (m_wakeFd < 0)
        return;
    // Without an epoll set the loop still runs its messages, only no reactor.
    m_pollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_pollFd < 0)
        return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wakeFd;
    if (::epoll_ctl(m_pollFd, EPOLL_CTL_ADD, m_wakeFd, &ev) != 0) {
        ::close(m_pollFd);
        m_pollFd = -1;
    }
}

int NativeLoop::wakeFd() const
{
    // A host asks for it to watch the loop from its own: from now on the
    // reactor's deadlines must make the set readable.
    if (Reactor* reactor = reactorOf(this))
        reactor->setHostDriven();
    // The epoll set holds the eventfd: one descriptor for messages and reactor.
    return m_pollFd >= 0 ? m_pollFd : m_wakeFd;
}

NativeLoop::~NativeLoop()
{
    if (m_pollFd >= 0)
        ::close(m_pollFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

std::shared_ptr<NativeLoop> NativeLoop::current()
{
    int error = 0;
    std::shared_ptr<NativeLoop> loop = tryCurrent(&error);
    // Not std::system_error: building one asks libstdc++'s category object for
    // its message, which clang's vptr check cannot verify (hidden category
    // types) and reports as undefined behaviour.
    if (!loop)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(error));
    return loop;
}

std::shared_ptr<NativeLoop> NativeLoop::tryCurrent(int* error)
{
    if (!t_holder.loop) {
        auto loop = std::make_shared<NativeLoop>();
        // A thread out of descriptors gets no loop (and no exception: a
        // worker thread reports it as a thread that could not start).
        if (loop->m_wakeFd < 0) {
            if (error)
                *error = loop->m_wakeError;
            return nullptr;
        }
        int tid = currentThreadId();
        {
            Tables& t = tables();
            std::unique_lock<std::shared_mutex> lock(t.mutex);
            t.loops[tid] = loop;
        }
        t_holder.threadId = tid;
        if (loop->m_pollFd >= 0)
            t_holder.reactor = std::make_shared<Reactor>(loop->m_pollFd, loop->m_wakeFd);
        t_holder.loop = std::move(loop);
    }
    return t_holder.loop;
}

std::shared_ptr<LoopReactor> LoopReactor::current()
{
    if (!t_holder.loop && !NativeLoop::tryCurrent())
        return nullptr;
    return t_holder.reactor;
}

std::shared_ptr<NativeLoop> NativeLoop::forThread(int threadId)
{
    Tables& t = tables();
    std::shared_lock<std::shared_mutex> lock(t.mutex);
    auto it = t.loops.find(threadId);
    return it == t.loops.end() ? nullptr : it->second.lock();
}

void NativeLoop::post(const NativeMsg& msg)
{
    bool wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(msg);
        m_count.store(m_messages.size(), std::memory_order_release);
        wake = !m_signalled && t_dispatching != this;
        m_signalled = m_signalled || wake;
    }
    if (wake) {
        std::uint64_t one = 1;
        // EAGAIN means the counter is already non-zero: the loop is awake anyway.
        while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

bool NativeLoop::takeOne(NativeMsg* out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_messages.empty())
        return false;
    *out = m_messages.front();
    m_messages.pop_front();
    m_count.store(m_messages.size(), std::memory_order_relaxed);
    return true;
}

// Returns with messages pending, after clearing the wake descriptor so that a
// host watching it is not woken for messages already taken. Meanwhile runs
// the thread's reactor.
void NativeLoop::waitForMessages()
{
    Reactor* reactor = reactorOf(this);
    if (reactor) {
        // Deadlines that came while messages ran (a transfer just started).
        reactor->runDue();
        if (m_count.load(std::memory_order_acquire) != 0)
            return;
    }
    // A thread that just drained its queue is often posted to again within
    // microseconds (see LookAgain for when that is worth looking for). Not
    // while its reactor waits on the network: that news comes through epoll.
    if ((!reactor || !reactor->busy()) &&
        m_lookAgain.look([this] { return m_count.load(std::memory_order_acquire) != 0; }))
        return;

    bool clear = true; // the wake-up descriptor may be readable
    for (;;) {
        if (clear) {
            bool signalled;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_messages.empty())
                    return;
                signalled = m_signalled;
                m_signalled = false;
            }
            // Only a post from another thread writes the eventfd.
            if (signalled) {
                std::uint64_t count;
                while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_messages.empty())
                    return;
            }
        }
        if (!reactor) {
            pollfd pfd{m_wakeFd, POLLIN, 0};
            while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
            }
            continue;
        }
        // Deadlines that came while messages ran; what they post is this
        // thread's own, queued without a wake-up.
        reactor->runDue();
        if (m_count.load(std::memory_order_acquire) != 0)
            return;
        clear = reactor->poll(reactor->waitMs());
        if (m_count.load(std::memory_order_acquire) != 0)
            return;
    }
}

void NativeLoop::dispatch(const NativeMsg& msg)
{
    WindowProc proc = nullptr;
    void* target = nullptr;
    {
        Tables& t = tables();
        std::shared_lock<std::shared_mutex> lock(t.mutex);
        auto it = t.windows.find(msg.window);
        if (it != t.windows.end()) {
            proc = it->second.proc;
            target = it->second.target;
        }
    }
    // A message for a window destroyed meanwhile is dropped; a window is
    // destroyed only on its own thread, which is this one.
    std::intptr_t result = 0;
    if (proc)
        proc(target, msg.message, msg.wParam, msg.lParam, &result);
}

int NativeLoop::run()
{
    int code = 0;
    {
        DispatchScope scope(this);
        NativeMsg msg{};
        for (bool quit = false; !quit;) {
            while (takeOne(&msg)) {
                if (msg.window == 0 && msg.message == kQuitMessage) {
                    code = static_cast<int>(msg.wParam);
                    quit = true;
                    break;
                }
                if (msg.window != 0)
                    dispatch(msg);
            }
            if (!quit)
                waitForMessages();
        }
    }
    // A host that watches the set may take over from here.
    if (Reactor* reactor = reactorOf(this))
        reactor->syncTimer();
    return code;
}

bool NativeLoop::processPending(int* exitCode)
{
    Reactor* reactor = reactorOf(this);
    if (reactor)
        reactor->setHostDriven();
    bool quit = false;
    {
        DispatchScope scope(this);
        // One look at the reactor per call: a host loop calls again while the
        // epoll set stays readable, and keeps its own turn meanwhile.
        bool reactorRan = !reactor;
        NativeMsg msg{};
        for (;;) {
            while (!quit && takeOne(&msg)) {
                if (msg.window == 0 && msg.message == kQuitMessage) {
                    if (exitCode)
                        *exitCode = static_cast<int>(msg.wParam);
                    quit = true;
                } else if (msg.window != 0) {
                    dispatch(msg);
                }
            }
            if (quit)
                break;
            if (!reactorRan) {
                reactorRan = true;
                reactor->runDue();
                reactor->poll(0);
                continue;
            }
            bool signalled;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                signalled = m_signalled;
                m_signalled = false;
            }
            // Only a post from another thread writes the eventfd.
            if (signalled) {
                std::uint64_t count;
                while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
                }
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_messages.empty())
                break;
        }
    }
    if (reactor)
        reactor->syncTimer(); // the host sleeps next
    return quit;
}

WindowId createWindow(WindowProc proc, void* target)
{
    std::shared_ptr<NativeLoop> loop = NativeLoop::current();
    Tables& t = tables();
    std::unique_lock<std::shared_mutex> lock(t.mutex);
    WindowId id = t.nextWindow++;
    t.windows.emplace(id, WindowEntry{proc, target, loop});
    return id;
}

void destroyWindow(WindowId id)
{
    Tables& t = tables();
    std::unique_lock<std::shared_mutex> lock(t.mutex);
    t.windows.erase(id);
}

bool postToWindow(WindowId id, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::shared_ptr<NativeLoop> loop;
    {
        Tables& t = tables();
        std::shared_lock<std::shared_mutex> lock(t.mutex);
        auto it = t.windows.find(id);
        if (it == t.windows.end())
            return false;
        loop = it->second.loop.lock();
    }
    if (!loop)
        return false;
    loop->post(NativeMsg{id, message, wParam, lParam});
    return true;
}

} // namespace platform
} // namespace VELLORA
