#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MsgTestUtil.h"
#include "VLTestSupport.h"

using namespace msgtest;

namespace {

constexpr int kPing = 5;
constexpr int kOther = 6;

// Records what reaches it, through connected handlers and through handMsg.
class Recorder : public Endpoint {
public:
    struct Seen {
        std::string via;
        int id;
        int sn;
        const VLMsgObj* sender;
        std::int64_t p1, p2;
        const VLMsg* msg;
        int thread;
    };
    void onA(const VLMsgPtr& m, const VLMsgObj* s) { note("A", m, s); }
    void onB(const VLMsgPtr& m, const VLMsgObj* s) { note("B", m, s); }
    std::vector<Seen> seen() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_seen;
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_seen.size();
    }

protected:
    void handMsg(const VLMsgPtr& m, const VLMsgObj* s) override { note("hand", m, s); }

private:
    void note(const char* via, const VLMsgPtr& m, const VLMsgObj* s)
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_seen.push_back(Seen{via, m->msgID, m->sn, s, m->param1, m->param2, m.get(), GetNactiveCurrentThreadID()});
    }
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
};

// Second base first, so that the VLMsgObj part does not start at the object's address.
struct Padding {
    virtual ~Padding() = default;
    long pad[4] = {1, 2, 3, 4};
};
class MultiBase : public Padding, public Endpoint {
public:
    void onPing(const VLMsgPtr& m, const VLMsgObj*) { got = m->param1 + pad[3]; }
    std::int64_t got = 0;
};

} // namespace

class MsgObjTest : public StartedLibrary {};

TEST_F(MsgObjTest, EmitReachesConnectedHandlersInOrderOnOwnerThread)
{
    Endpoint sender;
    Recorder r;
    r.connect(&sender, kPing, new VLMsgHander<Recorder>(&Recorder::onA));
    r.connect(&sender, kOther, new VLMsgHander<Recorder>(&Recorder::onB));
    for (int i = 0; i < 3; ++i)
        sender.emitMsg(new VLMsg(kPing, i));
    sender.emitMsg(new VLMsg(kOther, 9));
    sender.emitMsg(new VLMsg(77)); // no receiver for this id: nothing

    ASSERT_TRUE(pumpUntil([&] { return r.count() == 4; }));
    pumpFor(20);
    auto seen = r.seen();
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].via, "A");
        EXPECT_EQ(seen[i].p1, i);
        EXPECT_EQ(seen[i].sender, &sender);
        EXPECT_EQ(seen[i].thread, GetNactiveCurrentThreadID());
    }
    EXPECT_EQ(seen[3].via, "B");
    EXPECT_LT(seen[0].sn, seen[1].sn);
}

TEST_F(MsgObjTest, ConnectRulesFirstHandlerStaysAndDisconnectAll)
{
    Endpoint s1, s2;
    Recorder r;
    r.connect(&s1, kPing, new VLMsgHander<Recorder>(&Recorder::onA));
    auto* unused = new VLMsgHander<Recorder>(&Recorder::onB);
    r.connect(&s1, kPing, unused); // already connected: the first handler stays
    delete unused;                 // and this one stays ours
    r.connect(&s1, kOther, new VLMsgHander<Recorder>(&Recorder::onA));
    r.connect(&s2, kPing, new VLMsgHander<Recorder>(&Recorder::onB));
    auto* refused = new VLMsgHander<Recorder>(&Recorder::onB);
    r.connect(nullptr, kPing, refused);
    r.connect(&s1, -3, refused);
    delete refused;

    r.disConnect(&s1, 0); // every id from s1, s2 untouched
    s1.emitMsg(new VLMsg(kPing));
    s1.emitMsg(new VLMsg(kOther));
    s2.emitMsg(new VLMsg(kPing));
    ASSERT_TRUE(pumpUntil([&] { return r.count() == 1; }));
    pumpFor(20);
    auto seen = r.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].via, "B");
    EXPECT_EQ(seen[0].sender, &s2);

    r.connect(&s1, kPing, new VLMsgHander<Recorder>(&Recorder::onB));
    r.disConnect(&s1, kPing);
    s1.emitMsg(new VLMsg(kPing));
    pumpFor(20);
    EXPECT_EQ(r.count(), 1u);
}

