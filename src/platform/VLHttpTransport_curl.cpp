// The libcurl side of the transport. A transfer whose owner thread runs the
// library's loop is driven from that loop: one multi handle per thread, its
// sockets and deadline in the loop's epoll set (platform/VLLoopReactor.h), so
// that the reports reach the owner without crossing a thread. Any other
// transfer goes to its session's transport thread, which drives a multi handle
// of its own. Either way the callbacks touch nothing but the request's
// callback context.
#include "platform/VLHttpTransport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>

#include <curl/curl.h>

#include "platform/VLClock.h"
#include "platform/VLLookAgain.h"
#include "platform/VLLoopReactor.h"

namespace VELLORA {

namespace {

// Milliseconds of the monotonic clock, the one the owner stamps the context with.
std::int64_t tickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Bytes the transport keeps for the reader before it stops taking more.
constexpr std::size_t kHttpMaxPending = 1048576;

// Up to how many running requests a transport that has just worked looks for
// more before sleeping (for how long: LookAgain).
constexpr std::size_t kHttpLookAgainMaxTransfers = 2;

// Reset libcurl handles a transport keeps for its next requests: enough for a
// full batch of a busy manager, since making one costs more than reusing it.
constexpr std::size_t kHttpIdleHandles = 64;

// The WinHTTP code for a libcurl result; requestSent tells whether the request
// had reached the server (a protocol complaint then concerns the response).
int httpErrorFromCurl(int curlCode, bool requestSent)
{
    // The one table from libcurl results to the codes WinHTTP reports.
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
        return 0;
    case CURLE_OPERATION_TIMEDOUT:
        return kHttpErrorTimeout;
    case CURLE_URL_MALFORMAT:
        return kHttpErrorInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Before sending: a scheme libcurl cannot speak. After: a reply that
        // is not HTTP at all.
        return requestSent ? kHttpErrorInvalidResponse : kHttpErrorUnrecognizedScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kHttpErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_PROXY:
        return kHttpErrorCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND:
        return kHttpErrorConnectionError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_TOO_MANY_REDIRECTS:
        return kHttpErrorInvalidResponse;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return kHttpErrorSecureFailure;
    case CURLE_OUT_OF_MEMORY:
        return kHttpErrorNoMemory;
    case CURLE_ABORTED_BY_CALLBACK:
        return kHttpErrorCancelled;
    default:
        return kHttpErrorInternal;
    }
}

// Transfers and easy handles of one libcurl multi handle, and what becomes of
// them. A driver decides on which thread and when this runs: every member is
// touched by that thread only.
class CurlDriver {
public:
    // An easy handle with what it was set up for: the next transfer with the
    // same settings only changes what differs (as a plain libcurl loop reuses
    // its handle), not every option after a reset.
    struct Settings {
        bool valid = false; // false: a reset handle
        std::string userAgent, proxy, proxyUser, proxyPassword, caFile, caPath, connectTo;
        int connectTimeoutMs = 0;
        int idleLimitMs = 0;
        bool verifyPeer = true;

        bool matches(const HttpTransferPlan& s) const
        {
            return valid && connectTimeoutMs == s.connectTimeoutMs && verifyPeer == s.verifyPeer &&
                   idleLimitMs == HttpTransport::idleLimitMs() && userAgent == s.userAgent && proxy == s.proxy &&
                   proxyUser == s.proxyUser && proxyPassword == s.proxyPassword && caFile == s.caFile &&
                   caPath == s.caPath && connectTo == s.connectTo;
        }
        void take(const HttpTransferPlan& s)
        {
            valid = true;
            userAgent = s.userAgent;
            proxy = s.proxy;
            proxyUser = s.proxyUser;
            proxyPassword = s.proxyPassword;
            caFile = s.caFile;
            caPath = s.caPath;
            connectTo = s.connectTo;
            connectTimeoutMs = s.connectTimeoutMs;
            idleLimitMs = HttpTransport::idleLimitMs();
            verifyPeer = s.verifyPeer;
        }
    };

    struct Easy {
        CURL* easy = nullptr;
        Settings settings; // what the session's options on it were set from
        std::vector<std::string> headerLines; // what headers holds
        curl_slist* headers = nullptr;
        curl_slist* connectTo = nullptr;

        void release()
        {
            curl_slist_free_all(headers);
            curl_slist_free_all(connectTo);
            headers = connectTo = nullptr;
            headerLines.clear();
            settings = Settings();
        }
    };

    struct Transfer {
        std::unique_ptr<HttpTransferPlan> plan;
        CurlDriver* driver = nullptr;
        Easy handle;
        CURL* easy = nullptr; // handle.easy
        bool dirty = false; // listed in driver->m_dirty
        char error[CURL_ERROR_SIZE] = {0};

        HttpCallbackContext& ctx() { return *plan->ctx; }
        // Something changed in the context: the driver reports it after this round.
        void touched()
        {
            if (!dirty) {
                dirty = true;
                driver->m_dirty.push_back(plan->id);
            }
        }
    };

