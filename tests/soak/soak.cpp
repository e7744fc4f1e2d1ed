// Message soak: the main thread and 4 VLThreads exchange SOAK_MESSAGES
// messages (default 5,000,000) while objects connect, disconnect, die and
// are recreated, senders block with time-outs and timers start and stop.
//
// Every thread owns kSlots endpoints. Each step of a thread picks one action:
// post to any endpoint, block on a send to an endpoint of another thread, emit
// from one of its own endpoints, connect or disconnect one of its endpoints
// to or from another endpoint's emits, destroy and recreate one of its
// endpoints, or start or stop an endpoint's timer.
//
// Checked while running: a handler runs on the receiver's owner thread, for
// the object the message was addressed to, at most once per message, and in
// the order each thread sent (posts and sends) or each emitter emitted; a
// blocking send that returned true has been handled; a timer handler never
// runs after its timer was stopped. Checked at the end: every posted or sent
// message was handled exactly once, unless its receiver was destroyed before
// handling it (queued messages of a destroyed object are dropped).
//
// Other threads reach an endpoint only while holding its slot's lock shared;
// the owner takes it exclusively (never waiting for it) to destroy the
// endpoint, so no sender ever holds a dangling pointer.
//
// Exit code 0 when nothing went wrong; the figures go to stdout.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <vlcommon/vlcommon.h>

using namespace VELLORA;

namespace {

constexpr int kNodes = 5; // node 0 is the main thread
constexpr int kSlots = 8;
constexpr int kEmitId = 50;
constexpr int kDirectId = 100; // + sending node
constexpr int kTick = 1;
constexpr int kTeardown = 2;

std::int64_t g_budget = 5000000;
std::atomic<std::int64_t> g_sent{0}; // posts, sends and emits
std::atomic<int> g_errors{0};

// Ledger of direct messages (posts and sends), by message number.
std::vector<std::uint32_t> g_target; // receiver instance
std::unique_ptr<std::atomic<std::uint8_t>[]> g_handled;
std::atomic<std::int64_t> g_nextMsg{0};

// Instances of endpoints; 0 is never used.
constexpr std::uint32_t kMaxInstances = 1u << 21;
std::unique_ptr<std::atomic<std::uint8_t>[]> g_destroyed;
std::atomic<std::uint32_t> g_nextInstance{1};

struct Counters {
    std::atomic<std::int64_t> posts{0}, blockingSends{0}, blockingOk{0}, blockingTimedOut{0}, handled{0}, emits{0},
        emitDeliveries{0}, connects{0}, disconnects{0}, destroys{0}, timerStarts{0}, timerStops{0}, timerFires{0},
        destroyedNotices{0};
} g_count;

void fail(const char* what, std::int64_t a = 0, std::int64_t b = 0)
{
    if (g_errors.fetch_add(1) < 20)
        std::fprintf(stderr, "soak: %s (%" PRId64 ", %" PRId64 ")\n", what, a, b);
}

bool budgetLeft() { return g_sent.load(std::memory_order_relaxed) < g_budget; }

class Endpoint;

struct Slot {
    std::shared_mutex lock;
    Endpoint* ptr = nullptr; // guarded by lock
    std::atomic<std::uint32_t> instance{0};
};
Slot g_slots[kNodes][kSlots];

class Endpoint : public VLMsgObj {
public:
    Endpoint() : VLMsgObj("SoakEndpoint"), m_thread(GetNactiveCurrentThreadID())
    {
        m_instance = g_nextInstance.fetch_add(1);
        if (m_instance >= kMaxInstances)
            std::abort(); // the caller stops recreating well before
    }
    ~Endpoint() override
    {
        m_timer.stop();
        g_destroyed[m_instance].store(1, std::memory_order_release);
    }

    std::uint32_t instance() const { return m_instance; }

    void post(const VLMsgPtr& m) { postMsg(m, nullptr); }
    bool send(const VLMsgPtr& m, int timeoutMs) { return sendMsg(m, nullptr, timeoutMs); }
    void emit(const VLMsgPtr& m) { emitMsg(m); }
    std::int64_t nextEmitSeq() { return ++m_emitSeq; }

    // Emitters this endpoint listens to: instance -> slot.
    std::map<std::uint32_t, std::pair<int, int>> m_listening;

