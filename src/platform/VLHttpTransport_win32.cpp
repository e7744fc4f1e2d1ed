// The transport over WinHTTP's asynchronous API: one session handle per
// transport, and one thread of the transport that makes every call moving a
// request on (connect, send, write, receive, read, close). WinHTTP's status
// callback runs on WinHTTP's worker threads: it records what happened in the
// request's context and posts the owner's messages from there, under the
// context's mutex, then hands the next step to the transport thread.
#include "platform/VLHttpTransport.h"

#include "platform/VLWinText.h" // windows.h

#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/VLClock.h"
#include "platform/VLUrlSplit.h"

namespace VELLORA {

namespace {

std::int64_t tickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Bytes the transport keeps for the reader before it stops taking more.
constexpr std::size_t kHttpMaxPending = 1048576;
// Bytes one WinHttpReadData asks for; it completes with what has arrived.
constexpr DWORD kReadChunk = 65536;
// Files of trusted CAs larger than this are not certificates.
constexpr LONGLONG kMaxCaFileBytes = 16 << 20;
// What WinHTTP's flags would ignore when the session accepts any certificate:
// an unknown CA, a date out of range, a name that does not match.
constexpr DWORD kIgnoreCertificateErrors =
    SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
const wchar_t kDefaultAgent[] = L"VelloraVideoSDK V4 (Windows)";

// WinHTTP reports failures with its own codes; Wine 8's WinHTTP lets some of
// Winsock's through, which become the codes Windows reports for the same.
DWORD winHttpCode(DWORD code)
{
    switch (code) {
    case WSAETIMEDOUT:
        return kHttpErrorTimeout;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
        return kHttpErrorConnectionError;
    case WSAECONNREFUSED:
        return kHttpErrorCannotConnect;
    default:
        return code;
    }
}

// The parts of a plan's URL that WinHTTP takes apart: scheme, host (an IPv6
// address without its brackets), port, and the object (path and query).
struct Target {
    std::string scheme;
    std::string host;
    INTERNET_PORT port = 0;
    std::string object;
};

// 12005 for a URL that is none, 12006 for a scheme WinHTTP cannot speak.
DWORD splitTarget(const std::string& url, Target& out)
{
    platform::UrlParts parts;
    if (!platform::splitUrl(url, parts))
        return kHttpErrorInvalidUrl;
    out.scheme = parts.scheme;
    for (char& ch : out.scheme)
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (out.scheme != "http" && out.scheme != "https")
        return kHttpErrorUnrecognizedScheme;
    out.host = parts.host;
    if (out.host.size() > 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    char* end = nullptr;
    const unsigned long port = std::strtoul(parts.port.c_str(), &end, 10);
    if (parts.port.empty() || *end != '\0' || port == 0 || port > 65535)
        return kHttpErrorInvalidUrl;
    out.port = static_cast<INTERNET_PORT>(port);
    out.object = parts.path.empty() ? "/" : parts.path;
    if (parts.hasQuery)
        out.object += "?" + parts.query;
    return 0;
}

// The whole of a small file; false when it cannot be read.
bool readFile(const std::wstring& path, std::string& out)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(f, &size) && size.QuadPart <= kMaxCaFileBytes;
    if (ok) {
        out.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        ok = out.empty() || (ReadFile(f, &out[0], static_cast<DWORD>(out.size()), &got, nullptr) && got == out.size());
    }
    CloseHandle(f);
    return ok;
}

// Adds every PEM certificate of text to store; returns how many.
int addPemCertificates(HCERTSTORE store, const std::string& text)
{
    static const char kBegin[] = "-----BEGIN CERTIFICATE-----";
    static const char kEnd[] = "-----END CERTIFICATE-----";
    int added = 0;
    std::size_t pos = 0;
    while ((pos = text.find(kBegin, pos)) != std::string::npos) {
        const std::size_t end = text.find(kEnd, pos);
        if (end == std::string::npos)
            break;
        const std::size_t stop = end + sizeof kEnd - 1;
        const DWORD length = static_cast<DWORD>(stop - pos);
        DWORD size = 0;
        if (CryptStringToBinaryA(text.data() + pos, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                 nullptr)) {
            std::string der(size, '\0');
            if (CryptStringToBinaryA(text.data() + pos, length, CRYPT_STRING_BASE64HEADER,
                                     reinterpret_cast<BYTE*>(&der[0]), &size, nullptr, nullptr) &&
                CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                 size, CERT_STORE_ADD_USE_EXISTING, nullptr))
                ++added;
        }
        pos = stop;
    }
    return added;
}

// A store of the CAs in a PEM file, or in every file of a directory (a
// hashed directory as OpenSSL's tools make it); null when none was found.
HCERTSTORE loadTrustedCAs(const std::string& file, const std::string& dir)
{
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!store)
        return nullptr;
    int added = 0;
    std::string text;
    std::wstring path;
    if (platform::win::widePath(file, path) && readFile(path, text))
        added += addPemCertificates(store, text);
    std::wstring base;
    if (platform::win::widePath(dir, base)) {
        if (base.back() != L'\\')
            base += L'\\';
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW((base + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && readFile(base + found.cFileName, text))
                    added += addPemCertificates(store, text);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    if (added == 0) {
        CertCloseStore(store, 0);
        return nullptr;
    }
    return store;
}

// A WinHTTP session with the proxy it was opened with; its requests keep it
// open until they are closed.
struct Session {
    HINTERNET handle = nullptr;
    std::string proxy; // "http://host:port" as the plans name it; empty: none
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        if (handle)
            WinHttpCloseHandle(handle);
    }
};

// Null (GetLastError set) when WinHTTP cannot open one.
std::shared_ptr<Session> openSession(const std::string& proxy)
{
    std::wstring name;
    if (!platform::win::toWide(proxy.compare(0, 7, "http://") == 0 ? proxy.substr(7) : proxy, name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<Session>();
    s->proxy = proxy;
    // A proxy serves plain HTTP only: only plain requests use a session
    // that has one, so it is named "host:port" for every scheme (Wine 8
    // takes the "http=" of a per-scheme entry for part of the host name).
    // Without one, no proxy of the system's either.
    s->handle = proxy.empty() ? WinHttpOpen(kDefaultAgent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC)
                              : WinHttpOpen(kDefaultAgent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (!s->handle)
        return nullptr;
    return s;
}

} // namespace

// ---- the transport's state

class HttpTransport::Engine {
public:
    struct Shared;
    struct Transfer;

    explicit Engine(HttpTransportLog log);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    bool open();

    struct Command {
        enum Kind { Start, Cancel, Resume } kind;
        std::uint64_t id;
        std::unique_ptr<HttpTransferPlan> plan;
    };
    void push(Command cmd);

private:
    void run();
    void addTransfer(std::unique_ptr<HttpTransferPlan> plan);
    DWORD startTransfer(const std::shared_ptr<Transfer>& t);
    void service(std::uint64_t id);
    void closeTransfer(std::shared_ptr<Transfer> t);
    void endAll();
    // Opens a fresh session once the transport has been idle for the idle
    // limit; returns how long to wait at most before looking again.
    int closeIdleSockets(int waitMs);

    std::shared_ptr<Shared> m_shared;
    // The session of direct requests whose certificates WinHTTP checks; the
    // one of secure requests that let certificate errors through WinHTTP
    // (checked here, or accepted), so that the first never reuses a
    // connection the second made; the one of plain-HTTP requests through
    // the proxy they name. Null until wanted; transport thread only.
    std::shared_ptr<Session> m_direct;
    std::shared_ptr<Session> m_lenient;
    std::shared_ptr<Session> m_proxied;
    std::thread m_thread;
    // Transport thread only.
    std::unordered_map<std::uint64_t, std::shared_ptr<Transfer>> m_transfers;
    std::unordered_set<std::uint64_t> m_heldBack; // transfers whose 101 waits
    bool m_socketsPooled = false;
    std::int64_t m_lastEnded = 0;
};

// What the status callback reaches beyond its transfer.
struct HttpTransport::Engine::Shared {
    HttpTransportLog log = nullptr;
    std::mutex mutex; // guards everything below
    std::condition_variable wake;
    std::vector<Command> commands;
    std::vector<std::uint64_t> attention; // transfers with a next step to take
    bool stop = false;
    int handles = 0; // request handles whose closing notification is still due

    void report(bool error, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void notify(std::uint64_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        attention.push_back(id);
        wake.notify_one();
    }
};

void HttpTransport::Engine::Shared::report(bool error, const char* format, ...)
{
    if (!log)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log(error, text);
}

// One request. WinHTTP holds it (through self) from the status callback's
// registration to the handle's closing notification, so that a late callback
// always finds it.
struct HttpTransport::Engine::Transfer {
    std::unique_ptr<HttpTransferPlan> plan;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Transfer> self;
    std::shared_ptr<Session> session; // transport thread only
    HINTERNET connect = nullptr;      // transport thread only
    HINTERNET request = nullptr;

    // Every call on the request handle is made under handleMutex while open
    // is set: after WinHttpCloseHandle no thread may use the handle again.
    std::recursive_mutex handleMutex;
    bool open = false;

    // Under the context's mutex.
    bool sendDone = false; // the request line and headers went out
    bool writing = false;
    std::int64_t bodyWritten = 0;
    bool receiving = false; // WinHttpReceiveResponse was called
    bool headersDone = false;
    bool reading = false;
    bool ended = false; // the end is reported (or the owner cancelled): close
    bool bodiless = false; // the answer carries no body, whatever it announces
    DWORD secureFailure = 0; // flags of WinHTTP's secure-failure notification
    std::int64_t requestSentTick = 0; // the request went out in full
    HttpBodyChunk inFlight; // keeps the chunk WinHTTP writes from alive
    std::string readBuffer;

    // Certificates checked here rather than by WinHTTP: the given CAs (null:
    // the system's) and the host name the certificate must carry.
    HCERTSTORE trusted = nullptr;
    bool ownCheck = false;
    std::wstring checkName;

    ~Transfer()
    {
        if (trusted)
            CertCloseStore(trusted, 0);
    }
    HttpCallbackContext& ctx() { return *plan->ctx; }
    std::uint64_t id() const { return plan->id; }

    // With the context's mutex held: the request fails with code, once.
    void failLocked(DWORD code, const char* what);
    void onStatus(DWORD status, void* info, DWORD infoLength);
    void onHeaders();
    void onDataAvailable(DWORD length);
    void onRead(DWORD length);
    void checkCertificate();
    // 0 or the refusal; chainStatus gets the chain's trust error bits.
    DWORD verifyCertificate(PCCERT_CONTEXT cert, DWORD& chainStatus) const;
};

void HttpTransport::Engine::Transfer::failLocked(DWORD code, const char* what)
{
    if (ended)
        return;
    code = winHttpCode(code);
    ended = true;
    HttpCallbackContext& c = ctx();
    c.finished = true;
    if (c.owner) {
        if (code == kHttpErrorSecureFailure && secureFailure)
            shared->report(false, "http request failed: %s (code %lu, certificate flags 0x%08lx)", what,
                           static_cast<unsigned long>(code), static_cast<unsigned long>(secureFailure));
        else
            shared->report(false, "http request failed: %s (code %lu)", what, static_cast<unsigned long>(code));
    }
    c.postLocked(HTTP_MSG_ERROR, static_cast<std::int64_t>(code));
}

namespace {

const char* apiName(DWORD_PTR api)
{
    switch (api) {
    case API_RECEIVE_RESPONSE:
        return "receiving the response";
    case API_QUERY_DATA_AVAILABLE:
    case API_READ_DATA:
        return "reading the body";
    case API_WRITE_DATA:
        return "writing the body";
    case API_SEND_REQUEST:
        return "sending the request";
    default:
        return "WinHTTP";
    }
}

void CALLBACK onStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLength)
{
    auto* t = reinterpret_cast<HttpTransport::Engine::Transfer*>(context);
    if (!t)
        return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        // The last callback of the handle: WinHTTP lets go of the transfer.
        std::shared_ptr<HttpTransport::Engine::Shared> shared = t->shared;
        std::shared_ptr<HttpTransport::Engine::Transfer> last = std::move(t->self);
        last.reset();
        std::lock_guard<std::mutex> lock(shared->mutex);
        --shared->handles;
        shared->wake.notify_all();
        return;
    }
    // The transfer outlives this call even when the handle closes within it.
    const std::shared_ptr<HttpTransport::Engine::Transfer> keep = t->self;
    // No exception may cross WinHTTP: running out of memory fails the request.
    try {
        t->onStatus(status, info, infoLength);
    } catch (const std::bad_alloc&) {
        {
            HttpCallbackContext& c = t->ctx();
            std::lock_guard<std::mutex> lock(c.mutex);
            c.noMemory = true;
            if (c.owner && !t->ended)
                t->shared->report(true, "http out of memory, request failed");
            t->failLocked(kHttpErrorNoMemory, "out of memory");
        }
        t->shared->notify(t->id());
    }
}

} // namespace

void HttpTransport::Engine::Transfer::onStatus(DWORD status, void* info, DWORD infoLength)
{
    HttpCallbackContext& c = ctx();
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDING_REQUEST:
        // The secure channel stands; nothing of the request went out yet.
        if (ownCheck)
            checkCertificate();
        return;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        onHeaders();
        return;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        onDataAvailable(info ? *static_cast<DWORD*>(info) : 0);
        return;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        onRead(infoLength);
        return;
    default:
        break;
    }
    const std::int64_t now = tickMs();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!c.sent)
                c.sentTick = now;
            c.sent = true;
            sendDone = true;
            break;
        case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE: {
            const DWORD n = info ? *static_cast<DWORD*>(info) : 0;
            writing = false;
            inFlight.clear();
            bodyWritten += n;
            requestSentTick = now;
            c.writeOffset += static_cast<int>(n);
            if (c.writeOffset >= c.writeBuffer.size) {
                c.written = c.writeBuffer.size;
                c.writeBuffer.clear();
                c.writeOffset = 0;
            }
            break;
        }
        case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
            secureFailure = info ? *static_cast<DWORD*>(info) : 0;
            return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
            requestSentTick = now;
            return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR: {
            const auto* result = static_cast<const WINHTTP_ASYNC_RESULT*>(info);
            if (result)
                failLocked(result->dwError, apiName(result->dwResult));
            else
                failLocked(kHttpErrorInternal, "WinHTTP");
            break;
        }
        default:
            return;
        }
        c.lastProgress = now;
        if (!ended)
            c.flushLocked(now);
    }
    shared->notify(id());
}