    explicit CurlDriver(HttpTransportLog log) : m_log(log) {}
    virtual ~CurlDriver();
    CurlDriver(const CurlDriver&) = delete;
    CurlDriver& operator=(const CurlDriver&) = delete;

    // A fresh multi handle with the driver's settings; null when libcurl has
    // no memory for one.
    CURLM* newMulti();
    void addTransfer(std::unique_ptr<HttpTransferPlan> plan);
    // Removes a transfer without a report (an unfinished one loses its socket).
    void removeTransfer(std::uint64_t id);
    void resumeTransfer(std::uint64_t id);
    // Reports and removes the transfers libcurl has finished; how many.
    std::size_t takeEnded();
    // Reports the transfers touched since the last call. holdBack: a
    // bodiless request's 101 may wait for its response (kHttpSentDelayMs);
    // true when one did.
    bool flushTouched(bool holdBack);
    // Fails the transfers that made no progress within their time-outs.
    void checkStalls();
    void removeAll();

    // One warning (or error) line to the log.
    void report(bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));

    HttpTransportLog m_log = nullptr;
    CURLM* m_multi = nullptr;
    // The clock at the start of the driver's current round: one reading for
    // the callbacks of a round, taken before each call into libcurl.
    std::int64_t m_now = 0;
    std::int64_t tick() { return m_now = tickMs(); }
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> m_transfers;
    std::vector<std::uint64_t> m_dirty; // transfers touched since the last report
    std::vector<Easy> m_idleEasy;       // easy handles kept for the next transfers
    bool m_socketsPooled = false;       // a transfer ended since the pool was last emptied
    std::int64_t m_lastEnded = 0;       // tick when the last transfer ended

protected:
    // Sets the driver's own options on a new multi handle.
    virtual bool setUpMulti(CURLM*) { return true; }
    bool flushOne(Transfer& t, std::int64_t now);
};

std::once_flag g_curlInit;

