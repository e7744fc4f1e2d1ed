#include "vlcommon/net/VLNetworkProxy.h"

#include "net/VLNetUtils_p.h"
#include "platform/VLNetIf.h"

namespace VELLORA {

VLNetworkProxy::VLNetworkProxy() : type(0), port(0) {}

bool VLNetworkProxy::operator==(const VLNetworkProxy& other) const
{
    return type == other.type && host == other.host && port == other.port && name == other.name &&
           password == other.password;
}

bool VLNetworkProxy::GetIEHttpProxy(std::string& host, std::string& port)
{
    std::string list;
    if (platform::systemProxyList(list))
        return netutil::parseProxyList(list, host, port);
    const std::string value = platform::environmentHttpProxy();
    if (value.empty())
        return false;
    return netutil::parseEnvProxy(value, host, port);
}

} // namespace VELLORA
