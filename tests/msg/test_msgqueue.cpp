// VLThreadMsgQueue on its own: one pass handles what handlers add, a blocking
// take waits for the next record, removal by sender and id (also of records
// the pass has already taken), and the order of a burst of records for
// several receivers.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MsgTestUtil.h"

using namespace msgtest;

namespace {

using Queue = VLThreadMsgQueue;

// Logs "<name><id>" for every message it handles, from itself or a sender
// it is connected to.
class Logged : public VLMsgObj {
public:
    Logged(const char* name, std::vector<std::string>& log) : VLMsgObj(name), m_log(log) {}
    std::function<void(int)> onHandled;

    void onMsg(const VLMsgPtr& msg, const VLMsgObj*) { handMsg(msg, this); }

protected:
    void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override
    {
        m_log.push_back(std::string(getObjName()) + std::to_string(msg->msgID));
        if (onHandled)
            onHandled(msg->msgID);
    }

private:
    std::vector<std::string>& m_log;
};

Queue::MsgDat record(VLMsgObj* receiver, const VLMsgObj* sender, int id, std::int64_t param1 = 0)
{
    Queue::MsgDat rec;
    rec.msg = std::make_shared<VLMsg>(id, param1);
    rec.receiver = receiver;
    rec.sender = sender;
    return rec;
}

class MsgQueueTest : public StartedLibrary {
protected:
    std::vector<std::string> log;
};

} // namespace

TEST_F(MsgQueueTest, RecordsAddedByAHandlerAreHandledInTheSamePass)
{
    Queue q;
    Logged a("a", log);
    a.onHandled = [&](int id) {
        if (id < 3)
            q.addMsg(record(&a, &a, id + 1));
    };
    q.addMsg(record(&a, &a, 1));
    q.processMsgs();
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "a3"}));
    Queue::MsgDat rec;
    EXPECT_FALSE(q.getMsg(rec, false));
}

TEST_F(MsgQueueTest, BlockingTakeWaitsForTheNextRecord)
{
    Queue q;
    Logged a("a", log);
    std::atomic<bool> added{false};
    std::atomic<bool> tookBeforeAdd{false};
    Queue::MsgDat taken;
    std::thread taker([&] {
        Queue::MsgDat rec;
        EXPECT_TRUE(q.getMsg(rec, true));
        tookBeforeAdd = !added.load();
        taken = rec;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    added = true;
    q.addMsg(record(&a, &a, 42));
    taker.join();
    EXPECT_FALSE(tookBeforeAdd.load());
    ASSERT_TRUE(taken.msg);
    EXPECT_EQ(taken.msg->msgID, 42);
    EXPECT_EQ(taken.receiver, &a);
}

TEST_F(MsgQueueTest, RemovalFiltersBySenderAndById)
{
    Logged r("r", log);
    Logged other("o", log);
    Endpoint s1("s1"), s2("s2");
    for (VLMsgObj* s : {static_cast<VLMsgObj*>(&s1), static_cast<VLMsgObj*>(&s2)}) {
        for (int id : {1, 2})
            r.connect(s, id, new VLMsgHander<Logged>(&Logged::onMsg));
    }
    const VLMsgObj* anySender = reinterpret_cast<const VLMsgObj*>(1);
    struct Case {
        const char* name;
        const VLMsgObj* sender;
        int id;
        std::vector<std::string> left; // handled after the removal, in order
    };
    const Case cases[] = {
        {"one sender, any id", &s1, -1, {"r1", "r2", "o1"}},
        {"any sender, one id", anySender, 2, {"r1", "r1", "o1"}},
        {"one sender, one id", &s2, 1, {"r1", "r2", "r2", "o1"}},
        {"any sender, any id", anySender, -1, {"o1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue q;
        q.addMsg(record(&r, &s1, 1));
        q.addMsg(record(&r, &s2, 1));
        q.addMsg(record(&r, &s1, 2));
        q.addMsg(record(&r, &s2, 2));
        q.addMsg(record(&other, &other, 1)); // another receiver keeps its record
        q.rmMsg(&r, c.sender, c.id, nullptr);
        log.clear();
        q.processMsgs();
        EXPECT_EQ(log, c.left);
    }
    // With a timer id only records whose param1 matches go.
    Queue q;
    q.addMsg(record(&r, &r, 7, 1));
    q.addMsg(record(&r, &r, 7, 2));
    const int timerId = 1;
    q.rmMsg(&r, anySender, 7, &timerId);
    Queue::MsgDat rec;
    ASSERT_TRUE(q.getMsg(rec, false));
    EXPECT_EQ(rec.msg->param1, 2);
    EXPECT_FALSE(q.getMsg(rec, false));
}

// A pass takes every waiting record at once; what a handler removes or drops
// must still go, whether the pass had taken it already or it came later.
TEST_F(MsgQueueTest, AHandlerRemovesRecordsThePassHasAlreadyTaken)
{
    const VLMsgObj* anySender = reinterpret_cast<const VLMsgObj*>(1);
    struct Case {
        const char* name;
        std::function<void(Queue&, Logged&)> onFirst; // run by the handler of a1
        std::vector<std::string> handled;
    };
    const Case cases[] = {
        {"a taken record by id", [&](Queue& q, Logged& a) { q.rmMsg(&a, anySender, 3, nullptr); },
         {"a1", "a2", "a4", "a9"}},
        {"taken and later records by id",
         [&](Queue& q, Logged& a) {
             q.addMsg(record(&a, &a, 3));
             q.rmMsg(&a, anySender, 3, nullptr);
         },
         {"a1", "a2", "a4", "a9"}},
        {"every record", [&](Queue& q, Logged&) { q.clear(); }, {"a1", "a9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Queue q;
        Logged a("a", log);
        a.onHandled = [&](int id) {
            if (id == 1) {
                c.onFirst(q, a);
                q.addMsg(record(&a, &a, 9)); // after the removal: stays
            }
        };
        for (int id : {1, 2, 3, 4})
            q.addMsg(record(&a, &a, id));
        log.clear();
        q.processMsgs();
        EXPECT_EQ(log, c.handled);
        Queue::MsgDat rec;
        EXPECT_FALSE(q.getMsg(rec, false));
    }
}

TEST_F(MsgQueueTest, ABurstForSeveralReceiversIsHandledInQueueOrder)
{
    Queue q;
    Logged a("a", log), b("b", log), c("c", log);
    Logged* receivers[] = {&a, &b, &c};
    std::vector<std::string> expected;
    // Added from several threads one after another, the order of the adds.
    for (int i = 0; i < 60; ++i) {
        Logged* to = receivers[(i * 7) % 3];
        std::thread([&] { q.addMsg(record(to, to, i)); }).join();
        expected.push_back(std::string(to->getObjName()) + std::to_string(i));
    }
    q.processMsgs();
    EXPECT_EQ(log, expected);
}