// The decimal number at text (after blanks and a sign, as strtoll reads it),
// clamped to the 64-bit range; false when no digit follows.
bool readNumber(const char* text, const char* end, long long& out)
{
    while (text < end && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (text < end && (*text == '+' || *text == '-'))
        negative = *text++ == '-';
    if (text == end || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    unsigned long long v = 0;
    const unsigned long long limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
    for (; text < end && std::isdigit(static_cast<unsigned char>(*text)); ++text)
        v = v > (limit - static_cast<unsigned>(*text - '0')) / 10 ? limit : v * 10 + static_cast<unsigned>(*text - '0');
    out = negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
    return true;
}

size_t takeHeaderLocked(CurlDriver::Transfer* t, HttpCallbackContext& c, const char* buf, size_t len)
{
    c.lastProgress = t->driver->m_now;
    if (c.headersArrived)
        return len; // trailers of a chunked body
    const char* end = buf + len;
    if (len >= 5 && std::memcmp(buf, "HTTP/", 5) == 0) {
        c.rawHeaders.assign(buf, len);
        c.contentLength = -1;
        // The number after the protocol word, as sscanf's "%*s %d" reads it.
        const char* p = buf;
        while (p < end && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        long long status = 0;
        if (readNumber(p, end, status) && status >= INT_MIN && status <= INT_MAX)
            c.statusCode = static_cast<int>(status);
        return len;
    }
    if ((len == 2 && buf[0] == '\r' && buf[1] == '\n') || (len == 1 && buf[0] == '\n')) {
        c.rawHeaders += "\r\n";
        // An interim 1xx answer is followed by the real one.
        if (c.statusCode >= 100 && c.statusCode < 200)
            return len;
        c.headersArrived = true;
        t->touched();
        // A body announced beyond the limit fails before a byte of it is read
        // (answers that carry no body may announce any length).
        const std::int64_t limit = t->plan->maxBodyBytes;
        const bool bodiless = t->plan->verb == "HEAD" || c.statusCode == 204 || c.statusCode == 304;
        if (limit > 0 && c.contentLength > limit && !bodiless) {
            c.tooLarge = true;
            return 0;
        }
        return len;
    }
    std::size_t n = len;
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r'))
        --n;
    c.rawHeaders.append(buf, n);
    c.rawHeaders += "\r\n";
    if (n > 15 && strncasecmp(buf, "content-length:", 15) == 0) {
        long long v = 0; // no digits: 0, as strtoll gives
        readNumber(buf + 15, buf + n, v);
        c.contentLength = v >= 0 ? v : -1;
    }
    return len;
}

// An exception must not cross libcurl: running out of memory ends the
// transfer, and the request fails with 8.
size_t onHeader(char* buf, size_t size, size_t n, void* user)
{
    auto* t = static_cast<CurlDriver::Transfer*>(user);
    HttpCallbackContext& c = t->ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    try {
        return takeHeaderLocked(t, c, buf, size * n);
    } catch (const std::bad_alloc&) {
        c.noMemory = true;
        return 0;
    }
}

size_t onWrite(char* buf, size_t size, size_t n, void* user)
{
    auto* t = static_cast<CurlDriver::Transfer*>(user);
    const size_t len = size * n;
    HttpCallbackContext& c = t->ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Without a reader the bytes wait here, up to a limit; then the transport
    // stops reading from the socket until ReadData asks again.
    if (c.readWanted == 0 && c.available() >= kHttpMaxPending) {
        c.recvPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const std::int64_t limit = t->plan->maxBodyBytes;
    if (limit > 0 && c.bodyBytes + static_cast<std::int64_t>(len) > limit) {
        c.tooLarge = true;
        return 0; // ends the transfer
    }
    try {
        c.pending.append(buf, len);
    } catch (const std::bad_alloc&) {
        c.noMemory = true;
        return 0;
    }
    c.bodyBytes += static_cast<std::int64_t>(len);
    c.lastProgress = t->driver->m_now;
    if (c.readWanted > 0)
        t->touched();
    return len;
}

size_t onRead(char* buf, size_t size, size_t n, void* user)
{
    auto* t = static_cast<CurlDriver::Transfer*>(user);
    HttpCallbackContext& c = t->ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    const int avail = c.writeBuffer.size - c.writeOffset;
    if (avail <= 0) {
        c.sendPaused = true;
        return CURL_READFUNC_PAUSE;
    }
    const size_t take = std::min(static_cast<size_t>(avail), size * n);
    std::memcpy(buf, c.writeBuffer.data + c.writeOffset, take);
    c.writeOffset += static_cast<int>(take);
    c.lastProgress = t->driver->m_now;
    if (c.writeOffset == c.writeBuffer.size) {
        c.written = c.writeBuffer.size;
        c.writeBuffer.clear();
        c.writeOffset = 0;
        t->touched();
    }
    return take;
}

int onPrereq(void* user, char*, char*, int, int)
{
    auto* t = static_cast<CurlDriver::Transfer*>(user);
    HttpCallbackContext& c = t->ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.lastProgress = t->driver->m_now;
    // A retry on a fresh connection calls this again; the owner hears it once.
    if (!c.sent)
        c.sentTick = c.lastProgress;
    c.sent = true;
    t->touched();
    return CURL_PREREQFUNC_OK;
}


CurlDriver::~CurlDriver()
{
    for (Easy& e : m_idleEasy) {
        curl_easy_cleanup(e.easy);
        e.release();
    }
    if (m_multi)
        curl_multi_cleanup(m_multi);
}

CURLM* CurlDriver::newMulti()
{
    CURLM* multi = curl_multi_init();
    if (multi && !setUpMulti(multi)) {
        curl_multi_cleanup(multi);
        multi = nullptr;
    }
    return multi;
}

void CurlDriver::report(bool error, const char* format, ...)
{
    if (!m_log)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_log(error, text);
}

void CurlDriver::addTransfer(std::unique_ptr<HttpTransferPlan> plan)
{
    auto t = std::make_unique<Transfer>();
    t->plan = std::move(plan);
    t->driver = this;
    const HttpTransferPlan& s = *t->plan;
    // The most recently used handle of the same settings, else any.
    Easy handle;
    if (!m_idleEasy.empty()) {
        auto it = std::find_if(m_idleEasy.rbegin(), m_idleEasy.rend(),
                               [&s](const Easy& e) { return e.settings.matches(s); });
        auto pick = it != m_idleEasy.rend() ? std::prev(it.base()) : std::prev(m_idleEasy.end());
        handle = std::move(*pick);
        m_idleEasy.erase(pick);
    } else {
        handle.easy = curl_easy_init();
    }
    CURL* e = handle.easy;
    const bool configured = e && handle.settings.matches(s);
    if (e && !configured) {
        curl_easy_reset(e);
        handle.release();
    }
    CURLcode rc = e ? CURLE_OK : CURLE_OUT_OF_MEMORY;
    int failedOption = 0;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) {
            rc = curl_easy_setopt(e, opt, value);
            if (rc != CURLE_OK)
                failedOption = static_cast<int>(opt);
        }
    };
    if (e && handle.headerLines != s.headers) {
        curl_slist_free_all(handle.headers);
        handle.headers = nullptr;
        handle.headerLines.clear();
        for (const std::string& h : s.headers) {
            curl_slist* grown = curl_slist_append(handle.headers, h.c_str());
            if (!grown) {
                rc = CURLE_OUT_OF_MEMORY;
                break;
            }
            handle.headers = grown;
        }
        if (rc == CURLE_OK)
            handle.headerLines = s.headers;
    }

    // What changes with every transfer.
    set(CURLOPT_URL, s.url.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    set(CURLOPT_ERRORBUFFER, t->error);
    set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    set(CURLOPT_READDATA, static_cast<void*>(t.get()));
    set(CURLOPT_PREREQDATA, static_cast<void*>(t.get()));
    set(CURLOPT_HTTPHEADER, handle.headers);
    if (s.verb == "GET" && s.totalLength == 0) {
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    } else if (s.verb == "HEAD" && s.totalLength == 0) {
        set(CURLOPT_NOBODY, 1L);
        set(CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    } else {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.totalLength));
        set(CURLOPT_CUSTOMREQUEST, s.verb != "POST" ? s.verb.c_str() : static_cast<const char*>(nullptr));
    }

    // What comes from the session: kept by a handle set up for the same.
    if (!configured) {
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_HEADERFUNCTION, &onHeader);
        set(CURLOPT_WRITEFUNCTION, &onWrite);
        set(CURLOPT_READFUNCTION, &onRead);
        set(CURLOPT_PREREQFUNCTION, &onPrereq);
        set(CURLOPT_USERAGENT, s.userAgent.c_str());
        // An empty proxy also keeps libcurl from picking one from the environment.
        set(CURLOPT_PROXY, s.proxy.c_str());
        if (!s.proxy.empty() && !s.proxyUser.empty()) {
            set(CURLOPT_PROXYUSERNAME, s.proxyUser.c_str());
            set(CURLOPT_PROXYPASSWORD, s.proxyPassword.c_str());
        }
        if (s.connectTimeoutMs > 0)
            set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeoutMs));
        // A pooled socket idle beyond the limit is not reused but closed (whole
        // seconds for libcurl; closeIdleSockets handles an idle transport).
        set(CURLOPT_MAXAGE_CONN, static_cast<long>((HttpTransport::idleLimitMs() + 999) / 1000));
        set(CURLOPT_SSL_VERIFYPEER, s.verifyPeer ? 1L : 0L);
        set(CURLOPT_SSL_VERIFYHOST, s.verifyPeer ? 2L : 0L);
        if (!s.caFile.empty())
            set(CURLOPT_CAINFO, s.caFile.c_str());
        if (!s.caPath.empty())
            set(CURLOPT_CAPATH, s.caPath.c_str());
        if (!s.connectTo.empty() && rc == CURLE_OK) {
            // Any host and port of this request go to that address, same port;
            // TLS still names and checks the URL's host.
            const bool v6 = s.connectTo.find(':') != std::string::npos;
            handle.connectTo =
                curl_slist_append(nullptr, ("::" + (v6 ? "[" + s.connectTo + "]" : s.connectTo) + ":").c_str());
            if (!handle.connectTo)
                rc = CURLE_OUT_OF_MEMORY;
            set(CURLOPT_CONNECT_TO, handle.connectTo);
        }
        if (rc == CURLE_OK)
            handle.settings.take(s);
    }

    t->easy = e;
    t->handle = std::move(handle);
    Transfer* raw = t.get();
    if (rc == CURLE_OK && !m_multi)
        rc = CURLE_OUT_OF_MEMORY; // no multi handle could be made
    if (rc == CURLE_OK) {
        m_transfers.emplace(s.id, std::move(t));
        CURLMcode mc = curl_multi_add_handle(m_multi, e);
        if (mc == CURLM_OK)
            return;
        t = std::move(m_transfers[s.id]);
        m_transfers.erase(s.id);
        rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    }
    report(false, "http request could not be set up (curl %d, option %d)", static_cast<int>(rc), failedOption);
    {
        HttpCallbackContext& c = raw->ctx();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.finished = true;
        c.postLocked(HTTP_MSG_ERROR, httpErrorFromCurl(rc, false));
    }
    if (e) {
        curl_easy_reset(e);
        raw->handle.release();
        m_idleEasy.push_back(std::move(raw->handle));
    }
}

