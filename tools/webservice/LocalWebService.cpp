#include "LocalWebService.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "SocketShim.h"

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

bool sendAll(SocketHandle socket, const char* data, size_t len)
{
    while (len > 0) {
        const long n = sock::send(socket, data, len);
        if (n < 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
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
    return sendAll(m_socket, bytes.data(), bytes.size());
}

void Channel::resetOnClose()
{
    sock::resetOnClose(m_socket);
}

void Channel::waitForClose()
{
    while (!m_stopping) {
        if (sock::readable(m_socket, 50)) {
            char c;
            if (sock::recv(m_socket, &c, 1, true) <= 0)
                return;
            // Unread bytes keep the socket readable: do not spin on them.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void Channel::drainUntilClosed()
{
    while (!m_stopping) {
        if (sock::readable(m_socket, 50)) {
            char drop[4096];
            if (sock::recv(m_socket, drop, sizeof drop) <= 0)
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
    m_listenSocket = sock::open(ipv6 ? AF_INET6 : AF_INET);
    if (m_listenSocket == kNoSocket)
        return false;
    sock::allowQuickRebind(m_listenSocket);
    if (!sock::bindLoopback(m_listenSocket, ipv6, port) || !sock::listen(m_listenSocket)) {
        sock::close(m_listenSocket);
        m_listenSocket = kNoSocket;
        return false;
    }
    m_port = port;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void LocalWebService::stop()
{
    if (m_listenSocket == kNoSocket)
        return;
    m_stopping = true;
    m_acceptThread.join();
    sock::close(m_listenSocket);
    m_listenSocket = kNoSocket;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (SocketHandle s : m_clientSockets)
            sock::shutdownBoth(s); // the peers see the end at once
    }
    for (std::thread& t : m_workers)
        t.join();
    m_workers.clear();
}

int LocalWebService::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_clientSockets.size());
}

unsigned short LocalWebService::deadPort()
{
    unsigned short port = 0;
    const SocketHandle s = sock::open(AF_INET);
    if (s == kNoSocket)
        return 0;
    sock::bindLoopback(s, false, port);
    sock::close(s); // bound once, never listened on: connections are refused
    return port;
}

bool LocalWebService::accepts(unsigned short port)
{
    return sock::connectsToLoopback(port);
}

void LocalWebService::acceptLoop()
{
    while (!m_stopping) {
        if (!sock::readable(m_listenSocket, 50))
            continue;
        const SocketHandle s = sock::accept(m_listenSocket);
        if (s == kNoSocket)
            continue;
        sock::setOption(s, IPPROTO_TCP, TCP_NODELAY);
        const int connection = ++m_connections;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientSockets.push_back(s);
        m_workers.emplace_back([this, s, connection] { serve(s, connection); });
    }
}

bool LocalWebService::receive(SocketHandle socket, std::string& buf)
{
    // Waits in short steps, so that a stopping server never depends on a
    // shutdown waking a blocked recv (Winsock does not promise that).
    while (!m_stopping) {
        if (!sock::readable(socket, 50))
            continue;
        char chunk[16384];
        const long n = sock::recv(socket, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        buf.append(chunk, static_cast<size_t>(n));
        return true;
    }
    return false;
}

void LocalWebService::serve(SocketHandle socket, int connection)
{
    std::string buf;
    bool keepAlive = true;
    while (keepAlive && !m_stopping) {
        // Read the head.
        size_t headEnd;
        while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
            if (m_resetAtRequestLine && buf.find("\r\n") != std::string::npos) {
                sock::resetOnClose(socket);
                goto done;
            }
            if (!receive(socket, buf))
                goto done;
        }
        if (m_resetAtRequestLine) {
            sock::resetOnClose(socket);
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
            if (!receive(socket, buf))
                goto done;
        }
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        auto conn = req.headers.find("connection");
        keepAlive = conn == req.headers.end() || !equalsIgnoringCase(conn->second, "close");

        Response rsp = m_handler(req);
        ++m_requests;
        if (rsp.delayMs > 0)
            sleepUnlessStopping(rsp.delayMs, m_stopping);
        if (m_stopping)
            break;
        switch (rsp.action) {
        case Response::Custom: {
            Channel channel(socket, m_stopping);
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
            sock::resetOnClose(socket);
            goto done;
        case Response::Garbage: {
            static const char garbage[] = "\x01\x02 this is not HTTP \xff\xfe\r\n\r\n";
            sendAll(socket, garbage, sizeof garbage - 1);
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
            sendAll(socket, out.data(), out.size());
            sock::resetOnClose(socket);
            goto done;
        }
        out += rsp.body;
        if (!sendAll(socket, out.data(), out.size()))
            goto done;
    }
done:
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientSockets.erase(std::remove(m_clientSockets.begin(), m_clientSockets.end(), socket), m_clientSockets.end());
    }
    sock::close(socket);
}

} // namespace vlweb