    void startTimer(int ms)
    {
        m_timerOn = true;
        m_timer.start(ms, this, nullptr);
    }
    void stopTimer()
    {
        m_timer.stop();
        m_timerOn = false;
    }
    bool timerOn() const { return m_timerOn; }

    void onEmit(const VLMsgPtr& msg, const VLMsgObj* sender)
    {
        checkThread();
        if (!sender)
            fail("emit without sender");
        const auto emitter = static_cast<std::uint32_t>(msg->param1);
        std::int64_t& last = m_lastEmit[emitter];
        if (msg->param2 <= last)
            fail("emit out of order or repeated", msg->param2, last);
        last = msg->param2;
        g_count.emitDeliveries.fetch_add(1, std::memory_order_relaxed);
    }

protected:
    void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override
    {
        checkThread();
        if (msg->msgID == VLMSG_OBJ_DESTROYED) {
            g_count.destroyedNotices.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const int from = msg->msgID - kDirectId;
        if (from < 0 || from >= kNodes) {
            fail("unexpected message id", msg->msgID);
            return;
        }
        const std::int64_t n = msg->param1;
        if (static_cast<std::uint32_t>(msg->param2) != m_instance)
            fail("message handled by the wrong object", n, m_instance);
        if (g_handled[n].fetch_add(1) != 0)
            fail("message handled twice", n);
        if (n <= m_lastFrom[from])
            fail("messages of one sender out of order", n, m_lastFrom[from]);
        m_lastFrom[from] = n;
        g_count.handled.fetch_add(1, std::memory_order_relaxed);
    }

    void timerMsg(int) override
    {
        checkThread();
        if (!m_timerOn)
            fail("timer handler after stop", m_instance);
        g_count.timerFires.fetch_add(1, std::memory_order_relaxed);
    }

private:
    void checkThread()
    {
        if (GetNactiveCurrentThreadID() != m_thread)
            fail("handler on a foreign thread", GetNactiveCurrentThreadID(), m_thread);
    }

    int m_thread;
    std::uint32_t m_instance;
    std::int64_t m_emitSeq = 0;
    std::int64_t m_lastFrom[kNodes] = {-1, -1, -1, -1, -1};
    std::map<std::uint32_t, std::int64_t> m_lastEmit;
    VLTimer m_timer;
    bool m_timerOn = false;
};

// The work of one thread: its endpoints and its random steps.
class Node {
public:
    explicit Node(int index) : m_index(index), m_rng(0x5eed0000u + static_cast<unsigned>(index) * 7919u)
    {
        for (int s = 0; s < kSlots; ++s)
            create(s);
    }

    // A burst of steps; false once the budget is spent.
    bool burst(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            if (!budgetLeft())
                return false;
            step();
        }
        return true;
    }

    // Stops every timer; the run is over.
    void quiet()
    {
        for (int s = 0; s < kSlots; ++s) {
            if (Endpoint* e = own(s))
                e->stopTimer();
        }
    }

    void destroyAll()
    {
        for (int s = 0; s < kSlots; ++s) {
            Slot& slot = g_slots[m_index][s];
            Endpoint* e;
            {
                std::unique_lock<std::shared_mutex> lock(slot.lock);
                e = slot.ptr;
                slot.ptr = nullptr;
            }
            delete e;
        }
    }

private:
    // Own endpoints are used without the lock: only this thread replaces them.
    Endpoint* own(int s) const { return g_slots[m_index][s].ptr; }

    void create(int s)
    {
        auto* e = new Endpoint;
        Slot& slot = g_slots[m_index][s];
        std::unique_lock<std::shared_mutex> lock(slot.lock);
        slot.ptr = e;
        slot.instance.store(e->instance());
    }

    int pick(int n) { return static_cast<int>(m_rng() % static_cast<unsigned>(n)); }

    void step()
    {
        const int r = pick(1000);
        if (r < 725)
            direct(pick(kNodes), pick(kSlots), 0);
        else if (r < 730)
            blockingSend();
        else if (r < 830)
            emit();
        else if (r < 880)
            connect();
        else if (r < 920)
            disconnect();
        else if (r < 940)
            recreate();
        else
            timer();
    }

