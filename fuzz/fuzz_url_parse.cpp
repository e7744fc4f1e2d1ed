// The library's own URL parser (the Windows side of the URL split) against
// libcurl's on arbitrary text: both accept the same URLs and give the same
// parts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "platform/VLUrlSplit.h"

using fuzzcheck::check;
using VELLORA::platform::UrlParts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // libcurl reads a C string and stops at a zero byte, where the own parser
    // refuses the text; callers never pass one (VLSplitURL refuses it first).
    if (text.find('\0') != std::string::npos)
        return 0;
    UrlParts system;
    UrlParts own;
    const bool systemOk = VELLORA::platform::splitUrl(text, system);
    const bool ownOk = VELLORA::platform::parseUrl(text, own);
    check(systemOk == ownOk);
    if (!ownOk)
        return 0;
    check(own.scheme == system.scheme && own.host == system.host);
    check(own.hasPort == system.hasPort && own.port == system.port);
    check(own.user == system.user && own.password == system.password);
    check(own.hasPath == system.hasPath && own.path == system.path);
    check(own.hasQuery == system.hasQuery && own.query == system.query);
    check(own.hasFragment == system.hasFragment && own.fragment == system.fragment);
    return 0;
}
