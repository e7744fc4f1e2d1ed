// Helpers for the message tests: a started library on the test's thread, a
// worker that runs functions on its own thread, and pumping of the main loop.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

namespace msgtest {

using namespace VELLORA;

// Handles main-thread messages until cond holds or timeoutMs passes.
inline bool pumpUntil(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        VLProcessPendingMessages();
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Pumps for a while, for checks that something does not happen.
inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

// A thread object that runs functions on its thread, waiting for them.
class Runner : public VLMsgObj {
public:
    Runner() : VLMsgObj("Runner") {}
    void runHere(const std::function<void()>& fn)
    {
        auto* p = new std::function<void()>(fn);
        sendMsg(new VLMsg(1, static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(p))), nullptr, -1);
    }

protected:
    void handMsg(const VLMsgPtr& msg, const VLMsgObj*) override
    {
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(msg->param1));
        (*fn)();
    }
};

struct Worker {
    explicit Worker(const char* name) : thread(VLThread::createThread<Runner>(name)) {}
    ~Worker()
    {
        thread->stop(0, false);
        EXPECT_TRUE(thread->wait(10000));
        delete thread;
    }
    void run(const std::function<void()>& fn) { static_cast<Runner*>(thread->getThreadObj())->runHere(fn); }
    VLThread* thread;
};

class StartedLibrary : public ::testing::Test {
protected:
    void SetUp() override { InitVLCommon(); }
    void TearDown() override { UninitVLCommon(); }
};

// A message object whose protected senders tests may call.
class Endpoint : public VLMsgObj {
public:
    explicit Endpoint(const char* name = nullptr) : VLMsgObj(name) {}
    using VLMsgObj::emitMsg;
    using VLMsgObj::postMsg;
    using VLMsgObj::removeMsg;
    using VLMsgObj::sendMsg;
};

} // namespace msgtest