void CurlDriver::removeTransfer(std::uint64_t id)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end())
        return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    m_transfers.erase(it);
    // Removing an unfinished transfer closes its connection rather than
    // returning it to the pool.
    curl_multi_remove_handle(m_multi, t->easy);
    {
        HttpCallbackContext& c = t->ctx();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.finished = true;
    }
    // Kept set up for the next transfer of the same settings; its pointers to
    // this transfer are replaced before it runs again.
    if (m_idleEasy.size() < kHttpIdleHandles) {
        m_idleEasy.push_back(std::move(t->handle));
    } else {
        curl_easy_cleanup(t->easy);
        t->handle.release();
    }
}

void CurlDriver::removeAll()
{
    std::vector<std::uint64_t> ids;
    for (auto& t : m_transfers)
        ids.push_back(t.first);
    for (std::uint64_t id : ids)
        removeTransfer(id);
    m_dirty.clear();
}

void CurlDriver::resumeTransfer(std::uint64_t id)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end())
        return;
    Transfer& t = *it->second;
    HttpCallbackContext& c = t.ctx();
    int mask = 0;
    bool change = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.sendPaused && c.writeOffset < c.writeBuffer.size) {
            c.sendPaused = false;
            change = true;
        }
        if (c.recvPaused && (c.readWanted > 0 || c.available() < kHttpMaxPending)) {
            c.recvPaused = false;
            change = true;
        }
        mask = (c.sendPaused ? CURLPAUSE_SEND : 0) | (c.recvPaused ? CURLPAUSE_RECV : 0);
    }
    // The owner may be waiting for a report that is ready (a 101 held back).
    t.touched();
    // Unpausing may run the callbacks at once: no lock held here.
    if (change)
        curl_easy_pause(t.easy, mask);
}

