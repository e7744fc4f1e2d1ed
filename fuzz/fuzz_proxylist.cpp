// The system proxy parsers on arbitrary text: a chosen proxy always has a
// host and a port from 1 to 65535, and the list parser's come from one
// "host:port" entry.
#include "FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/VLNetUtils_p.h"

using namespace VELLORA;

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string host, port;
    if (netutil::parseProxyList(text, host, port)) {
        check(!host.empty() && !port.empty());
        check(host.find_first_of(" :") == std::string::npos);
        check(port.find_first_of(" :") == std::string::npos);
        check(text.find(host) != std::string::npos && text.find(port) != std::string::npos);
        check(netutil::isPortText(port));
    }
    host.clear();
    port.clear();
    if (netutil::parseEnvProxy(text, host, port)) {
        check(!host.empty() && !port.empty());
        check(host.find_first_of("@/") == std::string::npos);
        check(netutil::isPortText(port));
    }
    return 0;
}
