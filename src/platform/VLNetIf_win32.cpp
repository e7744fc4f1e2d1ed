// The machine's network description from the IP Helper API (adapter
// addresses, IPv4 routing table) and WinINet (the Internet Explorer proxy).
#include "platform/VLNetIf.h"

#include <cstdio>
#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <wininet.h>

#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {

namespace {

std::uint32_t prefixMask(unsigned bits)
{
    if (bits == 0)
        return 0;
    const std::uint32_t hostOrder = bits >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - bits)) - 1);
    return htonl(hostOrder);
}

// Calls fill(buffer, size) until the buffer is large enough: tables grow
// between the size query and the read.
template <class Fill> std::string sizedBuffer(ULONG initial, Fill fill)
{
    std::string buf(initial, '\0');
    for (int attempt = 0; attempt < 5; ++attempt) {
        ULONG size = static_cast<ULONG>(buf.size());
        const ULONG rc = fill(&buf[0], &size);
        if (rc == NO_ERROR)
            return buf;
        if (rc != ERROR_BUFFER_OVERFLOW && rc != ERROR_INSUFFICIENT_BUFFER)
            break;
        buf.assign(size > buf.size() ? size : buf.size() * 2, '\0');
    }
    return std::string();
}

} // namespace

std::vector<NetIfAddr> listInterfaceAddresses()
{
    std::vector<NetIfAddr> out;
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::string buf = sizedBuffer(16 * 1024, [&](char* data, ULONG* size) {
        return GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(data), size);
    });
    if (buf.empty())
        return out;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
        NetIfAddr base;
        base.name = a->AdapterName ? a->AdapterName : "";
        base.up = a->OperStatus == IfOperStatusUp;
        base.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        // The hardware address comes first, as the adapter list gives it.
        NetIfAddr link = base;
        link.kind = NetIfAddr::Kind::Link;
        const ULONG macLen = a->PhysicalAddressLength < 6 ? a->PhysicalAddressLength : 6;
        std::memcpy(link.mac, a->PhysicalAddress, macLen);
        out.push_back(link);
        for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
            const SOCKADDR* sa = u->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET)
                continue;
            NetIfAddr r = base;
            r.kind = NetIfAddr::Kind::IPv4;
            r.ipv4 = reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr;
            if (u->OnLinkPrefixLength <= 32) {
                r.mask = prefixMask(u->OnLinkPrefixLength);
                r.hasMask = true;
            }
            out.push_back(r);
        }
    }
    return out;
}

std::string readRouteTable()
{
    std::string buf = sizedBuffer(16 * 1024, [](char* data, ULONG* size) {
        return GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(data), size, TRUE);
    });
    if (buf.empty())
        return std::string();
    const auto* table = reinterpret_cast<const MIB_IPFORWARDTABLE*>(buf.data());
    // The columns of the Linux table, so that one chooser serves both: the
    // interface index stands for its name, addresses keep their byte order.
    std::string text = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n";
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& row = table->table[i];
        // A route on the link has no next hop (older systems name the
        // interface's own address there).
        const bool direct = row.dwForwardType == MIB_IPROUTE_TYPE_DIRECT;
        const DWORD gateway = direct ? 0 : row.dwForwardNextHop;
        const unsigned flags = (row.dwForwardType == MIB_IPROUTE_TYPE_INVALID ? 0u : 0x1u) | (gateway ? 0x2u : 0u);
        char line[160];
        std::snprintf(line, sizeof line, "%lu\t%08lX\t%08lX\t%04X\t0\t0\t%lu\t%08lX\n",
                      static_cast<unsigned long>(row.dwForwardIfIndex), static_cast<unsigned long>(row.dwForwardDest),
                      static_cast<unsigned long>(gateway), flags, static_cast<unsigned long>(row.dwForwardMetric1),
                      static_cast<unsigned long>(row.dwForwardMask));
        text += line;
    }
    return text;
}

std::string environmentHttpProxy()
{
    for (const wchar_t* name : {L"http_proxy", L"HTTP_PROXY"}) {
        wchar_t value[2048];
        const DWORD n = GetEnvironmentVariableW(name, value, sizeof value / sizeof value[0]);
        if (n > 0 && n < sizeof value / sizeof value[0])
            return win::toUtf8(value, n);
    }
    return std::string();
}

bool systemProxyList(std::string& list)
{
    list.clear();
    DWORD size = 0;
    InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY, nullptr, &size);
    if (size < sizeof(INTERNET_PROXY_INFO))
        return true;
    std::string buf(size, '\0');
    if (!InternetQueryOptionA(nullptr, INTERNET_OPTION_PROXY, &buf[0], &size))
        return true;
    const auto* info = reinterpret_cast<const INTERNET_PROXY_INFO*>(buf.data());
    if (info->dwAccessType == INTERNET_OPEN_TYPE_PROXY && info->lpszProxy)
        list = reinterpret_cast<const char*>(info->lpszProxy);
    return true;
}

} // namespace platform
} // namespace VELLORA
