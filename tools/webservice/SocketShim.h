// Not part of the web service's interface: the few socket calls
// LocalWebService makes, over BSD sockets or over Winsock, so that the one
// server has one implementation. Every socket is made non-inheritable, so a
// child process started meanwhile never holds a connection open.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "LocalWebService.h"

namespace vlweb {
namespace sock {

#ifdef _WIN32

inline SOCKET native(SocketHandle s)
{
    return static_cast<SOCKET>(s);
}

// Winsock needs WSAStartup once per process before any other call; the
// reference it takes is never given back (the service lives with the process).
inline bool startup()
{
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

inline SocketHandle open(int family)
{
    if (!startup())
        return kNoSocket;
    const SOCKET s = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<SocketHandle>(s);
}

inline void close(SocketHandle s)
{
    ::closesocket(native(s));
}

inline SocketHandle accept(SocketHandle listener)
{
    const SOCKET s = ::accept(native(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return kNoSocket;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<SocketHandle>(s);
}

// True when the socket has something to read (or an end or error to report)
// within timeoutMs.
inline bool readable(SocketHandle s, int timeoutMs)
{
    WSAPOLLFD p{};
    p.fd = native(s);
    p.events = POLLRDNORM;
    return ::WSAPoll(&p, 1, timeoutMs) > 0;
}

// Bytes sent (> 0), 0 to try again, -1 when the peer is gone.
inline long send(SocketHandle s, const char* data, std::size_t len)
{
    const int chunk = len > 1u << 30 ? 1 << 30 : static_cast<int>(len);
    const int n = ::send(native(s), data, chunk, 0);
    return n > 0 ? n : -1;
}

// Bytes read (> 0), 0 at the peer's end, -1 on an error.
inline long recv(SocketHandle s, char* buf, std::size_t len, bool peek = false)
{
    const int n = ::recv(native(s), buf, static_cast<int>(len), peek ? MSG_PEEK : 0);
    return n >= 0 ? n : -1;
}

inline void shutdownBoth(SocketHandle s)
{
    ::shutdown(native(s), SD_BOTH);
}

// The next close sends a reset instead of a FIN.
inline void resetOnClose(SocketHandle s)
{
    linger lg{};
    lg.l_onoff = 1;
    lg.l_linger = 0;
    ::setsockopt(native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
}

inline void setOption(SocketHandle s, int level, int name)
{
    const int one = 1;
    ::setsockopt(native(s), level, name, reinterpret_cast<const char*>(&one), sizeof one);
}

// Windows' SO_REUSEADDR would let a second server take a port in use; its
// listeners may bind over connections in TIME_WAIT without it.
inline void allowQuickRebind(SocketHandle) {}

#else

inline int native(SocketHandle s)
{
    return static_cast<int>(s);
}

inline bool startup()
{
    return true;
}

inline SocketHandle open(int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? kNoSocket : static_cast<SocketHandle>(fd);
}

inline void close(SocketHandle s)
{
    ::close(native(s));
}

inline SocketHandle accept(SocketHandle listener)
{
    const int fd = ::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? kNoSocket : static_cast<SocketHandle>(fd);
}

inline bool readable(SocketHandle s, int timeoutMs)
{
    pollfd p{native(s), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

inline long send(SocketHandle s, const char* data, std::size_t len)
{
    const ssize_t n = ::send(native(s), data, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
        return 0;
    return n > 0 ? static_cast<long>(n) : -1;
}

inline long recv(SocketHandle s, char* buf, std::size_t len, bool peek = false)
{
    ssize_t n;
    do
        n = ::recv(native(s), buf, len, peek ? MSG_PEEK : 0);
    while (n < 0 && errno == EINTR);
    return n >= 0 ? static_cast<long>(n) : -1;
}

inline void shutdownBoth(SocketHandle s)
{
    ::shutdown(native(s), SHUT_RDWR);
}

inline void resetOnClose(SocketHandle s)
{
    linger lg{1, 0};
    ::setsockopt(native(s), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

inline void setOption(SocketHandle s, int level, int name)
{
    const int one = 1;
    ::setsockopt(native(s), level, name, &one, sizeof one);
}

inline void allowQuickRebind(SocketHandle s)
{
    setOption(s, SOL_SOCKET, SO_REUSEADDR);
}

#endif

// Binds to the loopback address of the family (port 0: any free port) and
// stores the port bound; false when that fails.
inline bool bindLoopback(SocketHandle s, bool ipv6, unsigned short& port)
{
    sockaddr_storage addr{};
    socklen_t len;
    if (ipv6) {
        setOption(s, IPPROTO_IPV6, IPV6_V6ONLY);
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_loopback;
        a6->sin6_port = htons(port);
        len = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a4->sin_port = htons(port);
        len = sizeof *a4;
    }
    if (::bind(native(s), reinterpret_cast<sockaddr*>(&addr), len) != 0
        || ::getsockname(native(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return true;
}

inline bool listen(SocketHandle s)
{
    return ::listen(native(s), 128) == 0;
}

// True when a TCP connection to 127.0.0.1:port is accepted.
inline bool connectsToLoopback(unsigned short port)
{
    const SocketHandle s = open(AF_INET);
    if (s == kNoSocket)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(native(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

} // namespace sock
} // namespace vlweb
