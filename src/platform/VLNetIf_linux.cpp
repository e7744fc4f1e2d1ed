// The machine's network description from the kernel: interface list
// (getifaddrs), routing table (/proc/net/route) and the environment's proxy.
#include "platform/VLNetIf.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

namespace VELLORA {
namespace platform {

std::vector<NetIfAddr> listInterfaceAddresses()
{
    std::vector<NetIfAddr> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        NetIfAddr r;
        if (a->ifa_name)
            r.name = a->ifa_name;
        r.up = (a->ifa_flags & IFF_UP) != 0;
        r.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            r.kind = NetIfAddr::Kind::IPv4;
            r.ipv4 = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
            if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET) {
                r.hasMask = true;
                r.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
            }
        } else if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET) {
            r.kind = NetIfAddr::Kind::Link;
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            const int n = ll->sll_halen < 6 ? ll->sll_halen : 6;
            std::memcpy(r.mac, ll->sll_addr, static_cast<std::size_t>(n));
        }
        out.push_back(std::move(r));
    }
    freeifaddrs(list);
    return out;
}

std::string readRouteTable()
{
    std::ifstream f("/proc/net/route");
    if (!f)
        return std::string();
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

std::string environmentHttpProxy()
{
    const char* value = std::getenv("http_proxy");
    if (!value || !*value)
        value = std::getenv("HTTP_PROXY");
    return value ? std::string(value) : std::string();
}

bool systemProxyList(std::string& list)
{
    list.clear();
    return false;
}

} // namespace platform
} // namespace VELLORA
