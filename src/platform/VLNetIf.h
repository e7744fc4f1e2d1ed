// Not part of the public interface.
//
// What the system knows about this machine's network, as plain records: the
// address list of the interfaces, the IPv4 routing table and the proxy the
// system's settings or the environment name. net/ builds its public answers (local address, MAC
// address, mask, gateway, proxy) from these; the choices stay there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VELLORA {
namespace platform {

// One address of one interface, in the order the system lists them.
struct NetIfAddr {
    enum class Kind { IPv4, Link, Other };
    std::string name;          // the interface's name
    Kind kind = Kind::Other;   // IPv4: ipv4/mask set; Link: mac set
    bool up = false;
    bool loopback = false;
    std::uint32_t ipv4 = 0;    // network byte order
    std::uint32_t mask = 0;    // network byte order; 0 when the system gives none
    bool hasMask = false;
    std::uint8_t mac[6] = {0, 0, 0, 0, 0, 0}; // hardware address, cut to 6 bytes
};

// Every interface address; empty when the system cannot list them.
std::vector<NetIfAddr> listInterfaceAddresses();

// The text of the kernel's IPv4 routing table (first line names the columns,
// then one route a line: iface dest gateway flags refcnt use metric mask in hex,
// as Linux writes it; Windows writes its table the same way, the interface
// index as the name); empty when there is none.
std::string readRouteTable();

// The environment's plain-HTTP proxy setting ("http_proxy", else "HTTP_PROXY");
// empty when neither is set.
std::string environmentHttpProxy();

// Where the system keeps a proxy setting of its own (Windows: the Internet
// Explorer setting, read through WinINet), true with its list of named
// proxies ("host:port" or "http=host:port ftp=host:port"; empty when no
// named proxy is set). False where it keeps none (Linux): then the
// environment's setting counts.
bool systemProxyList(std::string& list);

} // namespace platform
} // namespace VELLORA
