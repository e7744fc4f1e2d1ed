// Not part of the web service's interface: UTF-8 to and from UTF-16 at the
// Win32 calls of the child-process runner and the tests' support (Windows
// only; text is UTF-8 everywhere else).
#pragma once

#ifdef _WIN32

#include <string>

#include <windows.h>

namespace vlweb {

inline std::wstring widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

inline std::string narrow(const std::wstring& utf16)
{
    if (utf16.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &out[0], n, nullptr, nullptr);
    return out;
}

} // namespace vlweb

#endif