void HttpTransport::Engine::Transfer::onHeaders()
{
    DWORD status = 0;
    std::wstring raw;
    std::int64_t length = -1;
    {
        std::lock_guard<std::recursive_mutex> handle(handleMutex);
        if (!open)
            return;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            status = 0;
        size = 0;
        WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (size > 0) {
            raw.resize(size / sizeof(wchar_t) + 1);
            if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, &raw[0],
                                    &size, WINHTTP_NO_HEADER_INDEX))
                raw.resize(size / sizeof(wchar_t));
            else
                raw.clear();
        }
        // As text: the number form has 32 bits only.
        wchar_t text[32];
        size = sizeof text;
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* end = nullptr;
            const long long v = std::wcstoll(text, &end, 10);
            length = end != text && v >= 0 ? v : -1;
        }
    }
    HttpCallbackContext& c = ctx();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (ended)
            return;
        const std::int64_t now = tickMs();
        c.lastProgress = now;
        const std::int64_t limit = plan->maxBodyBytes;
        bodiless = plan->verb == "HEAD" || status == 204 || status == 304;
        // A header block ends with an empty line: Wine 8 hands over one that
        // the server's close or the receive time-out cut off as if complete.
        const bool cut = raw.size() < 4 || raw.compare(raw.size() - 4, 4, L"\r\n\r\n") != 0;
        const int timeout = plan->receiveTimeoutMs;
        if (cut && timeout > 0 && requestSentTick > 0 && now - requestSentTick >= timeout - 50) {
            failLocked(kHttpErrorTimeout, "response headers cut off by the time-out");
        } else if (cut) {
            failLocked(kHttpErrorInvalidResponse, "response headers cut off");
        } else if (status < 100 || status > 999) {
            failLocked(kHttpErrorInvalidResponse, "no status code"); // no HTTP answer
        } else if (limit > 0 && length > limit && !bodiless) {
            // A body announced beyond the limit fails before a byte of it is
            // read (answers that carry no body may announce any length).
            c.tooLarge = true;
            if (c.owner)
                shared->report(false, "http response larger than %lld bytes refused", static_cast<long long>(limit));
            failLocked(kHttpErrorResponseTooLarge, "response too large");
        } else {
            c.statusCode = static_cast<int>(status);
            c.rawHeaders = platform::win::toUtf8(raw);
            c.contentLength = length;
            c.headersArrived = true;
            headersDone = true;
            c.flushLocked(now);
        }
    }
    shared->notify(id());
}

