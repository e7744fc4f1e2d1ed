#include "vlcommon/net/VLNetworkProxy.h"

namespace VELLORA {

VLNetworkProxy::VLNetworkProxy() : type(0), port(0) {}

bool VLNetworkProxy::operator==(const VLNetworkProxy& other) const
{
    return type == other.type && host == other.host && port == other.port && name == other.name &&
           password == other.password;
}

} // namespace VELLORA