std::size_t CurlDriver::takeEnded()
{
    // The callbacks only record what happened; the owners hear of a whole
    // round at once, so that headers, body and end arriving together are
    // reported together.
    std::vector<std::uint64_t> ended;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(m_multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
        if (!t)
            continue;
        HttpCallbackContext& c = t->ctx();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.finished = true;
        if (c.tooLarge) {
            if (c.owner)
                report(false, "http response larger than %lld bytes refused",
                       static_cast<long long>(t->plan->maxBodyBytes));
            c.postLocked(HTTP_MSG_ERROR, kHttpErrorResponseTooLarge);
        } else if (c.noMemory) {
            if (c.owner)
                report(true, "http out of memory, request failed");
            c.postLocked(HTTP_MSG_ERROR, kHttpErrorNoMemory);
        } else if (m->data.result == CURLE_OK && c.headersArrived) {
            c.done = true;
            c.flushLocked(std::numeric_limits<std::int64_t>::max() / 2); // nothing is held back at the end
        } else {
            // A transfer that libcurl calls complete without the end of the
            // headers was cut off by the server.
            const int code = m->data.result == CURLE_OK ? kHttpErrorInvalidResponse
                                                        : httpErrorFromCurl(m->data.result, c.sent);
            if (c.owner)
                report(false, "http request failed: %s (curl %d, code %d)",
                       m->data.result == CURLE_OK ? "response headers cut off"
                       : t->error[0]              ? t->error
                                                  : curl_easy_strerror(m->data.result),
                       static_cast<int>(m->data.result), code);
            c.postLocked(HTTP_MSG_ERROR, code);
        }
        ended.push_back(t->plan->id);
    }
    for (std::uint64_t id : ended)
        removeTransfer(id);
    if (!ended.empty()) {
        m_socketsPooled = true;
        m_lastEnded = tickMs();
    }
    return ended.size();
}

bool CurlDriver::flushOne(Transfer& t, std::int64_t now)
{
    HttpCallbackContext& c = t.ctx();
    bool heldBack;
    bool unpause = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        heldBack = c.flushLocked(now);
        if (c.recvPaused && c.available() < kHttpMaxPending) {
            c.recvPaused = false;
            unpause = true;
        }
    }
    // Unpausing may run the callbacks at once: no lock held here.
    if (unpause)
        curl_easy_pause(t.easy, c.sendPaused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
    return heldBack;
}

bool CurlDriver::flushTouched(bool holdBack)
{
    const std::int64_t now = holdBack ? tickMs() : std::numeric_limits<std::int64_t>::max() / 2;
    std::vector<std::uint64_t> held;
    // Unpausing may touch a transfer again: go on until nothing is left.
    while (!m_dirty.empty()) {
        std::vector<std::uint64_t> ids;
        ids.swap(m_dirty);
        for (std::uint64_t id : ids) {
            auto it = m_transfers.find(id);
            if (it == m_transfers.end())
                continue;
            it->second->dirty = false;
            if (flushOne(*it->second, now))
                held.push_back(id);
        }
    }
    // Looked at again next round.
    for (std::uint64_t id : held) {
        auto it = m_transfers.find(id);
        if (it != m_transfers.end())
            it->second->touched();
    }
    return !held.empty();
}

void CurlDriver::checkStalls()
{
    if (m_transfers.empty())
        return;
    const std::int64_t now = tickMs();
    std::vector<std::uint64_t> expired;
    for (auto& entry : m_transfers) {
        HttpCallbackContext& c = entry.second->ctx();
        const HttpTransferPlan& s = *entry.second->plan;
        std::lock_guard<std::mutex> lock(c.mutex);
        int limit = 0;
        if (c.writeOffset < c.writeBuffer.size) {
            limit = s.sendTimeoutMs; // body bytes wait to go out
        } else if (c.receiveRequested && c.supplied >= c.totalLength && !c.done &&
                   (!c.headersArrived || (c.readWanted > 0 && c.available() == 0))) {
            limit = s.receiveTimeoutMs; // the response keeps us waiting
        }
        if (limit > 0 && now - c.lastProgress > limit) {
            c.finished = true;
            c.postLocked(HTTP_MSG_ERROR, kHttpErrorTimeout);
            expired.push_back(entry.first);
        }
    }
    for (std::uint64_t id : expired)
        removeTransfer(id);
}

// ---- A session's transport thread: for owners whose thread runs no loop of
// the library (a host draining a custom main-thread queue, say).

class ThreadDriver final : public CurlDriver {
public:
    explicit ThreadDriver(HttpTransportLog log) : CurlDriver(log) {}
    ~ThreadDriver() override;
    // The multi handle and the thread; false when either cannot be had.
    bool open();

    struct Command {
        enum Kind { Start, Cancel, Resume } kind;
        std::uint64_t id;
        std::unique_ptr<HttpTransferPlan> plan;
    };
    void push(Command cmd);

private:
    void run();
    void runCommand(Command& cmd);
    bool lookAgain();
    // Closes every pooled socket once the transport has been idle for the
    // idle limit; returns how long to wait at most before looking again.
    int closeIdleSockets(int waitMs);

