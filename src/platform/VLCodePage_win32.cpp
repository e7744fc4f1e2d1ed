#include "platform/VLCodePage.h"

#include <climits>

#include <windows.h>

namespace VELLORA {
namespace platform {

namespace {

constexpr UINT kGbk = 936;

// False when the system has no table for code page 936 (a trimmed install).
bool gbkInstalled()
{
    return IsValidCodePage(kGbk) != FALSE;
}

} // namespace

Conversion gbkToUtf16(const std::string& gbk, std::u16string& out)
{
    if (!gbkInstalled())
        return Conversion::Unavailable;
    out.clear();
    if (gbk.empty())
        return Conversion::Done;
    if (gbk.size() > INT_MAX)
        return Conversion::Refused;
    const int inLen = static_cast<int>(gbk.size());
    // Every GBK character is one or two bytes and one UTF-16 unit.
    std::wstring wide(gbk.size(), L'\0');
    const int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), inLen, &wide[0], inLen);
    if (n <= 0)
        return Conversion::Refused;
    out.assign(wide.begin(), wide.begin() + n);
    return Conversion::Done;
}

Conversion utf16ToGbk(const std::u16string& text, std::string& out)
{
    if (!gbkInstalled())
        return Conversion::Unavailable;
    out.clear();
    if (text.empty())
        return Conversion::Done;
    if (text.size() > INT_MAX / 2)
        return Conversion::Refused;
    const std::wstring wide(text.begin(), text.end());
    const int inLen = static_cast<int>(wide.size());
    // At most two bytes per unit (a surrogate pair has no GBK form at all).
    out.assign(wide.size() * 2, '\0');
    BOOL usedDefault = FALSE;
    // No best fit: a character without its own GBK form is refused rather than
    // turned into a look-alike or '?'.
    const int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), inLen, &out[0],
                                      static_cast<int>(out.size()), nullptr, &usedDefault);
    if (n <= 0 || usedDefault) {
        out.clear();
        return Conversion::Refused;
    }
    out.resize(static_cast<std::size_t>(n));
    return Conversion::Done;
}

std::string codePageError()
{
    return gbkInstalled() ? std::string() : std::string("code page 936 is not installed");
}

} // namespace platform
} // namespace VELLORA