void HttpTransport::Engine::Transfer::onDataAvailable(DWORD length)
{
    // Only what has arrived is asked for: WinHTTP fills a larger buffer
    // before it completes the read (Wine 8 even on the caller's thread).
    // Nothing left: the read of the end lets WinHTTP keep the connection.
    DWORD error = 0;
    {
        std::lock_guard<std::recursive_mutex> handle(handleMutex);
        if (!open)
            return;
        const DWORD n = std::min<DWORD>(std::max<DWORD>(length, 1), static_cast<DWORD>(readBuffer.size()));
        if (!WinHttpReadData(request, &readBuffer[0], n, nullptr))
            error = GetLastError();
    }
    if (error) {
        {
            HttpCallbackContext& c = ctx();
            std::lock_guard<std::mutex> lock(c.mutex);
            reading = false;
            failLocked(error, "reading the body");
        }
        shared->notify(id());
    }
}

void HttpTransport::Engine::Transfer::onRead(DWORD length)
{
    HttpCallbackContext& c = ctx();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        reading = false;
        if (ended)
            return;
        const std::int64_t now = tickMs();
        c.lastProgress = now;
        const std::int64_t limit = plan->maxBodyBytes;
        if (length == 0 && !bodiless && c.contentLength >= 0 && c.bodyBytes < c.contentLength) {
            // The connection ended before the announced body did.
            failLocked(kHttpErrorConnectionError, "response body cut off");
        } else if (length == 0) {
            // The end of the response: the transport lets go of the transfer.
            c.done = true;
            ended = true;
            c.finished = true;
            c.flushLocked(now);
        } else if (limit > 0 && c.bodyBytes + static_cast<std::int64_t>(length) > limit) {
            c.tooLarge = true;
            if (c.owner)
                shared->report(false, "http response larger than %lld bytes refused", static_cast<long long>(limit));
            failLocked(kHttpErrorResponseTooLarge, "response too large");
        } else {
            try {
                c.pending.append(readBuffer.data(), length);
            } catch (const std::bad_alloc&) {
                c.noMemory = true;
                if (c.owner)
                    shared->report(true, "http out of memory, request failed");
                failLocked(kHttpErrorNoMemory, "out of memory");
            }
            if (!ended) {
                c.bodyBytes += static_cast<std::int64_t>(length);
                c.flushLocked(now);
            }
        }
    }
    shared->notify(id());
}

