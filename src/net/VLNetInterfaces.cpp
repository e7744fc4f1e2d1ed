// The machine's network answers of the public interface, chosen from the
// platform's interface list and routing table.
#include <cstdio>
#include <string>
#include <vector>

#include "net/VLNetUtils_p.h"
#include "platform/VLNetIf.h"
#include "platform/VLResolver.h"
#include "vlcommon/net/VLNetUtils.h"

namespace VELLORA {

namespace {

using platform::NetIfAddr;

// The name of the interface that holds the IPv4 address ip (exact text).
bool interfaceOf(const std::vector<NetIfAddr>& ifs, const char* ip, std::string& name)
{
    if (!ip)
        return false;
    for (const NetIfAddr& a : ifs) {
        if (!a.name.empty() && a.kind == NetIfAddr::Kind::IPv4 && Inet_NtoA(static_cast<int>(a.ipv4)) == ip) {
            name = a.name;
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
    std::string loopback;
    for (const NetIfAddr& a : platform::listInterfaceAddresses()) {
        if (!a.up || a.kind != NetIfAddr::Kind::IPv4)
            continue;
        const std::string text = Inet_NtoA(static_cast<int>(a.ipv4));
        if (a.loopback) {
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
    const std::vector<NetIfAddr> ifs = platform::listInterfaceAddresses();
    std::string name;
    if (!interfaceOf(ifs, ip, name))
        return false;
    const unsigned char* bytes = nullptr;
    for (const NetIfAddr& a : ifs) {
        if (a.kind == NetIfAddr::Kind::Link && a.name == name) {
            bytes = a.mac;
            break;
        }
    }
    static const unsigned char none[6] = {0, 0, 0, 0, 0, 0};
    if (!bytes)
        bytes = none;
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
    const std::vector<NetIfAddr> ifs = platform::listInterfaceAddresses();
    std::string name;
    if (!interfaceOf(ifs, ip, name))
        return false;
    // The mask of the interface's first address, as the adapter list gives it.
    for (const NetIfAddr& a : ifs) {
        if (a.kind == NetIfAddr::Kind::IPv4 && a.name == name) {
            netutil::copyOut64(mask, a.hasMask ? Inet_NtoA(static_cast<int>(a.mask)) : std::string());
            return true;
        }
    }
    return true;
}

std::string GetDefaultGateWay(const std::string& ip)
{
    std::uint32_t dest = 0;
    if (!platform::parseDottedIPv4(ip, dest))
        return std::string();
    return netutil::bestGatewayFromRouteTable(platform::readRouteTable(), dest);
}

} // namespace VELLORA
