#include "platform/VLLargeStack.h"

#include <windows.h>

namespace VELLORA {
namespace platform {

namespace {

DWORD WINAPI callFunction(void* arg)
{
    (*static_cast<const std::function<void()>*>(arg))();
    return 0;
}

} // namespace

bool runOnLargeStack(std::size_t stackBytes, const std::function<void()>& fn)
{
    // The size is reserved, not committed: pages are committed as the stack
    // grows into them, so only the depth really used costs memory.
    HANDLE thread = CreateThread(nullptr, stackBytes, callFunction, const_cast<std::function<void()>*>(&fn),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

} // namespace platform
} // namespace VELLORA