void HttpTransport::Engine::Transfer::checkCertificate()
{
    HINTERNET closing = nullptr;
    DWORD verdict = 0;
    DWORD chainStatus = 0;
    {
        std::lock_guard<std::recursive_mutex> handle(handleMutex);
        if (!open)
            return;
        PCCERT_CONTEXT cert = nullptr;
        DWORD size = sizeof cert;
        if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) {
            verdict = GetLastError() ? GetLastError() : static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
        } else {
            verdict = verifyCertificate(cert, chainStatus);
            CertFreeCertificateContext(cert);
        }
        if (verdict == 0)
            return;
        // Refused before a byte of the request reaches the peer.
        open = false;
        closing = request;
    }
    {
        HttpCallbackContext& c = ctx();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.owner && !ended)
            shared->report(false, "http certificate of %s refused (0x%08lx, chain 0x%lx)",
                           platform::win::toUtf8(checkName).c_str(), static_cast<unsigned long>(verdict),
                           static_cast<unsigned long>(chainStatus));
        failLocked(kHttpErrorSecureFailure, "certificate refused");
    }
    WinHttpCloseHandle(closing);
    shared->notify(id());
}

DWORD HttpTransport::Engine::Transfer::verifyCertificate(PCCERT_CONTEXT cert, DWORD& chainStatus) const
{
    // The chain is built from the peer's certificates and the given CAs.
    HCERTSTORE extra = cert->hCertStore;
    HCERTSTORE collection = nullptr;
    if (trusted) {
        collection = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
        if (!collection)
            return GetLastError();
        CertAddStoreToCollection(collection, trusted, 0, 0);
        CertAddStoreToCollection(collection, cert->hCertStore, 0, 0);
        extra = collection;
    }
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    DWORD verdict = 0;
    if (!CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain)) {
        verdict = GetLastError() ? GetLastError() : static_cast<DWORD>(CERT_E_CHAINING);
    } else {
        chainStatus = chain->TrustStatus.dwErrorStatus;
    }
    if (verdict == 0 && trusted) {
        // With CAs of its own the request trusts those and no others: some
        // certificate of the chain must be one of them.
        bool found = false;
        if (chain->cChain > 0) {
            const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
            for (DWORD i = 0; i < simple->cElement && !found; ++i) {
                PCCERT_CONTEXT known =
                    CertFindCertificateInStore(trusted, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                               simple->rgpElement[i]->pCertContext, nullptr);
                if (known) {
                    found = true;
                    CertFreeCertificateContext(known);
                }
            }
        }
        const DWORD beyondTheCA = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                                  CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
        if (!found || (chain->TrustStatus.dwErrorStatus & ~beyondTheCA))
            verdict = static_cast<DWORD>(CERT_E_UNTRUSTEDROOT);
    }
    if (verdict == 0) {
        // Name, dates and usage by the system's SSL policy; the system's
        // roots decide trust unless the request brought its own.
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.fdwChecks = trusted ? SECURITY_FLAG_IGNORE_UNKNOWN_CA : 0;
        ssl.pwszServerName = const_cast<wchar_t*>(checkName.c_str());
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof status;
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
            verdict = GetLastError() ? GetLastError() : static_cast<DWORD>(CERT_E_CHAINING);
        else
            verdict = status.dwError;
    }
    if (chain)
        CertFreeCertificateChain(chain);
    if (collection)
        CertCloseStore(collection, 0);
    return verdict;
}

