// Not part of the public interface.
//
// The HTTP transport and its contract with the request that owns a transfer.
// The owner (net/VLHttp) hands a plan to start(); the transport moves the
// bytes and reports through the transfer's callback context, only under its
// mutex: it fills in what arrived and posts the messages 100 to 104 to the
// owner while one is attached; detaching (owner = null) under the same mutex
// silences every later report of that transfer. Nothing here says on which
// thread the transport works, only that reports come under the context's
// mutex: the libcurl one (VLHttpTransport_curl.cpp) drives a transfer from the
// owner's own loop when the plan says that loop runs (ownerRunsLoop), else
// from a thread of the session; a WinHTTP twin may ignore the hint and keep
// its own threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/VLHttpError.h"

namespace VELLORA {

// Internal messages; param1 is the request handle.
enum {
    HTTP_MSG_ERROR = 100,      // param2: error code
    HTTP_MSG_SENT = 101,       // request line and headers are going out
    HTTP_MSG_WRITTEN = 102,    // param2: bytes of the chunk written
    HTTP_MSG_HEADERS = 103,    // response headers complete
    HTTP_MSG_READ = 104,       // "_var": bytes read; empty at the end of the body
};

// Sockets a transport keeps for the next request to the same server are
// closed once idle this long: the idle limit of a manager's pool of requests,
// so that a pooled request never holds a socket that is gone.
constexpr int kHttpIdleLimitMs = 10000;

// A request without a body has nothing to do on 101 but ask for the
// response: its 101 waits this long for the response to come along, so that
// the owner usually wakes once for both.
constexpr int kHttpSentDelayMs = 2;

// The receiver of a transfer's reports (the request's private object).
class HttpTransferOwner {
public:
    // With the context's mutex held, from the transport or the owner's thread.
    // data/size: the bytes of a message 104 that carries some, else null.
    virtual void postInternal(std::uint64_t handle, int id, std::int64_t param2, const char* data,
                              std::size_t size) = 0;

protected:
    ~HttpTransferOwner() = default;
};

// One chunk of a request body, kept alive by its owner's share while the
// transport reads it.
struct HttpBodyChunk {
    std::shared_ptr<const void> keep;
    const char* data = nullptr;
    int size = 0;

    bool isEmpty() const { return size == 0; }
    void clear()
    {
        keep.reset();
        data = nullptr;
        size = 0;
    }
};

// Where the transport's warnings and errors go (the library log).
using HttpTransportLog = void (*)(bool error, const char* text);

struct HttpCallbackContext {
    std::mutex mutex;
    std::uint64_t request = 0;
    HttpTransferOwner* owner = nullptr; // null once detached

    // Sending.
    std::int64_t totalLength = 0; // announced body length
    std::int64_t supplied = 0;    // body bytes handed in so far
    HttpBodyChunk writeBuffer; // the chunk being written; empty when none
    int writeOffset = 0;
    bool sendPaused = false; // the transport waits for body bytes
    bool sent = false;       // the request is going out
    std::int64_t sentTick = 0;
    bool sentPosted = false;
    int written = 0; // size of a chunk written and not yet reported

    // Receiving.
    bool receiveRequested = false;
    bool headersArrived = false;
    bool headersPosted = false;
    int statusCode = -1;
    std::string rawHeaders;
    std::int64_t contentLength = -1;
    std::int64_t bodyBytes = 0; // body bytes taken from the transport
    bool tooLarge = false;      // the body went beyond the plan's limit
    bool noMemory = false;      // an allocation failed in a callback
    std::string pending; // body bytes not yet read, from pendingOffset on
    std::size_t pendingOffset = 0;
    int readWanted = 0; // > 0 while a ReadData waits for bytes
    bool recvPaused = false;

    bool done = false;     // the response is complete
    bool finished = false; // the transport has let go of the transfer

    std::int64_t lastProgress = 0; // tick of the last byte moved or step taken

    std::size_t available() const { return pending.size() - pendingOffset; }
    // Hands up to readWanted pending bytes to the owner as message 104.
    void deliverLocked();
    void postLocked(int id, std::int64_t param2);
    // Posts what the transport learnt since the last time, in order: 101,
    // 102, 103, then 104 for a waiting read. True while a 101 is held back.
    bool flushLocked(std::int64_t now);
};

using HttpContextPtr = std::shared_ptr<HttpCallbackContext>;

// What the transport needs to run one request.
struct HttpTransferPlan {
    std::uint64_t id = 0;
    HttpContextPtr ctx;
    std::string url; // scheme://host:port/path?query, without credentials
    std::string verb;
    // Header lines: "Name: value" adds or replaces, "Name;" sends the header
    // with an empty value, "Name:" removes one the transport would add.
    std::vector<std::string> headers;
    std::int64_t totalLength = 0;
    bool secure = false;
    std::string userAgent;
    std::string proxy; // "http://host:port" or empty
    std::string proxyUser;
    std::string proxyPassword;
    int connectTimeoutMs = 0;
    int sendTimeoutMs = 0;
    int receiveTimeoutMs = 0;
    bool verifyPeer = true;
    std::string caFile; // trusted CAs instead of the default; empty: the default
    std::string caPath;
    std::string connectTo;        // address to connect to instead of the URL's host
    std::int64_t maxBodyBytes = 0; // a longer body fails the request; 0: no limit
    // The owner's thread runs the library's loop, which may then drive the
    // transfer itself; start, cancel and resume then come from that thread.
    bool ownerRunsLoop = false;
};

class HttpTransport {
public:
    // Null when the HTTP library or the thread could not be set up. log
    // receives the transport's warnings and errors, one line each.
    static std::shared_ptr<HttpTransport> create(HttpTransportLog log);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Any thread; each returns at once. A transfer whose plan says
    // ownerRunsLoop is cancelled and resumed from the thread that started it.
    void start(std::unique_ptr<HttpTransferPlan> plan);
    void cancel(std::uint64_t id);
    void resume(std::uint64_t id);
    // How long idle sockets stay pooled in every transport of the process:
    // kHttpIdleLimitMs unless a test shortens it.
    static void setIdleLimitMs(int ms);
    static int idleLimitMs();

    // The implementation's state, defined beside it.
    class Engine;

private:
    explicit HttpTransport(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> m_engine;
};

} // namespace VELLORA
