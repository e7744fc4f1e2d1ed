// Not part of the public interface.
//
// The request's private object lives on the owner thread; the transport
// thread drives libcurl. They share one callback context per request, and
// only under its mutex: the transport fills in what arrived and posts the
// internal messages 100 to 104 to the private object while it is still
// attached; detaching (owner = null) under the same mutex silences every
// later callback of that request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/VLLookAgain.h"
#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/msg/VLMsgObj.h"
#include "vlcommon/net/VLHttp.h"
#include "vlcommon/net/VLHttpSession.h"

namespace VELLORA {

class VLHttpPrivate;
class HttpTransport;

// Internal messages; param1 is the request handle.
enum {
    HTTP_MSG_ERROR = 100,      // param2: error code
    HTTP_MSG_SENT = 101,       // request line and headers are going out
    HTTP_MSG_WRITTEN = 102,    // param2: bytes of the chunk written
    HTTP_MSG_HEADERS = 103,    // response headers complete
    HTTP_MSG_READ = 104,       // "_var": bytes read; empty at the end of the body
};

constexpr int kHttpAutoReadSize = 102400;
constexpr int kHttpMaxReadSize = 1048576;
// Bytes the transport keeps for the reader before it stops taking more.
constexpr std::size_t kHttpMaxPending = 1048576;
// A request without a body has nothing to do on 101 but ask for the
// response: its 101 waits this long for the response to come along, so that
// the owner usually wakes once for both.
constexpr int kHttpSentDelayMs = 2;

// Up to how many running requests a transport that has just worked looks for
// more before sleeping (for how long: LookAgain).
constexpr std::size_t kHttpLookAgainMaxTransfers = 2;

// Sockets a transport keeps for the next request to the same server are
// closed once idle this long: the idle limit of a manager's pool of requests,
// so that a pooled request never holds a socket that is gone.
constexpr int kHttpIdleLimitMs = 10000;

// Response bodies that automatic mode collects in memory: at most this much
// by default, and never more than a byte array holds.
constexpr std::int64_t kHttpDefaultMaxResponse = 64ll << 20;
constexpr std::int64_t kHttpLargestResponse = 0x7FFFFFFFll - 64;

// Reset libcurl handles a transport keeps for its next requests: enough for a
// full batch of a busy manager, since making one costs more than reusing it.
constexpr std::size_t kHttpIdleHandles = 64;

struct HttpCallbackContext {
    std::mutex mutex;
    std::uint64_t request = 0;
    VLHttpPrivate* owner = nullptr; // null once detached

    // Sending.
    std::int64_t totalLength = 0; // announced body length
    std::int64_t supplied = 0;    // body bytes handed in so far
    VLByteArray writeBuffer;      // the chunk being written; empty when none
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
};

class HttpTransport {
public:
    // Null when libcurl or the thread could not be set up.
    static std::shared_ptr<HttpTransport> create();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Any thread; each returns at once.
    void start(std::unique_ptr<HttpTransferPlan> plan);
    void cancel(std::uint64_t id);
    void resume(std::uint64_t id);
    // How long idle sockets stay pooled in every transport of the process:
    // kHttpIdleLimitMs unless a test shortens it.
    static void setIdleLimitMs(int ms);
    static int idleLimitMs();

    struct Transfer;

private:
    HttpTransport();
    struct Command {
        enum Kind { Start, Cancel, Resume } kind;
        std::uint64_t id;
        std::unique_ptr<HttpTransferPlan> plan;
    };
    void push(Command cmd);
    void run();
    void runCommand(Command& cmd);
    void addTransfer(std::unique_ptr<HttpTransferPlan> plan);
    void removeTransfer(std::uint64_t id);
    bool flushAll();
    void checkStalls();
    bool lookAgain();
    // Closes every pooled socket once the transport has been idle for the
    // idle limit; returns how long to wait at most before looking again.
    int closeIdleSockets(int waitMs);