// ---- the transport thread

HttpTransport::Engine::Engine(HttpTransportLog log) : m_shared(std::make_shared<Shared>())
{
    m_shared->log = log;
}

bool HttpTransport::Engine::open()
{
    // Fails early when WinHTTP cannot be had at all.
    m_direct = openSession(std::string());
    if (!m_direct)
        return false;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    return true;
}

HttpTransport::Engine::~Engine()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->stop = true;
            m_shared->wake.notify_all();
        }
        m_thread.join();
    }
    m_direct.reset();
    m_lenient.reset();
    m_proxied.reset();
    // The closing notifications of cancelled requests come on WinHTTP's
    // threads; they keep what they use alive, but the callback's code must
    // still be there: wait for them a while.
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_shared->handles == 0; });
}

void HttpTransport::Engine::push(Command cmd)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->commands.push_back(std::move(cmd));
    m_shared->wake.notify_one();
}

void HttpTransport::Engine::run()
{
    platform::setThreadName(platform::currentThreadId(), "VLHttpTransport");
    Shared& s = *m_shared;
    int waitMs = 10000;
    for (;;) {
        std::vector<Command> cmds;
        std::vector<std::uint64_t> ids;
        bool stop;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wake.wait_for(lock, std::chrono::milliseconds(waitMs),
                            [&] { return s.stop || !s.commands.empty() || !s.attention.empty(); });
            cmds.swap(s.commands);
            ids.swap(s.attention);
            stop = s.stop;
        }
        for (Command& cmd : cmds) {
            switch (cmd.kind) {
            case Command::Start:
                addTransfer(std::move(cmd.plan));
                break;
            case Command::Cancel: {
                auto it = m_transfers.find(cmd.id);
                if (it == m_transfers.end())
                    break;
                {
                    HttpCallbackContext& c = it->second->ctx();
                    std::lock_guard<std::mutex> lock(c.mutex);
                    it->second->ended = true;
                    c.finished = true;
                }
                closeTransfer(it->second);
                break;
            }
            case Command::Resume:
                ids.push_back(cmd.id);
                break;
            }
        }
        if (stop)
            break;
        ids.insert(ids.end(), m_heldBack.begin(), m_heldBack.end());
        for (std::uint64_t id : ids)
            service(id);
        waitMs = m_heldBack.empty() ? 10000 : kHttpSentDelayMs;
        waitMs = closeIdleSockets(waitMs);
    }
    endAll();
}

