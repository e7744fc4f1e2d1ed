#include "VLTestHttpServer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vltest {

std::string TestHttpServer::pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = patternByte(i);
    return s;
}

TestHttpServer::TestHttpServer(Mode mode)
    : m_mode(mode), m_web([this](const vlweb::Request& request) { return answer(request); })
{
    m_web.setResetAtRequestLine(mode == CloseAtOnce);
    if (!m_web.start())
        throw std::runtime_error("test server: cannot listen");
    m_port = m_web.port();
}

TestHttpServer::~TestHttpServer()
{
    m_web.stop();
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
    setMode(Raw);
}

std::vector<TestHttpServer::Request> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

vlweb::Response TestHttpServer::answer(const vlweb::Request& request)
{
    Request req;
    req.method = request.method;
    req.target = request.target;
    req.headers = request.headers;
    req.body = request.body;
    req.connection = request.connection;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
    }
    vlweb::Response rsp;
    rsp.action = vlweb::Response::Custom;
    switch (m_mode.load()) {
    case NeverAnswer:
        // The descriptor stays open until the client or the server goes.
        rsp.write = [](vlweb::Channel& channel) {
            channel.waitForClose();
            channel.drainUntilClosed();
            return false;
        };
        break;
    case Garbage:
        rsp.write = [](vlweb::Channel& channel) {
            channel.send(std::string("\x01\x02 this is not a web server \xff\r\n\r\n"));
            return false;
        };
        break;
    case Raw:
        rsp.write = [this](vlweb::Channel& channel) { return writeRaw(channel); };
        break;
    case ResetMidBody:
        rsp.write = [](vlweb::Channel& channel) {
            channel.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern(1000));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            channel.resetOnClose();
            return false;
        };
        break;
    default:
        rsp.write = [this, req](vlweb::Channel& channel) { return writeNormal(channel, req); };
        break;
    }
    return rsp;
}

bool TestHttpServer::writeRaw(vlweb::Channel& channel)
{
    RawAnswer raw;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        raw = m_raw;
    }
    if (!channel.send(raw.head))
        return false;
    m_rawSent += raw.head.size();
    std::size_t sent = raw.head.size();
    while (!raw.endlessPiece.empty() && sent < raw.rawLimit && !channel.stopping()) {
        if (!channel.send(raw.endlessPiece))
            break;
        sent += raw.endlessPiece.size();
        m_rawSent += raw.endlessPiece.size();
    }
    if (raw.keepOpen)
        channel.drainUntilClosed();
    return false;
}

bool TestHttpServer::writeNormal(vlweb::Channel& channel, const Request& req)
{
    std::string body;
    if (req.target.compare(0, 6, "/size/") == 0)
        body = pattern(std::strtoul(req.target.c_str() + 6, nullptr, 10));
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
        if (!channel.send(head))
            return false;
        const std::size_t piece = body.size() / 4 + 1;
        for (std::size_t off = 0; off < body.size(); off += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_slowDelay.load()));
            if (!channel.send(body.substr(off, piece)))
                return false;
        }
        return true;
    }
    return channel.send(head + body);
}

int freeLoopbackPort()
{
    return vlweb::LocalWebService::deadPort();
}

bool waitForListener(int port, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (vlweb::LocalWebService::accepts(static_cast<unsigned short>(port)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace vltest
