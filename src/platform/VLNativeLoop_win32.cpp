// The native loop on Windows is the thread's own message queue: message-only
// windows of the class "VLMsgWnd", PostMessageW / PostThreadMessageW to
// post, GetMessageW + DispatchMessageW to run.
#include "platform/VLNativeLoop.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <windows.h>

namespace VELLORA {
namespace platform {

namespace {

const wchar_t kClassName[] = L"VLMsgWnd";

struct WindowEntry {
    WindowProc proc;
    void* target;
};

struct Tables {
    std::mutex mutex;
    // Every window we created and not yet destroyed, with what its
    // procedure calls. The class is registered while this is not empty.
    std::unordered_map<WindowId, WindowEntry*> windows;
    std::unordered_map<unsigned long, std::weak_ptr<NativeLoop>> loops; // by thread id
};

// Never destroyed: threads may still post while the process exits.
Tables& tables()
{
    static Tables* t = new Tables;
    return *t;
}

// The calling thread's loop, kept alive and registered until the thread ends.
// In fiber-local storage, whose callback runs when the thread ends: a
// thread_local object with a destructor is not safe with mingw's emulated
// TLS, which frees the object's storage before its destructor runs.
struct ThreadLoop {
    std::shared_ptr<NativeLoop> loop;
};

void CALLBACK releaseThreadLoop(void* data)
{
    // Its entry in the tables expires with it (a weak pointer); the next
    // thread of that id overwrites it.
    delete static_cast<ThreadLoop*>(data);
}

class LoopSlot {
public:
    LoopSlot() : m_index(FlsAlloc(&releaseThreadLoop)) {}
    // Unloaded, the module must not leave its callback behind.
    ~LoopSlot()
    {
        if (m_index != FLS_OUT_OF_INDEXES)
            FlsFree(m_index);
    }
    LoopSlot(const LoopSlot&) = delete;
    LoopSlot& operator=(const LoopSlot&) = delete;
    DWORD index() const { return m_index; }

private:
    DWORD m_index;
};

DWORD loopSlot()
{
    static LoopSlot slot;
    return slot.index();
}

HWND toHwnd(WindowId id)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}

LRESULT CALLBACK msgWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Set only between creation and destruction: the messages of both go to
    // the default procedure.
    auto* entry = reinterpret_cast<WindowEntry*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (entry) {
        std::intptr_t result = 0;
        if (entry->proc(entry->target, msg, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam),
                        &result))
            return static_cast<LRESULT>(result);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The module this code lives in: the class belongs to it, so that another
// copy of the library in the process registers a class of its own.
HINSTANCE thisModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&msgWndProc), &module);
    return module;
}

// Called with the tables locked, before the first window.
bool registerClass()
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &msgWndProc;
    wc.hInstance = thisModule();
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

NativeLoop::NativeLoop() : m_threadId(GetCurrentThreadId())
{
    // A thread has a message queue only once it calls a User32 function;
    // PostThreadMessageW to a thread without one fails.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

NativeLoop::~NativeLoop() = default;

int NativeLoop::wakeFd() const
{
    return -1;
}

std::shared_ptr<NativeLoop> NativeLoop::current()
{
    int error = 0;
    std::shared_ptr<NativeLoop> loop = tryCurrent(&error);
    if (!loop)
        throw std::runtime_error("message queue: error " + std::to_string(error));
    return loop;
}

std::shared_ptr<NativeLoop> NativeLoop::tryCurrent(int* error)
{
    const DWORD slot = loopSlot();
    if (slot == FLS_OUT_OF_INDEXES) {
        if (error)
            *error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    if (auto* held = static_cast<ThreadLoop*>(FlsGetValue(slot)))
        return held->loop;
    auto held = std::make_unique<ThreadLoop>();
    held->loop = std::make_shared<NativeLoop>();
    if (!FlsSetValue(slot, held.get())) {
        if (error)
            *error = static_cast<int>(GetLastError());
        return nullptr;
    }
    std::shared_ptr<NativeLoop> loop = held.release()->loop;
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.loops[loop->m_threadId] = loop;
    return loop;
}

std::shared_ptr<NativeLoop> NativeLoop::forThread(int threadId)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.loops.find(static_cast<unsigned long>(threadId));
    return it == t.loops.end() ? nullptr : it->second.lock();
}

void NativeLoop::post(const NativeMsg& msg)
{
    if (msg.window != 0)
        PostMessageW(toHwnd(msg.window), msg.message, static_cast<WPARAM>(msg.wParam), static_cast<LPARAM>(msg.lParam));
    else
        PostThreadMessageW(m_threadId, msg.message, static_cast<WPARAM>(msg.wParam), static_cast<LPARAM>(msg.lParam));
}

int NativeLoop::run()
{
    MSG msg;
    for (;;) {
        const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
        if (r == 0)
            return static_cast<int>(msg.wParam);
        if (r == -1)
            return -1; // only for bad arguments, which we never pass
        DispatchMessageW(&msg);
    }
}

bool NativeLoop::processPending(int* exitCode)
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            if (exitCode)
                *exitCode = static_cast<int>(msg.wParam);
            return true;
        }
        DispatchMessageW(&msg);
    }
    return false;
}

WindowId createWindow(WindowProc proc, void* target)
{
    if (!NativeLoop::tryCurrent())
        return 0;
    auto* entry = new WindowEntry{proc, target};
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    HWND hwnd = nullptr;
    if (!t.windows.empty() || registerClass())
        hwnd = CreateWindowExW(0, kClassName, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               HWND_MESSAGE, nullptr, thisModule(), nullptr);
    if (!hwnd) {
        delete entry;
        return 0;
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(entry));
    const WindowId id = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(hwnd));
    t.windows.emplace(id, entry);
    return id;
}

void destroyWindow(WindowId id)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.windows.find(id);
    if (it == t.windows.end())
        return;
    HWND hwnd = toHwnd(id);
    // A window whose thread has ended is gone already; the system destroyed it.
    if (IsWindow(hwnd)) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Only its own thread can destroy a window; from any other the
        // default procedure does it there on WM_CLOSE.
        if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
            DestroyWindow(hwnd);
        else
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    delete it->second;
    t.windows.erase(it);
    // The last window takes the class with it, so that the module can be
    // unloaded without leaving a class whose procedure is gone.
    if (t.windows.empty())
        UnregisterClassW(kClassName, thisModule());
}

bool postToWindow(WindowId id, unsigned int message, std::uintptr_t wParam, std::intptr_t lParam)
{
    return id != 0
           && PostMessageW(toHwnd(id), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) != FALSE;
}

} // namespace platform
} // namespace VELLORA
