#include "platform/VLResolver.h"

#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/VLWinText.h"
#include "platform/VLWinSock.h"

namespace VELLORA {
namespace platform {

bool resolveHost(const std::string& name, ResolveFamily family, std::vector<ResolvedAddr>& out)
{
    out.clear();
    std::wstring wide;
    if (!win::winsockReady() || name.empty() || name.find('\0') != std::string::npos || !win::toWide(name, wide))
        return false;
    ADDRINFOW hints{};
    hints.ai_family = family == ResolveFamily::IPv4 ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* res = nullptr;
    if (GetAddrInfoW(wide.c_str(), nullptr, &hints, &res) != 0)
        return false;
    for (ADDRINFOW* ai = res; ai; ai = ai->ai_next) {
        if (!ai->ai_addr)
            continue;
        ResolvedAddr a;
        if (ai->ai_family == AF_INET) {
            a.ipv4 = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
        } else if (ai->ai_family == AF_INET6) {
            a.v6 = true;
            std::memcpy(a.ipv6, &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
        } else {
            continue;
        }
        out.push_back(a);
    }
    FreeAddrInfoW(res);
    return true;
}

bool parseDottedIPv4(const std::string& text, std::uint32_t& addr)
{
    if (!win::winsockReady() || text.find('\0') != std::string::npos)
        return false;
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    addr = a.s_addr;
    return true;
}

std::uint32_t inetAddr(const char* text)
{
    if (!win::winsockReady())
        return INADDR_NONE;
    return inet_addr(text);
}

} // namespace platform
} // namespace VELLORA
