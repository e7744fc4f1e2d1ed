#include "platform/VLModuleVersion.h"

#include <cstdio>
#include <vector>

#include <windows.h>

#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {

namespace {

// The version resource is read into a buffer of this size; the fixed part
// comes first, so a longer resource still gives its numbers.
constexpr DWORD kResourceBuffer = 8192;
// sizeof(VS_FIXEDFILEINFO): a shorter fixed part is no version.
constexpr UINT kFixedInfoSize = 52;

} // namespace

std::string moduleFileVersion(const std::string& fsPath)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return std::string();
    // Only regular files: a directory or a device never reaches the loader.
    WIN32_FILE_ATTRIBUTE_DATA attrs;
    if (path.compare(0, 4, L"\\\\.\\") == 0 || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attrs)
        || (attrs.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return std::string();
    std::vector<unsigned char> buf(kResourceBuffer);
    if (!GetFileVersionInfoW(path.c_str(), 0, kResourceBuffer, buf.data()))
        return std::string();
    void* fixed = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(buf.data(), L"\\", &fixed, &len) || !fixed || len < kFixedInfoSize)
        return std::string();
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    if (info->dwSignature != 0xFEEF04BDu)
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned>(LOWORD(info->dwFileVersionLS)));
    return text;
}

} // namespace platform
} // namespace VELLORA