    std::thread m_thread;
    std::mutex m_mutex; // guards m_commands, m_stop and the replacing of m_multi
    std::vector<Command> m_commands;
    std::atomic<bool> m_commandsWaiting{false}; // m_commands is not empty, or m_stop is set
    bool m_stop = false;
    platform::LookAgain m_lookAgain;
};

bool ThreadDriver::open()
{
    m_multi = newMulti();
    if (!m_multi)
        return false;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    return true;
}

ThreadDriver::~ThreadDriver()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_commandsWaiting.store(true, std::memory_order_release);
            curl_multi_wakeup(m_multi);
        }
        m_thread.join();
    }
}

void ThreadDriver::push(Command cmd)
{
    // The wake-up stays under the lock: the transport thread may replace
    // the multi handle (closeIdleSockets).
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.push_back(std::move(cmd));
    m_commandsWaiting.store(true, std::memory_order_release);
    curl_multi_wakeup(m_multi);
}

void ThreadDriver::run()
{
    platform::setThreadName(platform::currentThreadId(), "VLHttpTransport");
    // A peer closing its socket must never raise SIGPIPE in the host. libcurl
    // sends with MSG_NOSIGNAL; blocking the signal here covers the TLS layer.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    for (;;) {
        CURLM* multi = m_multi;
        std::vector<Command> cmds;
        bool stop;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            cmds.swap(m_commands);
            m_commandsWaiting.store(false, std::memory_order_relaxed);
            stop = m_stop;
        }
        tick();
        for (Command& c : cmds)
            runCommand(c);
        if (stop)
            break;

        int running = 0;
        curl_multi_perform(multi, &running);
        const std::size_t ended = takeEnded();
        const bool heldBack = flushTouched(true);
        checkStalls();
        // Only while few requests run: with many, events come on their own,
        // and looking would take the processor from the peers that make them.
        const bool worked = !cmds.empty() || ended > 0 || !m_transfers.empty();
        if (worked && m_transfers.size() <= kHttpLookAgainMaxTransfers && lookAgain())
            continue;
        // Stalls are checked at least this often while requests run.
        int waitMs = m_transfers.empty() ? 10000 : heldBack ? kHttpSentDelayMs : 100;
        waitMs = closeIdleSockets(waitMs);
        if (waitMs < 0)
            continue; // a new multi handle: commands may have woken the old one
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    removeAll();
}

int ThreadDriver::closeIdleSockets(int waitMs)
{
    if (!m_transfers.empty() || !m_socketsPooled)
        return waitMs;
    const std::int64_t left = m_lastEnded + HttpTransport::idleLimitMs() - tickMs();
    if (left > 0)
        return static_cast<int>(std::min<std::int64_t>(waitMs, left));
    // libcurl closes pooled sockets only when a later transfer looks at
    // the pool; an idle transport would keep them open for good. Nothing is
    // attached to the multi handle now, so a fresh one drops them all.
    CURLM* fresh = newMulti();
    if (!fresh)
        return waitMs;
    CURLM* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_multi;
        m_multi = fresh;
    }
    curl_multi_cleanup(old);
    m_socketsPooled = false;
    return -1;
}

bool ThreadDriver::lookAgain()
{
    // Only a thread that runs undisturbed looks (LookAgain::lookUnlessPreempted).
    rusage usage{};
    const long preemptions = getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : -1;
    // A busy transport is usually called again within microseconds: the
    // owner starts its next request as soon as it hears of the last one, a
    // local server answers at once.
    CURLM* multi = m_multi;
    return m_lookAgain.lookUnlessPreempted(preemptions, [this, multi] {
        int ready = 0;
        if (curl_multi_poll(multi, nullptr, 0, 0, &ready) != CURLM_OK)
            return false;
        // Read after the poll, which may have swallowed the wake-up of a
        // command pushed meanwhile: the sleep that follows would miss it.
        return m_commandsWaiting.load(std::memory_order_acquire) || ready > 0;
    });
}

void ThreadDriver::runCommand(Command& cmd)
{
    switch (cmd.kind) {
    case Command::Start:
        addTransfer(std::move(cmd.plan));
        break;
    case Command::Cancel:
        removeTransfer(cmd.id);
        break;
    case Command::Resume:
        resumeTransfer(cmd.id);
        break;
    }
}

// ---- The loop of the owner's thread drives its transfers: one per thread
// that runs the library's loop, shared by the sessions used there.

class LoopDriver final : public CurlDriver, public platform::LoopReactor::Client {
public:
    // The calling thread's driver, made on first use; null when the thread
    // has no loop to host it.
    static LoopDriver* forThisThread(HttpTransportLog log);
    // The calling thread's driver if it has one.
    static LoopDriver* existing();

    LoopDriver(HttpTransportLog log, std::shared_ptr<platform::LoopReactor> reactor);
    ~LoopDriver() override;

    bool has(std::uint64_t id) const { return m_transfers.count(id) != 0; }
    void start(std::unique_ptr<HttpTransferPlan> plan);
    void cancel(std::uint64_t id);
    void resume(std::uint64_t id);