void HttpTransport::Engine::endAll()
{
    std::vector<std::shared_ptr<Transfer>> all;
    for (auto& entry : m_transfers)
        all.push_back(entry.second);
    for (const auto& t : all) {
        {
            HttpCallbackContext& c = t->ctx();
            std::lock_guard<std::mutex> lock(c.mutex);
            t->ended = true;
            c.finished = true;
        }
        closeTransfer(t);
    }
}

int HttpTransport::Engine::closeIdleSockets(int waitMs)
{
    if (!m_transfers.empty() || !m_socketsPooled)
        return waitMs;
    const std::int64_t left = m_lastEnded + idleLimitMs() - tickMs();
    if (left > 0)
        return static_cast<int>(std::min<std::int64_t>(waitMs, left));
    // WinHTTP keeps the sockets of a session for its next requests; nothing
    // runs now, so closing the sessions drops them all (new ones are opened
    // for the next requests).
    m_direct.reset();
    m_lenient.reset();
    m_proxied.reset();
    m_socketsPooled = false;
    return waitMs;
}

void HttpTransport::Engine::addTransfer(std::unique_ptr<HttpTransferPlan> plan)
{
    auto t = std::make_shared<Transfer>();
    t->plan = std::move(plan);
    t->shared = m_shared;
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    try {
        error = startTransfer(t);
    } catch (const std::bad_alloc&) {
    }
    if (error == 0) {
        m_transfers.emplace(t->id(), t);
        return;
    }
    {
        HttpCallbackContext& c = t->ctx();
        std::lock_guard<std::mutex> lock(c.mutex);
        t->failLocked(error, "setting the request up");
    }
    closeTransfer(t);
}

