// The network tests' fault modes over the loopback web service
// (tools/webservice/LocalWebService, the one server of tests, vltool and the
// examples) on 127.0.0.1. It counts the connections the service accepted and
// those still open, and records every request it read.
//
// Routes in Normal mode: "/size/N" answers N bytes of pattern(); "/echo"
// answers the request body; anything else answers "ok". A fault mode changes
// how every request is answered.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LocalWebService.h"

namespace vltest {

class TestHttpServer {
public:
    enum Mode {
        Normal,
        NeverAnswer,  // reads the request, then stays silent
        ResetMidBody, // announces 100000 bytes, sends 1000, resets the connection
        Garbage,      // answers with bytes that are not HTTP
        Slow,         // sends the answer in pieces with slowDelayMs between them
        CloseAtOnce,  // closes the connection as soon as the request line arrived
        Raw,          // sends the raw answer (setRawAnswer) as it is, then closes
    };

    // What Raw mode sends for every request: head as it is; then, when
    // endlessPiece is not empty, that piece again and again until the client
    // goes away or rawLimit bytes went out; then it closes the connection.
    struct RawAnswer {
        RawAnswer(std::string h = std::string(), std::string piece = std::string(), std::size_t limit = 64u << 20,
                  bool open = false)
            : head(std::move(h)), endlessPiece(std::move(piece)), rawLimit(limit), keepOpen(open)
        {
        }
        std::string head;
        std::string endlessPiece;
        std::size_t rawLimit;
        bool keepOpen; // stay silent instead of closing after the head
    };

    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers; // lower-case names
        std::string body;
        int connection; // 1 for the first accepted connection, and so on
    };

    explicit TestHttpServer(Mode mode = Normal);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const;
    void setMode(Mode mode)
    {
        m_mode = mode;
        m_web.setResetAtRequestLine(mode == CloseAtOnce);
    }
    void setSlowDelayMs(int ms) { m_slowDelay = ms; }
    // Switches to Raw mode with that answer.
    void setRawAnswer(const RawAnswer& answer);
    // Bytes sent by Raw mode answers so far.
    std::size_t rawBytesSent() const { return m_rawSent; }
    int acceptedConnections() const { return m_web.connections(); }
    // Accepted connections that the client has not closed yet.
    int openConnections() const { return m_web.openConnections(); }
    std::vector<Request> requests() const;

    // Byte i of the pattern bodies.
    static char patternByte(std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 251) % 26); }
    static std::string pattern(std::size_t n);

private:
    vlweb::Response answer(const vlweb::Request& request);
    bool writeRaw(vlweb::Channel& channel);
    bool writeNormal(vlweb::Channel& channel, const Request& req);

    int m_port = 0;
    std::atomic<Mode> m_mode;
    std::atomic<int> m_slowDelay{50};
    std::atomic<std::size_t> m_rawSent{0};
    mutable std::mutex m_mutex; // guards the members below
    std::vector<Request> m_requests;
    RawAnswer m_raw;
    vlweb::LocalWebService m_web; // last: stopped before the members its handler uses
};

// A free TCP port on 127.0.0.1 at the time of the call.
int freeLoopbackPort();

// True once something accepts TCP connections on 127.0.0.1:port.
bool waitForListener(int port, int timeoutMs);

} // namespace vltest