    void onReady(int fd, unsigned events) override;
    void onDue() override;

private:
    bool setUpMulti(CURLM* multi) override;
    static int onSocket(CURL*, curl_socket_t fd, int what, void* user, void*);
    static int onTimer(CURLM*, long timeoutMs, void* user);
    // What a round of libcurl left: ended transfers, reports, the next deadline.
    void afterAction();
    void schedule();
    void closeIdleSockets();

    std::shared_ptr<platform::LoopReactor> m_reactor;
    std::unordered_map<int, unsigned> m_watched; // our sockets in the reactor
    std::int64_t m_curlDue = -1;                 // libcurl's deadline
    std::int64_t m_lastStallCheck = 0;
    std::int64_t m_due = -1; // the deadline given to the reactor
    bool m_inCall = false;   // inside one of the calls above, which schedules at its end

    // Marks a call of the driver's for onTimer.
    struct InCall {
        explicit InCall(LoopDriver& d) : driver(d), was(d.m_inCall) { d.m_inCall = true; }
        ~InCall() { driver.m_inCall = was; }
        LoopDriver& driver;
        bool was;
    };
};

thread_local std::unique_ptr<LoopDriver> t_loopDriver;
thread_local bool t_loopDriverFailed = false;

// Stalls are checked this often while transfers run.
constexpr int kStallCheckMs = 100;

LoopDriver* LoopDriver::forThisThread(HttpTransportLog log)
{
    if (t_loopDriver || t_loopDriverFailed)
        return t_loopDriver.get();
    std::shared_ptr<platform::LoopReactor> reactor = platform::LoopReactor::current();
    if (reactor) {
        try {
            auto driver = std::make_unique<LoopDriver>(log, std::move(reactor));
            if (driver->m_multi)
                t_loopDriver = std::move(driver);
        } catch (const std::bad_alloc&) {
        }
    }
    t_loopDriverFailed = !t_loopDriver;
    return t_loopDriver.get();
}

LoopDriver* LoopDriver::existing()
{
    return t_loopDriver.get();
}

LoopDriver::LoopDriver(HttpTransportLog log, std::shared_ptr<platform::LoopReactor> reactor)
    : CurlDriver(log), m_reactor(std::move(reactor))
{
    m_multi = newMulti();
}

LoopDriver::~LoopDriver()
{
    // The thread ends: its owners are gone or will never hear again.
    removeAll();
    if (m_multi)
        curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    m_reactor->removeClient(this);
}

bool LoopDriver::setUpMulti(CURLM* multi)
{
    return curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &LoopDriver::onSocket) == CURLM_OK &&
           curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(this)) == CURLM_OK &&
           curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &LoopDriver::onTimer) == CURLM_OK &&
           curl_multi_setopt(multi, CURLMOPT_TIMERDATA, static_cast<void*>(this)) == CURLM_OK;
}

int LoopDriver::onSocket(CURL*, curl_socket_t fd, int what, void* user, void*)
{
    auto* self = static_cast<LoopDriver*>(user);
    if (what == CURL_POLL_REMOVE) {
        self->m_watched.erase(fd);
        self->m_reactor->unwatch(fd);
        return 0;
    }
    const unsigned events = ((what & CURL_POLL_IN) ? platform::LoopReactor::Readable : 0u) |
                            ((what & CURL_POLL_OUT) ? platform::LoopReactor::Writable : 0u);
    auto it = self->m_watched.find(fd);
    if (it != self->m_watched.end() && it->second == events)
        return 0;
    if (!self->m_reactor->watch(fd, events, self)) {
        self->m_watched.erase(fd);
        return -1; // libcurl fails the transfers of that socket
    }
    self->m_watched[fd] = events;
    return 0;
}

int LoopDriver::onTimer(CURLM*, long timeoutMs, void* user)
{
    auto* self = static_cast<LoopDriver*>(user);
    // The round that follows runs libcurl again; only its deadline is kept here.
    self->m_curlDue = timeoutMs < 0 ? -1 : self->m_now + timeoutMs;
    // Inside a call of ours the deadline is given to the reactor at its end,
    // when libcurl has said its last word for the round.
    if (!self->m_inCall)
        self->schedule();
    return 0;
}

