// The system proxy parsers on arbitrary text: a chosen proxy always has a
// host and a port, and the list parser's come from one "host:port" entry.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/VLNetUtils_p.h"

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
    std::string host, port;
    if (netutil::parseProxyList(text, host, port)) {
        check(!host.empty() && !port.empty());
        check(host.find_first_of(" :") == std::string::npos);
        check(port.find_first_of(" :") == std::string::npos);
        check(text.find(host) != std::string::npos && text.find(port) != std::string::npos);
    }
    host.clear();
    port.clear();
    if (netutil::parseEnvProxy(text, host, port)) {
        check(!host.empty() && !port.empty());
        check(host.find_first_of("@/") == std::string::npos);
    }
    return 0;
}
