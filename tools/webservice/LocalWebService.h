// The one small HTTP/1.1 server on the loopback interface, for vltool's
// demonstration, the examples and the tests (the tests' fault modes in
// tests/support/VLTestHttpServer are a handler over it): keep-alive
// connections, one thread per connection, answers produced by a handler that
// may also delay, reset the connection, send garbage, never answer, or write
// the bytes itself. Not part of the library.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlweb {

// A socket: a descriptor on POSIX, a Winsock SOCKET on Windows.
using SocketHandle = std::uintptr_t;
constexpr SocketHandle kNoSocket = ~SocketHandle(0);

struct Request {
    std::string method;
    std::string target; // path and query
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
    int connection = 0; // 1 for the first accepted connection, and so on
};

// The connection a Custom answer writes on.
class Channel {
public:
    Channel(SocketHandle socket, const std::atomic<bool>& stopping) : m_socket(socket), m_stopping(stopping) {}
    // False when the peer is gone.
    bool send(const std::string& bytes);
    // The connection ends with a reset instead of a close.
    void resetOnClose();
    bool stopping() const { return m_stopping.load(); }
    // Returns once the client has closed the connection or the server stops;
    // bytes the client sends meanwhile stay unread.
    void waitForClose();
    // Reads and drops what the client sends until it closes or the server stops.
    void drainUntilClosed();

private:
    SocketHandle m_socket;
    const std::atomic<bool>& m_stopping;
};

struct Response {
    enum Action { Answer, Reset, ResetMidBody, Garbage, Silent, Custom };
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    int delayMs = 0; // before anything is sent
    Action action = Answer;
    // Custom: writes the whole answer; true keeps the connection for the next
    // request (whatever the request's Connection header said).
    std::function<bool(Channel&)> write;
};

using Handler = std::function<Response(const Request&)>;

class LocalWebService {
public:
    explicit LocalWebService(Handler handler);
    ~LocalWebService(); // stop()

    // Listens on 127.0.0.1, or on ::1 when ipv6 is set (port 0: any free
    // port). False when it cannot.
    bool start(unsigned short port = 0, bool ipv6 = false);
    void stop();
    unsigned short port() const { return m_port; }
    // "127.0.0.1:<port>" or "[::1]:<port>".
    std::string hostPort() const { return (m_ipv6 ? "[::1]:" : "127.0.0.1:") + std::to_string(m_port); }

    // Connections accepted and requests answered so far.
    int connections() const { return m_connections.load(); }
    int requests() const { return m_requests.load(); }
    // Accepted connections that are still open.
    int openConnections() const;
    // When set, a connection is reset as soon as a request line has arrived.
    void setResetAtRequestLine(bool on) { m_resetAtRequestLine = on; }

    // A loopback port on which nothing listens (connections are refused).
    static unsigned short deadPort();
    // True when something accepts TCP connections on 127.0.0.1:port.
    static bool accepts(unsigned short port);

private:
    void acceptLoop();
    void serve(SocketHandle socket, int connection);
    // Some bytes of the request into buf; false at the end of the connection
    // or when the server stops.
    bool receive(SocketHandle socket, std::string& buf);

    Handler m_handler;
    SocketHandle m_listenSocket = kNoSocket;
    unsigned short m_port = 0;
    bool m_ipv6 = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_requests{0};
    std::atomic<bool> m_resetAtRequestLine{false};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::vector<SocketHandle> m_clientSockets;
};

} // namespace vlweb
