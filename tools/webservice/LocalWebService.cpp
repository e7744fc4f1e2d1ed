#include "LocalWebService.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlweb {

namespace {

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

bool sendAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void resetConnection(int fd)
{
    linger lg{1, 0}; // close with RST
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
}

// Sleeps in short steps so that a stopping server does not wait out a delay.
void sleepUnlessStopping(int ms, const std::atomic<bool>& stopping)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

bool Channel::send(const std::string& bytes)
{
    return sendAll(m_fd, bytes.data(), bytes.size());
}

void Channel::resetOnClose()
{
    resetConnection(m_fd);
}

void Channel::waitForClose()
{
    while (!m_stopping) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char c;
            if (::recv(m_fd, &c, 1, MSG_PEEK) <= 0)
                return;
        }
    }
}

void Channel::drainUntilClosed()
{
    while (!m_stopping) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char drop[4096];
            if (::recv(m_fd, drop, sizeof drop, 0) <= 0)
                return;
        }
    }
}

LocalWebService::LocalWebService(Handler handler) : m_handler(std::move(handler)) {}

LocalWebService::~LocalWebService()
{
    stop();
}

bool LocalWebService::start(unsigned short port, bool ipv6)
{
    m_ipv6 = ipv6;
    m_listenFd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t len;
    if (ipv6) {
        ::setsockopt(m_listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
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
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listenFd, 128) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void LocalWebService::stop()
{
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_clientFds)
            ::shutdown(fd, SHUT_RDWR); // wakes workers blocked in recv
    }
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
}

int LocalWebService::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_clientFds.size());
}

unsigned short LocalWebService::deadPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // bound once, never listened on: connections are refused
    return ntohs(addr.sin_port);
}

void LocalWebService::acceptLoop()
{
    while (!m_stopping) {
        pollfd pfd{m_listenFd, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0)
            continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int connection = ++m_connections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientFds.push_back(fd);
        m_workers.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void LocalWebService::serve(int fd, int connection)
{
    std::string buf;
    char chunk[16384];
    bool keepAlive = true;
    while (keepAlive && !m_stopping) {
        // Read the head.
        size_t headEnd;
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
            if (m_resetAtRequestLine && buf.find("\r\n") != std::string::npos) {
                resetConnection(fd);
                goto done;
            }
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                goto done;
            buf.append(chunk, static_cast<size_t>(n));
        }
        if (m_resetAtRequestLine) {
            resetConnection(fd);
            goto done;
        }
        Request req;
        req.connection = connection;
        {
            std::string head = buf.substr(0, headEnd);
            buf.erase(0, headEnd + 4);
            size_t lineEnd = head.find("\r\n");
            std::string first = head.substr(0, lineEnd);
            size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
            req.method = first.substr(0, sp1);
            req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                size_t end = head.find("\r\n", pos);
                if (end == std::string::npos)
                    end = head.size();
                std::string line = head.substr(pos, end - pos);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string name = line.substr(0, colon);
                    std::transform(name.begin(), name.end(), name.begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    size_t v = line.find_first_not_of(' ', colon + 1);
                    req.headers[name] = v == std::string::npos ? "" : line.substr(v);
                }
                pos = end + 2;
            }
        }
        size_t length = 0;
        auto cl = req.headers.find("content-length");
        if (cl != req.headers.end())
            length = static_cast<size_t>(std::strtoull(cl->second.c_str(), nullptr, 10));
        while (buf.size() < length) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                goto done;
            buf.append(chunk, static_cast<size_t>(n));
        }
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        auto conn = req.headers.find("connection");
        keepAlive = conn == req.headers.end() || strcasecmp(conn->second.c_str(), "close") != 0;

        Response rsp = m_handler(req);
        ++m_requests;
        if (rsp.delayMs > 0)
            sleepUnlessStopping(rsp.delayMs, m_stopping);
        if (m_stopping)
            break;
        switch (rsp.action) {
        case Response::Custom: {
            Channel channel(fd, m_stopping);
            if (!rsp.write || !rsp.write(channel))
                goto done;
            keepAlive = true;
            continue;
        }
        case Response::Silent:
            while (!m_stopping)
                sleepUnlessStopping(100, m_stopping);
            goto done;
        case Response::Reset:
            resetConnection(fd);
            goto done;
        case Response::Garbage: {
            static const char garbage[] = "\x01\x02 this is not HTTP \xff\xfe\r\n\r\n";
            sendAll(fd, garbage, sizeof garbage - 1);
            goto done;
        }
        default:
            break;
        }
        std::string out = "HTTP/1.1 " + std::to_string(rsp.status) + " " + reasonPhrase(rsp.status) + "\r\n";
        out += "Content-Type: " + rsp.contentType + "\r\n";
        out += "Content-Length: " + std::to_string(rsp.body.size()) + "\r\n";
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (rsp.action == Response::ResetMidBody) {
            out += rsp.body.substr(0, rsp.body.size() / 2);
            sendAll(fd, out.data(), out.size());
            resetConnection(fd);
            goto done;
        }
        out += rsp.body;
        if (!sendAll(fd, out.data(), out.size()))
            goto done;
    }
done:
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientFds.erase(std::remove(m_clientFds.begin(), m_clientFds.end(), fd), m_clientFds.end());
    }
    ::close(fd);
}

} // namespace vlweb
