// URL splitting and the host helpers on arbitrary text. The narrow and the
// wide form must agree, and a successful split must give a usable result.
#include <vlcommon/net/VLNetUtils.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <vlcommon/core/stdstring.h>

using namespace VELLORA;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    VLUrlInfo info;
    if (VLSplitURL(text, info)) {
        check(!info.host.empty());
        check(info.port >= 0 && info.port <= 65535);
        check(!info.path.empty() && info.path[0] == '/');
        check(info.extraInfo.empty() || info.extraInfo[0] == '?' || info.extraInfo[0] == '#');
        // The wide form of the same text gives the same parts, or fails
        // only when a part is not text.
        VLUrlInfoW wide;
        if (VLSplitURL(UTF8ToUnicode(text), wide)) {
            check(wide.host == UTF8ToUnicode(info.host) && wide.port == info.port);
            check(wide.path == UTF8ToUnicode(info.path));
        }
    }

    // The same bytes as 16-bit text.
    std::u16string w;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        w.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    VLUrlInfoW wide;
    if (VLSplitURL(w, wide))
        check(!wide.host.empty() && wide.port >= 0 && wide.port <= 65535);

    const std::string host = getHostStr(text);
    check(host.size() <= text.size());
    check(text.find(host) != std::string::npos);
    if (IsDomain(host))
        check(!host.empty());
    return 0;
}
