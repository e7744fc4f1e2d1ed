#include "platform/VLUrlSplit.h"

namespace VELLORA {
namespace platform {

bool splitUrl(const std::string& url, UrlParts& parts)
{
    // WinHttpCrackUrl knows http and https only and decodes every part; the
    // library's callers split URLs of any scheme with encoded paths.
    return parseUrl(url, parts);
}

} // namespace platform
} // namespace VELLORA