    // timeoutMs 0: a post; otherwise a send that waits at most that long.
    void direct(int node, int s, int timeoutMs)
    {
        Slot& slot = g_slots[node][s];
        std::shared_lock<std::shared_mutex> lock(slot.lock);
        if (!slot.ptr)
            return;
        const std::int64_t n = g_nextMsg.fetch_add(1);
        if (n >= static_cast<std::int64_t>(g_target.size())) {
            g_sent.store(g_budget); // ledger full: end the run
            return;
        }
        g_target[n] = slot.ptr->instance();
        auto msg = std::make_shared<VLMsg>(kDirectId + m_index, n, slot.ptr->instance());
        g_sent.fetch_add(1, std::memory_order_relaxed);
        if (timeoutMs == 0) {
            g_count.posts.fetch_add(1, std::memory_order_relaxed);
            slot.ptr->post(msg);
            return;
        }
        g_count.blockingSends.fetch_add(1, std::memory_order_relaxed);
        if (slot.ptr->send(msg, timeoutMs)) {
            g_count.blockingOk.fetch_add(1, std::memory_order_relaxed);
            if (g_handled[n].load() != 1)
                fail("send returned true before the handler ran", n);
        } else {
            g_count.blockingTimedOut.fetch_add(1, std::memory_order_relaxed);
        }
    }

    void blockingSend()
    {
        int node = pick(kNodes - 1);
        if (node >= m_index)
            ++node; // never the own thread
        direct(node, pick(kSlots), 1 + pick(5));
    }

    void emit()
    {
        Endpoint* e = own(pick(kSlots));
        e->emit(std::make_shared<VLMsg>(kEmitId, e->instance(), e->nextEmitSeq()));
        g_sent.fetch_add(1, std::memory_order_relaxed);
        g_count.emits.fetch_add(1, std::memory_order_relaxed);
    }

    void connect()
    {
        Endpoint* receiver = own(pick(kSlots));
        const int node = pick(kNodes);
        const int s = pick(kSlots);
        Slot& slot = g_slots[node][s];
        std::shared_lock<std::shared_mutex> lock(slot.lock, std::defer_lock);
        // The own slots are locked exclusively only by this thread.
        if (node != m_index)
            lock.lock();
        Endpoint* emitter = slot.ptr;
        if (!emitter || emitter == receiver || receiver->m_listening.count(emitter->instance()))
            return;
        receiver->connect(emitter, kEmitId, new VLMsgHander<Endpoint>(&Endpoint::onEmit));
        receiver->m_listening[emitter->instance()] = {node, s};
        g_count.connects.fetch_add(1, std::memory_order_relaxed);
    }

    void disconnect()
    {
        Endpoint* receiver = own(pick(kSlots));
        if (receiver->m_listening.empty())
            return;
        auto it = receiver->m_listening.begin();
        std::advance(it, pick(static_cast<int>(receiver->m_listening.size())));
        Slot& slot = g_slots[it->second.first][it->second.second];
        std::shared_lock<std::shared_mutex> lock(slot.lock, std::defer_lock);
        if (it->second.first != m_index)
            lock.lock();
        // A dead emitter took its connections with it.
        if (slot.ptr && slot.ptr->instance() == it->first) {
            receiver->disConnect(slot.ptr, kEmitId);
            g_count.disconnects.fetch_add(1, std::memory_order_relaxed);
        }
        receiver->m_listening.erase(it);
    }

    void recreate()
    {
        if (g_nextInstance.load() > kMaxInstances - 1000)
            return;
        const int s = pick(kSlots);
        Slot& slot = g_slots[m_index][s];
        Endpoint* e;
        {
            // A sender holding the slot may be blocked on a send to this very
            // thread; never wait for it.
            std::unique_lock<std::shared_mutex> lock(slot.lock, std::try_to_lock);
            if (!lock.owns_lock())
                return;
            e = slot.ptr;
            slot.ptr = nullptr;
        }
        delete e;
        g_count.destroys.fetch_add(1, std::memory_order_relaxed);
        create(s);
    }

    void timer()
    {
        Endpoint* e = own(pick(kSlots));
        if (e->timerOn()) {
            e->stopTimer();
            g_count.timerStops.fetch_add(1, std::memory_order_relaxed);
        } else {
            e->startTimer(1 + pick(20));
            g_count.timerStarts.fetch_add(1, std::memory_order_relaxed);
        }
    }