DWORD HttpTransport::Engine::startTransfer(const std::shared_ptr<Transfer>& t)
{
    const HttpTransferPlan& s = *t->plan;
    Target url;
    if (const DWORD bad = splitTarget(s.url, url))
        return bad;
    const bool secure = url.scheme == "https";
    const bool lenient = secure && (!s.verifyPeer || !s.caFile.empty() || !s.caPath.empty() || !s.connectTo.empty());
    std::shared_ptr<Session>& session = !secure && !s.proxy.empty() ? m_proxied : lenient ? m_lenient : m_direct;
    const std::string proxy = secure ? std::string() : s.proxy;
    if (!session || session->proxy != proxy) {
        session = openSession(proxy);
        if (!session)
            return GetLastError();
    }
    t->session = session;

    // A request for one host may go to an address of the caller's choosing:
    // the connection goes there, the Host header and the certificate check
    // name the URL's host.
    const std::string& target = s.connectTo.empty() ? url.host : s.connectTo;
    // The scheme's own port is left to WinHTTP, which then names no port
    // where the request line or the Host header would show it.
    const bool defaultPort = url.port == (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    std::wstring host, verb, object;
    if (!platform::win::toWide(target, host) || !platform::win::toWide(s.verb, verb) ||
        !platform::win::toWide(url.object, object) || !platform::win::toWide(url.host, t->checkName))
        return ERROR_INVALID_PARAMETER; // text that is not UTF-8
    t->connect = WinHttpConnect(t->session->handle, host.c_str(),
                                defaultPort ? INTERNET_DEFAULT_PORT : url.port, 0);
    if (!t->connect)
        return GetLastError();
    t->request = WinHttpOpenRequest(t->connect, verb.c_str(), object.c_str(), nullptr,
                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    if (!t->request)
        return GetLastError();
    t->open = true;

    std::lock_guard<std::recursive_mutex> handle(t->handleMutex);
    HINTERNET r = t->request;
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(t.get());
    if (!WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
        return GetLastError();
    t->self = t;
    if (WinHttpSetStatusCallback(r, &onStatusCallback, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS, 0) ==
        WINHTTP_INVALID_STATUS_CALLBACK) {
        t->self.reset();
        return GetLastError();
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        ++m_shared->handles;
    }

    // The connect time-out covers the name's resolution too.
    if (!WinHttpSetTimeouts(r, s.connectTimeoutMs, s.connectTimeoutMs, s.sendTimeoutMs, s.receiveTimeoutMs))
        return GetLastError();
    // Waiting for the response headers has a time-out of its own (90 s);
    // the receive time-out covers it as it covers every other wait.
    DWORD headersTimeout = s.receiveTimeoutMs > 0 ? static_cast<DWORD>(s.receiveTimeoutMs) : INFINITE;
    if (!WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersTimeout, sizeof headersTimeout))
        return GetLastError();

    if (secure) {
        DWORD ignore = 0;
        if (!s.verifyPeer) {
            ignore = kIgnoreCertificateErrors;
        } else {
            if (!s.caFile.empty() || !s.caPath.empty()) {
                t->trusted = loadTrustedCAs(s.caFile, s.caPath);
                if (!t->trusted) {
                    m_shared->report(false, "http found no CA certificate in \"%s\" or \"%s\"", s.caFile.c_str(),
                                     s.caPath.c_str());
                    return kHttpErrorSecureFailure;
                }
                ignore |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            }
            // WinHTTP checks the name it connects to; an address given
            // instead of the host leaves the name to this transport.
            if (!s.connectTo.empty())
                ignore |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
            t->ownCheck = ignore != 0;
        }
        if (ignore) {
            DWORD flags = 0;
            DWORD size = sizeof flags;
            if (!WinHttpQueryOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &flags, &size))
                flags = 0;
            flags |= ignore;
            if (!WinHttpSetOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags))
                return GetLastError();
        }
    }

    // Header lines as the plan gives them: "Name: value" adds or replaces,
    // "Name;" sends the header with no value, "Name:" removes a header.
    auto addHeader = [r](const std::string& line, DWORD flags) -> bool {
        std::wstring w;
        if (!platform::win::toWide(line, w)) {
            SetLastError(ERROR_INVALID_PARAMETER); // not UTF-8
            return false;
        }
        return WinHttpAddRequestHeaders(r, w.c_str(), static_cast<DWORD>(w.size()), flags) != FALSE;
    };
    const DWORD replace = WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE;
    if (s.userAgent.empty())
        addHeader("User-Agent:", WINHTTP_ADDREQ_FLAG_REPLACE);
    else if (!addHeader("User-Agent: " + s.userAgent, replace))
        return GetLastError();
    if (!s.connectTo.empty()) {
        std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
        if (!defaultPort)
            host += ":" + std::to_string(url.port);
        if (!addHeader("Host: " + host, replace))
            return GetLastError();
    }
    for (const std::string& line : s.headers) {
        if (line.empty())
            continue;
        if (line.back() == ';' && line.find(':') == std::string::npos) {
            if (!addHeader(line.substr(0, line.size() - 1) + ":", WINHTTP_ADDREQ_FLAG_ADD))
                return GetLastError();
        } else if (line.back() == ':') {
            addHeader(line, WINHTTP_ADDREQ_FLAG_REPLACE); // nothing to remove is fine
        } else if (!addHeader(line, replace)) {
            return GetLastError();
        }
    }
    if (!secure && !s.proxy.empty() && !s.proxyUser.empty()) {
        // WinHTTP answers a proxy's challenge with these.
        std::wstring user, password;
        if (!platform::win::toWide(s.proxyUser, user) || !platform::win::toWide(s.proxyPassword, password))
            return ERROR_INVALID_PARAMETER;
        if (!WinHttpSetOption(r, WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(user.c_str()),
                              static_cast<DWORD>(user.size())) ||
            !WinHttpSetOption(r, WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(password.c_str()),
                              static_cast<DWORD>(password.size())))
            return GetLastError();
        // Basic credentials go with the first request, without waiting for
        // the proxy to ask.
        const std::string pair = s.proxyUser + ":" + s.proxyPassword;
        DWORD size = 0;
        const BYTE* bytes = reinterpret_cast<const BYTE*>(pair.data());
        const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
        if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(pair.size()), flags, nullptr, &size))
            return GetLastError();
        std::string encoded(size, '\0');
        if (!CryptBinaryToStringA(bytes, static_cast<DWORD>(pair.size()), flags, &encoded[0], &size))
            return GetLastError();
        encoded.resize(size);
        if (!addHeader("Proxy-Authorization: Basic " + encoded, replace))
            return GetLastError();
    }
    // WinHTTP's total length has 32 bits; a longer body announces itself.
    DWORD total = static_cast<DWORD>(s.totalLength);
    if (s.totalLength > 0xFFFFFFFFll) {
        if (!addHeader("Content-Length: " + std::to_string(s.totalLength), replace))
            return GetLastError();
        total = WINHTTP_IGNORE_REQUEST_TOTAL_LENGTH;
    }
    t->readBuffer.resize(kReadChunk);
    if (!WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, total, context))
        return GetLastError();
    return 0;
}