// Ending a connection by id must not leave a trace of the sender behind: the
// sender dies first here and the receiver's destructor must not reach it
// (ASan reports the use after free).
TEST_F(MsgObjTest, ReceiverOutlivesASenderItDisconnectedFrom)
{
    auto r = std::make_unique<Recorder>();
    {
        auto s = std::make_unique<Endpoint>();
        r->connect(s.get(), kPing, new VLMsgHander<Recorder>(&Recorder::onA));
        r->disConnect(s.get(), kPing);
    }
    // A new object may take the dead sender's address; it must start unconnected.
    Endpoint s2;
    s2.emitMsg(new VLMsg(kPing));
    pumpFor(20);
    EXPECT_EQ(r->count(), 0u);
    r.reset();
}

TEST_F(MsgObjTest, SelfConnectionAndWhoGetsPostedMessages)
{
    Recorder r;
    Endpoint stranger;
    r.connect(&r, kPing, new VLMsgHander<Recorder>(&Recorder::onA));
    r.emitMsg(new VLMsg(kPing, 1));           // own emit through the connection
    r.postMsg(new VLMsg(kPing, 2), nullptr);  // own post for a connected id: the handler
    r.postMsg(new VLMsg(kOther, 3), nullptr); // own post otherwise: handMsg
    r.postMsg(new VLMsg(kOther, 4), &stranger); // from an unconnected sender: dropped
    ASSERT_TRUE(pumpUntil([&] { return r.count() == 3; }));
    pumpFor(20);
    auto seen = r.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].via, "A");
    EXPECT_EQ(seen[1].via, "A");
    EXPECT_EQ(seen[2].via, "hand");
    EXPECT_EQ(seen[2].p1, 3);
    EXPECT_FALSE(r.sendMsg(new VLMsg(-5), nullptr, 0)); // reserved ids are never sent
    EXPECT_FALSE(r.sendMsg(new VLMsg(VLMSG_OBJ_DESTROYED), nullptr, 100));
}

TEST_F(MsgObjTest, HandlerOfAClassWithSeveralBases)
{
    Endpoint sender;
    MultiBase mb;
    mb.connect(&sender, kPing, new VLMsgHander<MultiBase>(&MultiBase::onPing));
    sender.emitMsg(new VLMsg(kPing, 10));
    ASSERT_TRUE(pumpUntil([&] { return mb.got != 0; }));
    EXPECT_EQ(mb.got, 14);
}

TEST_F(MsgObjTest, HandlerMayDisconnectAndDestroyItsOwnConnection)
{
    struct SelfCutter : Endpoint {
        void onPing(const VLMsgPtr&, const VLMsgObj* s)
        {
            ++calls;
            disConnect(const_cast<VLMsgObj*>(s), kPing); // deletes this very handler's connection
        }
        int calls = 0;
    };
    Endpoint sender;
    SelfCutter c;
    c.connect(&sender, kPing, new VLMsgHander<SelfCutter>(&SelfCutter::onPing));
    sender.emitMsg(new VLMsg(kPing));
    sender.emitMsg(new VLMsg(kPing)); // queued before the cut: dropped on arrival
    ASSERT_TRUE(pumpUntil([&] { return c.calls == 1; }));
    pumpFor(30);
    EXPECT_EQ(c.calls, 1);
}

TEST_F(MsgObjTest, DestroyedNotificationReachesHandMsgWithTheAddress)
{
    Recorder watcher;
    std::intptr_t address = 0;
    {
        Endpoint doomed;
        address = reinterpret_cast<std::intptr_t>(&doomed);
        watcher.connect(&doomed, VLMSG_OBJ_DESTROYED, new VLMsgHander<Recorder>(&Recorder::onA));
    }
    ASSERT_TRUE(pumpUntil([&] { return watcher.count() == 1; }));
    auto seen = watcher.seen();
    EXPECT_EQ(seen[0].via, "hand"); // the connection is gone by the time it is handled
    EXPECT_EQ(seen[0].id, VLMSG_OBJ_DESTROYED);
    EXPECT_EQ(seen[0].p1, 0); // not on a VLThread
    EXPECT_EQ(seen[0].p2, static_cast<std::int64_t>(address));
}

