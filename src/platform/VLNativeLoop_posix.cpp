#include "platform/VLNativeLoop.h"

#include <cerrno>
#include <cstring>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/VLClock.h"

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

// Keeps the calling thread's loop alive and registered for the thread's life.
struct ThreadLoopHolder {
    std::shared_ptr<NativeLoop> loop;
    int threadId = 0;
    ~ThreadLoopHolder()
    {
        if (!loop)
            return;
        Tables& t = tables();
        std::unique_lock<std::shared_mutex> lock(t.mutex);
        t.loops.erase(threadId);
    }
};

thread_local ThreadLoopHolder t_holder;

} // namespace

NativeLoop::NativeLoop() : m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_wakeError(m_wakeFd < 0 ? errno : 0)
{
}

int NativeLoop::wakeFd() const
{
    return m_wakeFd;
}

NativeLoop::~NativeLoop()
{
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
        t_holder.loop = std::move(loop);
    }
    return t_holder.loop;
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
        wake = !m_signalled;
        m_signalled = true;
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
// host watching it is not woken for messages already taken.
void NativeLoop::waitForMessages()
{
    // A thread that just drained its queue is often posted to again within
    // microseconds (see LookAgain for when that is worth looking for).
    if (m_lookAgain.look([this] { return m_count.load(std::memory_order_acquire) != 0; }))
        return;

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_messages.empty())
                return;
            m_signalled = false;
        }
        std::uint64_t count;
        while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_messages.empty())
                return;
        }
        pollfd pfd{m_wakeFd, POLLIN, 0};
        while (::poll(&pfd, 1, -1) < 0 && errno == EINTR) {
        }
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
    NativeMsg msg{};
    for (;;) {
        while (takeOne(&msg)) {
            if (msg.window == 0 && msg.message == kQuitMessage)
                return static_cast<int>(msg.wParam);
            if (msg.window != 0)
                dispatch(msg);
        }
        waitForMessages();
    }
}

bool NativeLoop::processPending(int* exitCode)
{
    NativeMsg msg{};
    for (;;) {
        while (takeOne(&msg)) {
            if (msg.window == 0 && msg.message == kQuitMessage) {
                if (exitCode)
                    *exitCode = static_cast<int>(msg.wParam);
                return true;
            }
            if (msg.window != 0)
                dispatch(msg);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signalled = false;
        }
        std::uint64_t count;
        while (::read(m_wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_messages.empty())
            return false;
    }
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