    void* m_multi = nullptr; // CURLM*; replaced by the transport thread under m_mutex
    std::thread m_thread;
    std::mutex m_mutex; // guards m_commands and m_stop
    std::vector<Command> m_commands;
    std::atomic<bool> m_commandsWaiting{false}; // m_commands is not empty, or m_stop is set
    bool m_stop = false;
    // Transport thread only.
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> m_transfers;
    std::vector<void*> m_idleEasy; // reset easy handles kept for the next transfers
    platform::LookAgain m_lookAgain;
    bool m_socketsPooled = false; // a transfer ended since the pool was last emptied
    std::int64_t m_lastEnded = 0; // tick when the last transfer ended
};

class VLHttpSessionPrivate {
public:
    std::shared_ptr<HttpTransport> transport; // null: invalid session
    mutable std::mutex mutex;                 // guards the settings below
    std::string userAgent = "VelloraVideoSDK V4 (Windows)";
    VLNetworkProxy proxy;
    int connectTimeoutMs = 60000;
    int sendTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;
    bool acceptUnverified = false;
    std::int64_t maxResponseSize = kHttpDefaultMaxResponse;
    std::string caCertificates; // a file or a directory; empty: the environment's or the system's
};

class VLHttpPrivate : public VLMsgObj {
public:
    VLHttpPrivate(VLHttp* owner, std::shared_ptr<VLHttpSessionPrivate> session, const char* name);
    ~VLHttpPrivate() override;

    struct Connection {
        bool open = false;
        std::u16string host;
        std::uint16_t port = 0;
        std::string address; // the address connected to instead of the host's; empty: the host's
    };

    VLHttp* owner;
    std::shared_ptr<VLHttpSessionPrivate> session;
    Connection connection;
    std::u16string verb;
    std::u16string url;
    std::list<std::string> headers;
    bool stepwise = false;
    VLByteArray content;
    VLByteArrayList received;
    HttpContextPtr m_callbkContex;
    std::uint64_t request = 0; // the current request handle; 0 when none
    // Set by the manager before a start: the address to connect to while TLS
    // checks the URL's host name, and a limit of its own for the response.
    std::string connectAddress;
    std::int64_t maxResponseSize = 0; // 0: the session's

    void startRequest(const std::string& verbText, const std::string& urlText, std::int64_t totalLength,
                      const std::list<std::string>& extraHeaders);
    void sendContent(const VLByteArray& data);
    void sendContentFinished();
    void readData(int size);
    void resetRequest();
    void closeConnection();
    void fail(int code);
    void emitPublic(int id, std::int64_t param1, const VLByteArray* data);

    // From the transport or the owner thread, with the context's mutex held.
    void postInternal(std::uint64_t handle, int id, std::int64_t param2, const VLByteArray* data);

private:
    bool current(const VLMsgPtr& msg) const;
    // Runs a handler so that an allocation failure fails the request (8)
    // instead of leaving the message loop.
    template <typename F>
    void guarded(F&& handler);
    void onError(const VLMsgPtr& msg, const VLMsgObj*);
    void onSent(const VLMsgPtr& msg, const VLMsgObj*);
    void onWritten(const VLMsgPtr& msg, const VLMsgObj*);
    void onHeaders(const VLMsgPtr& msg, const VLMsgObj*);
    void onRead(const VLMsgPtr& msg, const VLMsgObj*);
};

// The WinHTTP code for a libcurl result; requestSent tells whether the request
// had reached the server (a protocol complaint then concerns the response).
int httpErrorFromCurl(int curlCode, bool requestSent);

// Codes of ours besides libcurl's results.
constexpr int kHttpErrorNoMemory = 8;                // ERROR_NOT_ENOUGH_MEMORY
constexpr int kHttpErrorInvalidResponse = 12152;     // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
constexpr int kHttpErrorResponseTooLarge = 12184;    // ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW

} // namespace VELLORA