void LoopDriver::start(std::unique_ptr<HttpTransferPlan> plan)
{
    InCall call(*this);
    if (m_transfers.empty())
        m_lastStallCheck = tick();
    else
        tick();
    const std::size_t before = m_transfers.size();
    addTransfer(std::move(plan)); // a failure is reported at once
    if (m_transfers.size() > before) {
        // The request goes out now, as a plain libcurl call would send it,
        // rather than after a turn of the loop.
        m_curlDue = -1;
        int running = 0;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    afterAction();
}

void LoopDriver::cancel(std::uint64_t id)
{
    InCall call(*this);
    tick();
    removeTransfer(id);
    schedule();
}

void LoopDriver::resume(std::uint64_t id)
{
    InCall call(*this);
    tick();
    resumeTransfer(id);
    // The reports follow at once: the owner waits for them.
    takeEnded();
    flushTouched(false);
    schedule();
}

void LoopDriver::onReady(int fd, unsigned events)
{
    InCall call(*this);
    const int mask = ((events & platform::LoopReactor::Readable) ? CURL_CSELECT_IN : 0) |
                     ((events & platform::LoopReactor::Writable) ? CURL_CSELECT_OUT : 0) |
                     ((events & platform::LoopReactor::Failed) ? CURL_CSELECT_ERR : 0);
    tick();
    int running = 0;
    curl_multi_socket_action(m_multi, fd, mask, &running);
    afterAction();
}

void LoopDriver::onDue()
{
    InCall call(*this);
    m_due = -1;
    const std::int64_t now = tick();
    if (m_curlDue >= 0 && now >= m_curlDue) {
        m_curlDue = -1;
        int running = 0;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    takeEnded();
    if (!m_transfers.empty() && now - m_lastStallCheck >= kStallCheckMs) {
        m_lastStallCheck = now;
        checkStalls();
    }
    if (m_transfers.empty())
        closeIdleSockets();
    afterAction();
}

void LoopDriver::afterAction()
{
    takeEnded();
    flushTouched(false);
    schedule();
}

void LoopDriver::schedule()
{
    std::int64_t due = m_curlDue;
    auto earlier = [&due](std::int64_t t) {
        if (t >= 0 && (due < 0 || t < due))
            due = t;
    };
    if (!m_transfers.empty())
        earlier(m_lastStallCheck + kStallCheckMs);
    else if (m_socketsPooled)
        earlier(m_lastEnded + HttpTransport::idleLimitMs());
    if (due == m_due)
        return;
    m_due = due;
    m_reactor->setDue(this, due);
}

void LoopDriver::closeIdleSockets()
{
    if (!m_socketsPooled || tickMs() < m_lastEnded + HttpTransport::idleLimitMs())
        return;
    // As on the transport thread: a fresh multi handle drops the pool.
    CURLM* fresh = newMulti();
    if (!fresh)
        return;
    CURLM* old = m_multi;
    m_multi = fresh;
    m_curlDue = -1;
    curl_multi_cleanup(old);
    // Sockets libcurl closed without a word have left the epoll set by
    // themselves; forget them.
    for (const auto& w : m_watched)
        m_reactor->unwatch(w.first);
    m_watched.clear();
    m_socketsPooled = false;
}

} // namespace

class HttpTransport::Engine {
public:
    explicit Engine(HttpTransportLog log) : m_log(log) {}
    // The session's transport thread, started on first use; null when it
    // cannot be started.
    ThreadDriver* threadDriver(bool create);

    HttpTransportLog m_log;

private:
    std::mutex m_mutex;
    std::unique_ptr<ThreadDriver> m_thread;
};

ThreadDriver* HttpTransport::Engine::threadDriver(bool create)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread && create) {
        auto driver = std::make_unique<ThreadDriver>(m_log);
        if (driver->open())
            m_thread = std::move(driver);
    }
    return m_thread.get();
}

std::shared_ptr<HttpTransport> HttpTransport::create(HttpTransportLog log)
{
    bool curlReady = true;
    std::call_once(g_curlInit, [&] { curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!curlReady)
        return nullptr;
    return std::shared_ptr<HttpTransport>(new HttpTransport(std::make_unique<Engine>(log)));
}

HttpTransport::HttpTransport(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)) {}

HttpTransport::~HttpTransport() = default;

void HttpTransport::start(std::unique_ptr<HttpTransferPlan> plan)
{
    if (plan->ownerRunsLoop) {
        if (LoopDriver* d = LoopDriver::forThisThread(m_engine->m_log)) {
            d->start(std::move(plan));
            return;
        }
    }
    ThreadDriver* t = m_engine->threadDriver(true);
    if (!t) {
        if (m_engine->m_log)
            m_engine->m_log(true, "http transport thread could not be started");
        HttpCallbackContext& c = *plan->ctx;
        std::lock_guard<std::mutex> lock(c.mutex);
        c.finished = true;
        c.postLocked(HTTP_MSG_ERROR, kHttpErrorInternal);
        return;
    }
    const std::uint64_t id = plan->id;
    t->push(ThreadDriver::Command{ThreadDriver::Command::Start, id, std::move(plan)});
}

void HttpTransport::cancel(std::uint64_t id)
{
    LoopDriver* d = LoopDriver::existing();
    if (d && d->has(id)) {
        d->cancel(id);
        return;
    }
    if (ThreadDriver* t = m_engine->threadDriver(false))
        t->push(ThreadDriver::Command{ThreadDriver::Command::Cancel, id, nullptr});
}

void HttpTransport::resume(std::uint64_t id)
{
    LoopDriver* d = LoopDriver::existing();
    if (d && d->has(id)) {
        d->resume(id);
        return;
    }
    if (ThreadDriver* t = m_engine->threadDriver(false))
        t->push(ThreadDriver::Command{ThreadDriver::Command::Resume, id, nullptr});
}

} // namespace VELLORA