    int m_index;
    std::mt19937 m_rng;
};

std::atomic<int> g_nextWorker{1};
std::atomic<int> g_idleWorkers{0};

// Thread object of a worker: runs bursts from a self-posted tick.
class WorkerObj : public VLMsgObj {
public:
    WorkerObj() : VLMsgObj("SoakWorker"), m_node(g_nextWorker.fetch_add(1)) { postMsg(new VLMsg(kTick), nullptr); }
    void teardown() { sendMsg(new VLMsg(kTeardown), nullptr, -1); }

protected:
    void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override
    {
        if (msg->msgID == kTick) {
            if (m_node.burst(64)) {
                postMsg(new VLMsg(kTick), nullptr);
            } else {
                m_node.quiet();
                g_idleWorkers.fetch_add(1);
            }
        } else if (msg->msgID == kTeardown) {
            m_node.destroyAll();
        }
    }

private:
    Node m_node;
};

} // namespace

int main()
{
    if (const char* env = std::getenv("SOAK_MESSAGES"))
        g_budget = std::max<std::int64_t>(1000, std::atoll(env));
    g_target.resize(static_cast<std::size_t>(g_budget) + 16);
    g_handled.reset(new std::atomic<std::uint8_t>[g_target.size()]());
    g_destroyed.reset(new std::atomic<std::uint8_t>[kMaxInstances]());

    const auto t0 = std::chrono::steady_clock::now();
    InitVLCommon();
    {
        Node mainNode(0);
        std::vector<VLThread*> workers;
        for (int i = 1; i < kNodes; ++i) {
            VLThread* t = VLThread::createThread<WorkerObj>("soak");
            if (!t) {
                std::fprintf(stderr, "soak: cannot start a worker\n");
                return 1;
            }
            workers.push_back(t);
        }
        while (mainNode.burst(64))
            VLProcessPendingMessages();
        mainNode.quiet();

        // Drain: every thread idle, then no handler call for a while.
        auto lastChange = std::chrono::steady_clock::now();
        std::int64_t last = -1;
        for (;;) {
            VLProcessPendingMessages();
            const std::int64_t now = g_count.handled.load() + g_count.emitDeliveries.load();
            if (now != last || g_idleWorkers.load() < kNodes - 1) {
                last = now;
                lastChange = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastChange > std::chrono::milliseconds(500)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        for (VLThread* t : workers)
            static_cast<WorkerObj*>(t->getThreadObj())->teardown();
        mainNode.destroyAll();
        for (VLThread* t : workers) {
            t->stop(0, false);
            if (!t->wait(30000)) {
                std::fprintf(stderr, "soak: a worker did not end\n");
                return 1;
            }
            delete t;
        }
        VLProcessPendingMessages();
    }
    UninitVLCommon();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // Every direct message: handled once, or its receiver is gone.
    std::int64_t dropped = 0, lost = 0;
    const std::int64_t total = std::min<std::int64_t>(g_nextMsg.load(), static_cast<std::int64_t>(g_target.size()));
    for (std::int64_t n = 0; n < total; ++n) {
        if (g_handled[n].load() == 1)
            continue;
        if (g_destroyed[g_target[n]].load())
            ++dropped;
        else if (lost++ < 5)
            fail("message to a living object never handled", n, g_target[n]);
    }

    std::printf("soak: %.1f s, %" PRId64 " messages (%" PRId64 " posts, %" PRId64 " blocking sends, %" PRId64
                " emits)\n",
                secs, g_sent.load(), g_count.posts.load(), g_count.blockingSends.load(), g_count.emits.load());
    std::printf("  posts and sends: %" PRId64 " handled once, %" PRId64 " dropped with their destroyed receiver, %" PRId64
                " lost\n",
                g_count.handled.load(), dropped, lost);
    std::printf("  blocking sends: %" PRId64 " handled in time, %" PRId64 " timed out\n", g_count.blockingOk.load(),
                g_count.blockingTimedOut.load());
    std::printf("  emits: %" PRId64 " deliveries; %" PRId64 " connects, %" PRId64 " disconnects, %" PRId64
                " destroyed-object notices\n",
                g_count.emitDeliveries.load(), g_count.connects.load(), g_count.disconnects.load(),
                g_count.destroyedNotices.load());
    std::printf("  objects destroyed mid-flight: %" PRId64 "; timers: %" PRId64 " starts, %" PRId64 " stops, %" PRId64
                " expiries handled\n",
                g_count.destroys.load(), g_count.timerStarts.load(), g_count.timerStops.load(),
                g_count.timerFires.load());
    std::printf("  errors: %d\n", g_errors.load());
    return g_errors.load() == 0 ? 0 : 1;
}
