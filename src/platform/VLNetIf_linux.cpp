// The machine's network description from the kernel: interface list
// (getifaddrs), routing table (/proc/net/route) and the environment's proxy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include "net/VLNetUtils_p.h"
#include "vlcommon/net/VLNetUtils.h"
#include "vlcommon/net/VLNetworkProxy.h"

namespace VELLORA {

namespace {

struct IfAddrs {
    IfAddrs()
    {
        if (getifaddrs(&list) != 0)
            list = nullptr;
    }
    ~IfAddrs()
    {
        if (list)
            freeifaddrs(list);
    }
    IfAddrs(const IfAddrs&) = delete;
    IfAddrs& operator=(const IfAddrs&) = delete;
    ifaddrs* list = nullptr;
};

std::string ipv4Text(const sockaddr* sa)
{
    if (!sa || sa->sa_family != AF_INET)
        return std::string();
    return Inet_NtoA(static_cast<int>(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr));
}

// The name of the interface that holds the IPv4 address ip (exact text).
bool interfaceOf(const IfAddrs& ifs, const char* ip, std::string& name)
{
    if (!ip)
        return false;
    for (ifaddrs* a = ifs.list; a; a = a->ifa_next) {
        if (a->ifa_name && ipv4Text(a->ifa_addr) == ip) {
            name = a->ifa_name;
            return true;
        }
    }
    return false;
}

} // namespace

bool GetLocalIP(char* ip)
{
    if (!ip)
        return false;
    ip[0] = '\0';
    IfAddrs ifs;
    std::string loopback;
    for (ifaddrs* a = ifs.list; a; a = a->ifa_next) {
        if (!(a->ifa_flags & IFF_UP))
            continue;
        std::string text = ipv4Text(a->ifa_addr);
        if (text.empty())
            continue;
        if (a->ifa_flags & IFF_LOOPBACK) {
            if (loopback.empty())
                loopback = text;
            continue;
        }
        netutil::copyOut64(ip, text);
        return true;
    }
    if (loopback.empty())
        return false;
    netutil::copyOut64(ip, loopback);
    return true;
}

bool GetMacOfIP(const char* ip, char* mac)
{
    if (!mac)
        return false;
    mac[0] = '\0';
    IfAddrs ifs;
    std::string name;
    if (!interfaceOf(ifs, ip, name))
        return false;
    unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
    for (ifaddrs* a = ifs.list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET && a->ifa_name && name == a->ifa_name) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            const int n = ll->sll_halen < 6 ? ll->sll_halen : 6;
            std::memcpy(bytes, ll->sll_addr, static_cast<std::size_t>(n));
            break;
        }
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    netutil::copyOut64(mac, buf);
    return true;
}

bool GetMaskOfIP(const char* ip, char* mask)
{
    if (!mask)
        return false;
    mask[0] = '\0';
    IfAddrs ifs;
    std::string name;
    if (!interfaceOf(ifs, ip, name))
        return false;
    // The mask of the interface's first address, as the adapter list gives it.
    for (ifaddrs* a = ifs.list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && a->ifa_name && name == a->ifa_name) {
            netutil::copyOut64(mask, ipv4Text(a->ifa_netmask));
            return true;
        }
    }
    return true;
}

std::string GetDefaultGateWay(const std::string& ip)
{
    in_addr dest{};
    if (inet_pton(AF_INET, ip.c_str(), &dest) != 1)
        return std::string();
    std::ifstream f("/proc/net/route");
    if (!f)
        return std::string();
    std::stringstream text;
    text << f.rdbuf();
    return netutil::bestGatewayFromRouteTable(text.str(), dest.s_addr);
}

bool VLNetworkProxy::GetIEHttpProxy(std::string& host, std::string& port)
{
    const char* value = std::getenv("http_proxy");
    if (!value || !*value)
        value = std::getenv("HTTP_PROXY");
    if (!value || !*value)
        return false;
    return netutil::parseEnvProxy(value, host, port);
}

} // namespace VELLORA
