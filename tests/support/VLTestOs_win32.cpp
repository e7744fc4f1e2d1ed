#include "VLTestOs.h"

#include <cstdlib>

#include <io.h>
#include <windows.h>

#include "WideText.h"

namespace vltest {

unsigned long processId()
{
    return GetCurrentProcessId();
}

std::string executableDir()
{
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size())
        return std::string();
    path.resize(n);
    path.resize(path.find_last_of(L"\\/"));
    return vlweb::narrow(path);
}

bool inheritedHandleOpen(const std::string& id)
{
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(id.c_str(), nullptr, 10)));
    DWORD flags = 0;
    if (!GetHandleInformation(h, &flags) || GetFileType(h) != FILE_TYPE_DISK)
        return false;
    wchar_t name[1024];
    const DWORD n = GetFinalPathNameByHandleW(h, name, 1024, 0);
    return n > 0 && n < 1024 && std::wstring(name, n).find(L"vlt-inherit-probe") != std::wstring::npos;
}

int startupShowState()
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    return (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
}

bool crtDescriptorOpen(int fd)
{
    // A closed descriptor must not reach the runtime's invalid-parameter
    // handler, which may end the process.
    const _invalid_parameter_handler old = _set_invalid_parameter_handler(
        [](const wchar_t*, const wchar_t*, const wchar_t*, unsigned, std::uintptr_t) {});
    const bool open = _get_osfhandle(fd) != -1;
    _set_invalid_parameter_handler(old);
    return open;
}

} // namespace vltest
