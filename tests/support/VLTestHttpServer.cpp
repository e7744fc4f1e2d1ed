#include "VLTestHttpServer.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vltest {

namespace {

bool sendAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool sendAll(int fd, const std::string& s)
{
    return sendAll(fd, s.data(), s.size());
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

std::string TestHttpServer::pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = patternByte(i);
    return s;
}

TestHttpServer::TestHttpServer(Mode mode) : m_mode(mode)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 64) != 0)
        throw std::runtime_error("test server: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    m_acceptThread.join();
    ::close(m_listen);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int fd : m_clients)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(m_workers);
    }
    for (auto& t : workers)
        t.join();
}

std::string TestHttpServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void TestHttpServer::setRawAnswer(const RawAnswer& answer)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_raw = answer;
    }
    m_mode = Raw;
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int TestHttpServer::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_clients.size());
}

void TestHttpServer::acceptLoop()
{
    while (!m_stop) {
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stop)
                return;
            continue;
        }
        const int connection = ++m_accepted;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clients.push_back(fd);
        m_workers.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

void TestHttpServer::serve(int fd, int connection)
{
    std::string buf;
    char chunk[65536];
    bool open = true;
    while (open && !m_stop) {
        // Request line and headers.
        std::size_t end;
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            if (m_mode == CloseAtOnce && buf.find("\r\n") != std::string::npos)
                break;
            ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
            if (r <= 0) {
                open = false;
                break;
            }
            buf.append(chunk, static_cast<std::size_t>(r));
        }
        if (!open)
            break;
        if (m_mode == CloseAtOnce) {
            struct linger l = {1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            break;
        }
        Request req;
        req.connection = connection;
        const std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        req.method = first.substr(0, sp1);
        req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            std::size_t e = head.find("\r\n", pos);
            if (e == std::string::npos)
                e = head.size();
            const std::string line = head.substr(pos, e - pos);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ')
                    ++v;
                req.headers[lower(line.substr(0, colon))] = line.substr(v);
            }
            pos = e + 2;
        }
        const std::size_t length =
            req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
        while (buf.size() < length) {
            ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
            if (r <= 0) {
                open = false;
                break;
            }
            buf.append(chunk, static_cast<std::size_t>(r));
        }
        if (!open)
            break;
        req.body = buf.substr(0, length);
        buf.erase(0, length);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(req);
        }
        open = answer(fd, req);
    }
    // Leave the descriptor open until the destructor when it must stay silent.
    if (m_mode == NeverAnswer) {
        while (!m_stop && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (*it == fd) {
            m_clients.erase(it);
            break;
        }
    }
    ::close(fd);
}

bool TestHttpServer::answer(int fd, const Request& req)
{
    switch (m_mode.load()) {
    case NeverAnswer:
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char c;
                if (::recv(fd, &c, 1, MSG_PEEK) <= 0)
                    return false;
            }
        }
        return false;
    case Garbage:
        sendAll(fd, std::string("\x01\x02 this is not a web server \xff\r\n\r\n"));
        return false;
    case Raw: {
        RawAnswer raw;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            raw = m_raw;
        }
        if (!sendAll(fd, raw.head))
            return false;
        m_rawSent += raw.head.size();
        std::size_t sent = raw.head.size();
        while (!raw.endlessPiece.empty() && sent < raw.rawLimit && !m_stop) {
            if (!sendAll(fd, raw.endlessPiece))
                break;
            sent += raw.endlessPiece.size();
            m_rawSent += raw.endlessPiece.size();
        }
        while (raw.keepOpen && !m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char drop[4096];
                if (::recv(fd, drop, sizeof drop, 0) <= 0)
                    break;
            }
        }
        return false;
    }
    case ResetMidBody: {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern(1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        struct linger l = {1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        return false;
    }
    default:
        break;
    }

    std::string body;
    if (req.target.compare(0, 6, "/size/") == 0)
        body = pattern(std::stoul(req.target.substr(6)));
    else if (req.target == "/echo")
        body = req.body;
    else
        body = "ok";
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nX-Test: yes\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    if (req.method == "HEAD")
        body.clear();
    if (m_mode == Slow) {
        if (!sendAll(fd, head))
            return false;
        const std::size_t piece = body.size() / 4 + 1;
        for (std::size_t off = 0; off < body.size(); off += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_slowDelay.load()));
            if (!sendAll(fd, body.substr(off, piece)))
                return false;
        }
        return true;
    }
    return sendAll(fd, head + body);
}

int freeLoopbackPort()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool waitForListener(int port, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(port);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace vltest