TEST_F(MsgObjTest, MessagesOfADestroyedReceiverAreNeverDelivered)
{
    Endpoint sender;
    auto r = std::make_unique<Recorder>();
    r->connect(&sender, kPing, new VLMsgHander<Recorder>(&Recorder::onA));
    for (int i = 0; i < 100; ++i) {
        sender.emitMsg(new VLMsg(kPing));
        r->postMsg(new VLMsg(kOther), nullptr);
    }
    r.reset(); // ASan would catch a delivery to the freed object
    pumpFor(30);
    SUCCEED();
}

TEST_F(MsgObjTest, NamesPropertiesAndThreadChecks)
{
    Recorder r;
    EXPECT_STREQ(r.getObjName(), "class (anonymous namespace)::Recorder");
    r.setObjName("rec");
    EXPECT_STREQ(r.getObjName(), "rec");
    r.setObjName(nullptr);
    EXPECT_STREQ(r.getObjName(), "class (anonymous namespace)::Recorder");

    r.setProperty("k", VLVariant(5));
    EXPECT_EQ(r.property("k").toInt(), 5);
    EXPECT_FALSE(r.property("missing").isValid());
    EXPECT_FALSE(r.property(nullptr).isValid());

    vltest::CapturingLogger log;
    std::thread([&r] { r.setObjName("from elsewhere"); }).join();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].module, "VLObj");
    EXPECT_NE(lines[0].text.find("thread mismatch(owner:" + std::to_string(GetNactiveCurrentThreadID())),
              std::string::npos);
    EXPECT_NE(lines[0].text.find(", VELLORA::VLObj::setObjName!"), std::string::npos);
}

// A blocking send whose record is dropped unhandled must fail at once, not
// wait out its time-out or, without one, forever.
TEST_F(MsgObjTest, BlockingSendFailsAtOnceWhenItsRecordIsDropped)
{
    struct Watched : VLThreadMsgQueue {
        int addMsg(const MsgDat& rec) override
        {
            ++added;
            return VLThreadMsgQueue::addMsg(rec);
        }
        std::atomic<int> added{0};
    };
    enum class Drop { ReceiverDestroyed, Removed, QueueCleared, SenderNotConnected };
    const struct {
        const char* name;
        Drop drop;
        int timeoutMs;
    } cases[] = {
        {"receiver destroyed while queued", Drop::ReceiverDestroyed, -1},
        {"removed by removeMsg", Drop::Removed, -1},
        {"queue cleared", Drop::QueueCleared, 60000},
        {"sender not connected", Drop::SenderNotConnected, -1},
        {"sender not connected, time-out", Drop::SenderNotConnected, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched queue;
        SetVLCustomMainThreadQueue(&queue);
        auto receiver = std::make_unique<Recorder>();
        Endpoint stranger;
        const VLMsgObj* sender = c.drop == Drop::SenderNotConnected ? &stranger : nullptr;
        Recorder* target = receiver.get();
        const auto start = std::chrono::steady_clock::now();
        auto sent = std::async(std::launch::async,
                               [&] { return target->sendMsg(new VLMsg(kPing), sender, c.timeoutMs); });
        ASSERT_TRUE(vltest::waitUntil([&] { return queue.added.load() == 1; }, 10000));
        switch (c.drop) {
        case Drop::ReceiverDestroyed:
            receiver.reset();
            break;
        case Drop::Removed:
            target->removeMsg(reinterpret_cast<const VLMsgObj*>(1), -1);
            break;
        case Drop::QueueCleared:
            queue.clear();
            break;
        case Drop::SenderNotConnected:
            break;
        }
        queue.processMsgs();
        if (sent.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "%s: the send is still waiting\n", c.name);
            std::_Exit(1); // the waiting thread cannot be joined
        }
        EXPECT_FALSE(sent.get());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        if (receiver) {
            EXPECT_EQ(receiver->count(), 0u);
        }
        SetVLCustomMainThreadQueue(nullptr);
    }
}

TEST(MsgObjStopped, WithoutMainQueueRecordsAreDroppedAndBlockingSendsFail)
{
    Endpoint e;
    EXPECT_TRUE(e.sendMsg(new VLMsg(1), nullptr, 0));
    EXPECT_FALSE(e.sendMsg(new VLMsg(1), nullptr, 50));
}
