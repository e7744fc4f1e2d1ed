// A proxy setting: what VLHttpSession::SetProxy applies and what the HTTP
// managers keep. A plain value type.
#pragma once

#include <cstdint>
#include <string>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// A proxy setting, as a plain value.
class VLCOMMON_EXPORT VLNetworkProxy {
public:
    VLNetworkProxy();

    // True when all five fields are equal (strings byte for byte).
    bool operator==(const VLNetworkProxy& other) const;
    // True when any of the five fields differs.
    bool operator!=(const VLNetworkProxy& other) const { return !(*this == other); }

    // The system's proxy for plain HTTP, host and port (as text) without
    // scheme and credentials. Linux: the environment convention, http_proxy,
    // else HTTP_PROXY, as "[scheme://][user:password@]host:port[/]". Windows:
    // the Internet Explorer setting (WinINet's named proxy list: the
    // "http=" entry, else the last entry without a name). False when nothing
    // is set, the setting names no host and port, or the port is not a
    // decimal number from 1 to 65535.
    static bool GetIEHttpProxy(std::string& host, std::string& port);

    std::int32_t type; // kept and compared; not used to configure the transport
    std::string host;  // empty: no proxy
    std::uint16_t port; // the proxy's TCP port; 0 by default
    std::string name; // empty: no proxy credentials
    std::string password; // goes with name; never logged
};

} // namespace VELLORA