void HttpTransport::Engine::service(std::uint64_t id)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) {
        m_heldBack.erase(id);
        return;
    }
    std::shared_ptr<Transfer> t = it->second;
    HttpCallbackContext& c = t->ctx();
    enum { None, Write, Receive, Read, Close } action = None;
    const char* data = nullptr;
    DWORD length = 0;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (t->ended) {
            action = Close;
        } else {
            if (t->sendDone && !t->writing && !t->receiving) {
                if (c.writeOffset < c.writeBuffer.size) {
                    action = Write;
                    t->writing = true;
                    t->inFlight = c.writeBuffer;
                    data = c.writeBuffer.data + c.writeOffset;
                    length = static_cast<DWORD>(c.writeBuffer.size - c.writeOffset);
                    c.sendPaused = false;
                } else if (t->bodyWritten >= c.totalLength) {
                    // The response is received whether or not the owner has
                    // asked yet; its messages wait for it.
                    action = Receive;
                    t->receiving = true;
                } else {
                    c.sendPaused = true;
                }
            }
            if (action == None && t->headersDone && !t->reading) {
                if (c.readWanted > 0 || c.available() < kHttpMaxPending) {
                    action = Read;
                    t->reading = true;
                    c.recvPaused = false;
                } else {
                    c.recvPaused = true;
                }
            }
            if (c.flushLocked(tickMs()))
                m_heldBack.insert(id);
            else
                m_heldBack.erase(id);
        }
    }
    if (action == Close) {
        closeTransfer(t);
        return;
    }
    if (action == None)
        return;
    DWORD error = 0;
    {
        // A completion may be reported on this thread before the call returns.
        std::lock_guard<std::recursive_mutex> handle(t->handleMutex);
        if (!t->open)
            return; // refused by the certificate check meanwhile
        BOOL ok = FALSE;
        if (action == Write)
            ok = WinHttpWriteData(t->request, data, length, nullptr);
        else if (action == Receive)
            ok = WinHttpReceiveResponse(t->request, nullptr);
        else
            ok = WinHttpQueryDataAvailable(t->request, nullptr); // then ReadData what is there
        if (!ok)
            error = GetLastError();
    }
    if (error) {
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            t->failLocked(error, action == Write ? "writing the body" : action == Receive ? "receiving the response" : "reading the body");
        }
        closeTransfer(t);
    }
}

void HttpTransport::Engine::closeTransfer(std::shared_ptr<Transfer> t)
{
    bool done = false;
    {
        HttpCallbackContext& c = t->ctx();
        std::lock_guard<std::mutex> lock(c.mutex);
        done = c.done;
    }
    HINTERNET request = nullptr;
    {
        std::lock_guard<std::recursive_mutex> handle(t->handleMutex);
        if (t->open) {
            t->open = false;
            request = t->request;
            if (!done) {
                // The rest of an unfinished answer is not worth reading to
                // keep its connection: the connection goes with the request.
                DWORD keepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
                WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &keepAlive, sizeof keepAlive);
                DWORD drain = 0;
                WinHttpSetOption(request, WINHTTP_OPTION_MAX_RESPONSE_DRAIN_SIZE, &drain, sizeof drain);
            }
        }
    }
    // Closing an unfinished request drops its connection; a finished one
    // leaves it to the session's pool.
    if (request)
        WinHttpCloseHandle(request);
    if (t->connect) {
        WinHttpCloseHandle(t->connect);
        t->connect = nullptr;
    }
    t->session.reset();
    m_heldBack.erase(t->id());
    if (m_transfers.erase(t->id()) > 0) {
        m_socketsPooled = true;
        m_lastEnded = tickMs();
    }
}

// ---- the interface

std::shared_ptr<HttpTransport> HttpTransport::create(HttpTransportLog log)
{
    auto engine = std::make_unique<Engine>(log);
    if (!engine->open())
        return nullptr;
    return std::shared_ptr<HttpTransport>(new HttpTransport(std::move(engine)));
}

HttpTransport::HttpTransport(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)) {}

HttpTransport::~HttpTransport() = default;

void HttpTransport::start(std::unique_ptr<HttpTransferPlan> plan)
{
    const std::uint64_t id = plan->id;
    m_engine->push(Engine::Command{Engine::Command::Start, id, std::move(plan)});
}

void HttpTransport::cancel(std::uint64_t id)
{
    m_engine->push(Engine::Command{Engine::Command::Cancel, id, nullptr});
}

void HttpTransport::resume(std::uint64_t id)
{
    m_engine->push(Engine::Command{Engine::Command::Resume, id, nullptr});
}

} // namespace VELLORA
