// Windows only: the library's message windows are real message-only windows
// of the class "VLMsgWnd", woken with message 2464, so that any Windows
// message loop of the host serves the library.
#include <windows.h>

#include <atomic>
#include <thread>

#include "MsgTestUtil.h"

using namespace VELLORA;

namespace {

HWND hwndOf(const VLMsgWnd& wnd)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(wnd.wndHandle()));
}

// A thread queue that counts the wake-ups its window gets.
class CountingQueue : public VLWin32ThreadMsgQueue {
public:
    bool onWndMsg(unsigned int msg, std::uintptr_t w, std::intptr_t l, std::intptr_t* r) override
    {
        if (msg == VL_WAKEUP_MESSAGE)
            ++wakeups;
        return VLWin32ThreadMsgQueue::onWndMsg(msg, w, l, r);
    }
    int wakeups = 0;
};

class Counter : public msgtest::Endpoint {
public:
    std::atomic<int> handled{0};

protected:
    void handMsg(const VLMsgPtr&, const VLMsgObj*) override { ++handled; }
};

bool isMessageOnlyWindow(HWND h)
{
    for (HWND w = nullptr; (w = FindWindowExW(HWND_MESSAGE, w, L"VLMsgWnd", nullptr)) != nullptr;) {
        if (w == h)
            return true;
    }
    return false;
}

} // namespace

TEST(MsgWindow, IsAMessageOnlyWindowOfTheClassVLMsgWnd)
{
    CountingQueue q;
    const HWND h = hwndOf(q);
    ASSERT_TRUE(IsWindow(h));
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    EXPECT_STREQ(cls, L"VLMsgWnd");
    EXPECT_TRUE(isMessageOnlyWindow(h));
    EXPECT_EQ(GetWindowThreadProcessId(h, nullptr), GetCurrentThreadId());
    // What the queue does not handle goes to DefWindowProcW, which keeps the
    // window's text.
    EXPECT_TRUE(SetWindowTextW(h, L"probe"));
    wchar_t text[16] = {};
    GetWindowTextW(h, text, 16);
    EXPECT_STREQ(text, L"probe");
}

TEST(MsgWindow, ABurstPostsOneMessage2464ThatAPlainLoopDispatches)
{
    CountingQueue q;
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            q.addMsg(VLThreadMsgQueue::MsgDat()); // records without receiver are skipped when handled
    }).join();
    MSG m;
    int posted = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.hwnd == hwndOf(q) && m.message == VL_WAKEUP_MESSAGE && m.wParam == 0 && m.lParam == 0)
            ++posted;
        DispatchMessageW(&m);
    }
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(q.wakeups, 1);
    VLThreadMsgQueue::MsgDat rec;
    EXPECT_FALSE(q.getMsg(rec, false)); // the one dispatch drained all three
}

// Nothing but GetMessageW and DispatchMessageW on the host's main thread.
TEST(MsgWindow, TheHostsOwnLoopServesTheMainThreadQueue)
{
    InitVLCommon();
    Counter c;
    const DWORD mainThread = GetCurrentThreadId();
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            c.postMsg(new VLMsg(1), nullptr);
        PostThreadMessageW(mainThread, WM_QUIT, 5, 0);
    }).join();
    MSG m;
    BOOL r;
    while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0)
        DispatchMessageW(&m);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(c.handled.load(), 3);

    // VLQuitMessageLoop ends such a loop too, after what was posted before it.
    std::thread([&] {
        c.postMsg(new VLMsg(1), nullptr);
        VLQuitMessageLoop(9);
    }).join();
    while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0)
        DispatchMessageW(&m);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_EQ(c.handled.load(), 4);
    EXPECT_EQ(VLMessageLoopWakeFd(), -1);
    UninitVLCommon();
}

TEST(MsgWindow, AQuitPostedToAVLThreadEndsItsLoopWithItsCode)
{
    InitVLCommon();
    VLThread* t = VLThread::createThread<msgtest::Runner>("vl-quit");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(PostThreadMessageW(static_cast<DWORD>(t->getThreadID()), WM_QUIT, 7, 0));
    EXPECT_TRUE(t->wait(10000));
    EXPECT_EQ(t->getExitCode(), 7);
    delete t;
    UninitVLCommon();
}

// The class goes with the last window, so that an unloaded library leaves no
// class whose procedure is gone, and comes back with the next window.
TEST(MsgWindow, TheClassGoesWithTheLastWindowAndComesBack)
{
    // The tests link the library into the program itself.
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    {
        CountingQueue a;
        CountingQueue b;
        EXPECT_NE(a.wndHandle(), 0u);
        EXPECT_NE(b.wndHandle(), 0u);
        EXPECT_TRUE(GetClassInfoExW(module, L"VLMsgWnd", &wc));
    }
    EXPECT_FALSE(GetClassInfoExW(module, L"VLMsgWnd", &wc));
    CountingQueue c;
    EXPECT_TRUE(IsWindow(hwndOf(c)));
    EXPECT_TRUE(GetClassInfoExW(module, L"VLMsgWnd", &wc));
}
