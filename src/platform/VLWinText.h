// Not part of the public interface; Windows only.
//
// UTF-8 text of the library to and from the UTF-16 of the wide Win32 calls.
#pragma once

#include <climits>
#include <string>

#include <windows.h>

namespace VELLORA {
namespace platform {
namespace win {

// Strict UTF-8 to UTF-16: false for bytes that are not UTF-8, so that a name
// never silently becomes another one.
inline bool toWide(const std::string& text, std::wstring& out)
{
    out.clear();
    if (text.empty())
        return true;
    if (text.size() > INT_MAX)
        return false;
    const int len = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
    if (n <= 0)
        return false;
    out.resize(static_cast<std::size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, &out[0], n) == n;
}

// A path for the wide file calls: UTF-8 to UTF-16 with '/' as '\'. False
// (ERROR_INVALID_NAME set) for an empty path, one that is not UTF-8 or one
// with a zero inside, which would name a shorter path.
inline bool widePath(const std::string& path, std::wstring& out)
{
    if (path.empty() || path.find('\0') != std::string::npos || !toWide(path, out)) {
        out.clear();
        SetLastError(path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
        return false;
    }
    for (wchar_t& c : out) {
        if (c == L'/')
            c = L'\\';
    }
    return true;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string toUtf8(const wchar_t* text, std::size_t len)
{
    if (len == 0 || len > INT_MAX)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(len), &out[0], n, nullptr, nullptr);
    return out;
}

inline std::string toUtf8(const std::wstring& text)
{
    return toUtf8(text.data(), text.size());
}

inline std::string toUtf8(const wchar_t* text)
{
    return text ? toUtf8(text, wcslen(text)) : std::string();
}

} // namespace win
} // namespace platform
} // namespace VELLORA
