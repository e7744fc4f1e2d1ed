#include "vlcommon/msg/VLMsgWnd.h"

#include "platform/VLNativeLoop.h"

namespace VELLORA {

namespace {

bool dispatchToWindow(void* target, unsigned int msg, std::uintptr_t wParam, std::intptr_t lParam,
                      std::intptr_t* result)
{
    auto* wnd = static_cast<VLMsgWnd*>(target);
    return wnd && wnd->onWndMsg(msg, wParam, lParam, result);
}

} // namespace

VLMsgWnd::VLMsgWnd() : m_hwnd(0), m_ownsWindow(false)
{
    m_hwnd = CreateMsgWnd();
    m_ownsWindow = m_hwnd != 0;
}

VLMsgWnd::VLMsgWnd(const VLMsgWnd& other) : m_hwnd(other.m_hwnd), m_ownsWindow(false) {}

VLMsgWnd& VLMsgWnd::operator=(const VLMsgWnd& other)
{
    if (this != &other) {
        DestroyMsgWnd();
        m_hwnd = other.m_hwnd;
        m_ownsWindow = false;
    }
    return *this;
}

VLMsgWnd::~VLMsgWnd()
{
    DestroyMsgWnd();
}

VLWndHandle VLMsgWnd::CreateMsgWnd()
{
    return platform::createWindow(&dispatchToWindow, this);
}

void VLMsgWnd::DestroyMsgWnd()
{
    if (m_hwnd != 0 && m_ownsWindow)
        platform::destroyWindow(m_hwnd);
    m_hwnd = 0;
    m_ownsWindow = false;
}

bool VLMsgWnd::postWndMessage(VLWndHandle wnd, unsigned int msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    return wnd != 0 && platform::postToWindow(wnd, msg, wParam, lParam);
}

std::intptr_t VLMsgWnd::WndMsgProc(VLMsgWnd* target, unsigned int msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    std::intptr_t result = 0;
    if (target && target->onWndMsg(msg, wParam, lParam, &result))
        return result;
    return 0; // the default handler: nothing to do for a message-only window
}

} // namespace VELLORA
