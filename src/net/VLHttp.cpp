#include "vlcommon/net/VLHttp.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "msg/VLMsgRouting_p.h"
#include "msg/VLObj_p.h"
#include "net/VLHttp_p.h"
#include "vlcommon/core/stdstring.h"
#include "vlcommon/frame/VLlogger.h"
#include "vlcommon/net/VLNetUtils.h"
#include "vlcommon/sys/VLClock.h"

namespace VELLORA {

namespace {

std::atomic<std::uint64_t> g_nextRequest{1};

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// The request's header lines: the defaults, then the caller's, each replacing
// an earlier one of the same name. A line break inside an entry would start
// a header of its own on the wire: such an entry fails the request (false);
// line breaks at its end are dropped.
bool buildHeaders(const std::list<std::string>& extra, std::vector<std::string>& out)
{
    std::vector<std::pair<std::string, std::string>> lines; // lower-case name, line
    auto add = [&lines](std::string piece) {
        while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n'))
            piece.pop_back();
        if (piece.find_first_of("\r\n") != std::string::npos)
            return false;
        const std::size_t colon = piece.find(':');
        if (colon == std::string::npos)
            return true;
        const std::string name = trim(piece.substr(0, colon));
        if (name.empty() || name.find_first_of(" \t") != std::string::npos)
            return true;
        const std::string value = trim(piece.substr(colon + 1));
        // libcurl sends "Name;" as a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        const std::string key = lower(name);
        auto it = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == key; });
        if (it != lines.end())
            it->second = line;
        else
            lines.emplace_back(key, line);
        return true;
    };
    add("Accept: */*");
    add("Connection: Keep-Alive");
    for (const std::string& h : extra) {
        if (!add(h))
            return false;
    }

    out.clear();
    bool contentType = false, expect = false;
    for (const auto& l : lines) {
        contentType |= l.first == "content-type";
        expect |= l.first == "expect";
        out.push_back(l.second);
    }
    // No "Expect: 100-continue" round trip, and no form content type unless
    // the caller names one.
    if (!expect)
        out.push_back("Expect:");
    if (!contentType)
        out.push_back("Content-Type:");
    return true;
}

// Trusted CAs of a request: the session's setting, else those that
// OpenSSL's tools take from the environment.
void pickCertificates(const std::string& setting, std::string& file, std::string& dir)
{
    if (!setting.empty()) {
        std::error_code err;
        if (std::filesystem::is_directory(setting, err))
            dir = setting;
        else
            file = setting;
        return;
    }
    if (const char* f = std::getenv("SSL_CERT_FILE"))
        file = f;
    if (const char* d = std::getenv("SSL_CERT_DIR"))
        dir = d;
}

} // namespace

// ---- VLHttpPrivate

VLHttpPrivate::VLHttpPrivate(VLHttp* o, std::shared_ptr<VLHttpSessionPrivate> s, const char* name)
    : VLMsgObj(name), owner(o), session(std::move(s))
{
    connect(this, HTTP_MSG_ERROR, new VLMsgHander<VLHttpPrivate>(&VLHttpPrivate::onError));
    connect(this, HTTP_MSG_SENT, new VLMsgHander<VLHttpPrivate>(&VLHttpPrivate::onSent));
    connect(this, HTTP_MSG_WRITTEN, new VLMsgHander<VLHttpPrivate>(&VLHttpPrivate::onWritten));
    connect(this, HTTP_MSG_HEADERS, new VLMsgHander<VLHttpPrivate>(&VLHttpPrivate::onHeaders));
    connect(this, HTTP_MSG_READ, new VLMsgHander<VLHttpPrivate>(&VLHttpPrivate::onRead));
}

VLHttpPrivate::~VLHttpPrivate()
{
    resetRequest();
}

void VLHttpPrivate::postInternal(std::uint64_t handle, int id, std::int64_t param2, const char* data,
                                 std::size_t size)
{
    auto msg = std::make_shared<VLMsg>(id, static_cast<std::int64_t>(handle), param2);
    if (data)
        msg->varMap["_var"] = VLByteArray(data, static_cast<int>(size));
    postMsg(msg, this);
}

void VLHttpPrivate::emitPublic(int id, std::int64_t param1, const VLByteArray* data)
{
    auto msg = std::make_shared<VLMsg>(id, param1, 0);
    if (data)
        msg->varMap["_var"] = *data;
    owner->emitPublic(msg);
}

void VLHttpPrivate::startRequest(const std::string& verbText, const std::string& urlText, std::int64_t totalLength,
                                 const std::list<std::string>& extraHeaders)
{
    if (!session->transport) {
        fail(6);
        return;
    }
    if (request) {
        fail(85);
        return;
    }
    verb = UTF8ToUnicode(verbText);
    url = UTF8ToUnicode(urlText);
    headers = extraHeaders;
    received.clear();

    VLUrlInfo info;
    if (!VLSplitURL(urlText, info) || totalLength < 0) {
        fail(87);
        return;
    }
    const std::string scheme = lower(info.scheme);
    if (scheme.compare(0, 4, "http") != 0) {
        fail(87);
        return;
    }
    const bool secure = scheme.size() > 4 && scheme[4] == 's';

    auto plan = std::make_unique<HttpTransferPlan>();
    if (!buildHeaders(extraHeaders, plan->headers)) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http header with a line break refused");
        fail(87);
        return;
    }

    const std::u16string host = UTF8ToUnicode(info.host);
    const auto port = static_cast<std::uint16_t>(info.port);
    if (connection.open && (connection.host != host || connection.port != port || connection.address != connectAddress))
        closeConnection();
    if (!connection.open) {
        connection.open = true;
        connection.host = host;
        connection.port = port;
        connection.address = connectAddress;
    }

    plan->verb = verbText;
    plan->secure = secure;
    plan->totalLength = totalLength;
    // The request goes out without the URL's credentials and fragment.
    std::string target = scheme + "://";
    target += info.host.find(':') != std::string::npos ? "[" + info.host + "]" : info.host;
    if (info.port > 0)
        target += ":" + std::to_string(info.port);
    target += info.path + info.extraInfo.substr(0, info.extraInfo.find('#'));
    plan->url = target;
    plan->connectTo = connectAddress;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        plan->userAgent = session->userAgent;
        plan->connectTimeoutMs = session->connectTimeoutMs;
        plan->sendTimeoutMs = session->sendTimeoutMs;
        plan->receiveTimeoutMs = session->receiveTimeoutMs;
        plan->verifyPeer = !session->acceptUnverified;
        if (!stepwise)
            plan->maxBodyBytes = maxResponseSize > 0 ? maxResponseSize : session->maxResponseSize;
        if (secure)
            pickCertificates(session->caCertificates, plan->caFile, plan->caPath);
        const VLNetworkProxy& p = session->proxy;
        // The proxy serves plain HTTP only, as a named "http=" proxy does.
        if (!secure && !p.host.empty()) {
            const bool v6 = p.host.find(':') != std::string::npos;
            plan->proxy = "http://" + (v6 ? "[" + p.host + "]" : p.host) + ":" + std::to_string(p.port);
            plan->proxyUser = p.name;
            plan->proxyPassword = p.password;
        }
    }
    if (secure && !plan->verifyPeer)
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http certificate checks are off for %s:%d", info.host.c_str(),
                       info.port);

    if (m_callbkContex)
        VLSDKCommonLog(VLSDK_LOG_ERROR, "http", "m_callbkContex!=NULL");
    request = g_nextRequest.fetch_add(1);
    auto ctx = std::make_shared<HttpCallbackContext>();
    ctx->request = request;
    ctx->owner = this;
    ctx->totalLength = totalLength;
    ctx->lastProgress = GetTickCount_64();
    m_callbkContex = ctx;
    plan->id = request;
    plan->ctx = std::move(ctx);
    // This thread's loop drives the transfer when it is the loop that runs
    // this object's messages: no thread between the socket and the handlers.
    plan->ownerRunsLoop = routing::loopServesThread(getOwnerThreadID());
    session->transport->start(std::move(plan));
}

void VLHttpPrivate::sendContent(const VLByteArray& data)
{
    if (!request)
        return;
    if (!m_callbkContex) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http m_callbkContex is null");
        return;
    }
    HttpCallbackContext& c = *m_callbkContex;
    // The transport reads the chunk through its own share of the bytes.
    const auto body = std::make_shared<const VLByteArray>(data);
    bool resume = false;
    int failCode = 0;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (!c.writeBuffer.isEmpty()) {
            failCode = 21;
        } else if (data.isEmpty()) {
            return;
        } else if (c.supplied + data.size() > c.totalLength) {
            failCode = 87;
        } else {
            c.writeBuffer.keep = body;
            c.writeBuffer.data = body->constData();
            c.writeBuffer.size = body->size();
            c.writeOffset = 0;
            c.supplied += data.size();
            c.lastProgress = GetTickCount_64();
            resume = c.sendPaused;
        }
    }
    if (failCode == 21)
        VLSDKCommonLog(VLSDK_LOG_ERROR, "http", "http last SendContent not finished!");
    else if (failCode == 87)
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http SendContent goes beyond the announced length");
    if (failCode) {
        fail(failCode);
        return;
    }
    if (resume)
        session->transport->resume(request);
}

void VLHttpPrivate::sendContentFinished()
{
    if (!request || !m_callbkContex) {
        fail(6);
        return;
    }
    HttpCallbackContext& c = *m_callbkContex;
    bool wrongState = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.receiveRequested || c.supplied < c.totalLength) {
            wrongState = true;
        } else {
            c.receiveRequested = true;
            c.lastProgress = GetTickCount_64();
            // Headers that arrived already are reported from here, unless
            // 101 is still to come: the transport keeps the order then.
            if (c.headersArrived && !c.headersPosted) {
                if (c.sentPosted) {
                    c.headersPosted = true;
                    c.postLocked(HTTP_MSG_HEADERS, 0);
                } else {
                    wake = true;
                }
            }
        }
    }
    if (wake)
        session->transport->resume(request);
    if (wrongState) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http SendContentFinished out of order or before the whole body");
        fail(kHttpErrorIncorrectHandleState);
    }
}

void VLHttpPrivate::readData(int size)
{
    if (!request) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http ReadData failed, no http job");
        return;
    }
    if (!m_callbkContex) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http m_callbkContex is null");
        return;
    }
    if (size <= 0) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http to read size failed! (%d)", size);
        fail(87);
        return;
    }
    HttpCallbackContext& c = *m_callbkContex;
    bool resume = false;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.readWanted > 0)
            return; // a read is in flight
        if (c.receiveRequested) {
            c.readWanted = std::min(size, kHttpMaxReadSize);
            if (!c.headersPosted) {
                resume = true; // the transport reports headers and data in order
            } else if (c.available() > 0) {
                c.deliverLocked();
            } else if (c.done) {
                c.readWanted = 0;
                c.postLocked(HTTP_MSG_READ, 0);
            } else {
                c.lastProgress = GetTickCount_64();
            }
            resume = resume || c.recvPaused;
        }
    }
    if (!c.receiveRequested) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "http ReadData before SendContentFinished");
        fail(kHttpErrorIncorrectHandleState);
        return;
    }
    if (resume)
        session->transport->resume(request);
}

void VLHttpPrivate::resetRequest()
{
    if (m_callbkContex) {
        bool finished;
        {
            std::lock_guard<std::mutex> lock(m_callbkContex->mutex);
            m_callbkContex->owner = nullptr;
            finished = m_callbkContex->finished;
        }
        m_callbkContex.reset();
        if (!finished && request && session->transport)
            session->transport->cancel(request);
    }
    request = 0;
    url.clear();
    headers.clear();
    content.clear();
    received.clear();
}

void VLHttpPrivate::closeConnection()
{
    // The socket itself belongs to the session's pool; an unfinished request
    // was cancelled already, which closes its socket.
    connection = Connection();
}

void VLHttpPrivate::fail(int code)
{
    resetRequest();
    closeConnection();
    emitPublic(VLHttp::REQUEST_ERROR, code, nullptr);
}

bool VLHttpPrivate::current(const VLMsgPtr& msg) const
{
    return request != 0 && msg->param1 == static_cast<std::int64_t>(request);
}

template <typename F>
void VLHttpPrivate::guarded(F&& handler)
{
    try {
        handler();
    } catch (const std::bad_alloc&) {
        VLSDKCommonLog(VLSDK_LOG_ERROR, "http", "http out of memory, request failed");
        if (request)
            fail(kHttpErrorNoMemory);
    }
}

void VLHttpPrivate::onError(const VLMsgPtr& msg, const VLMsgObj*)
{
    if (current(msg))
        fail(static_cast<int>(msg->param2));
}

void VLHttpPrivate::onSent(const VLMsgPtr& msg, const VLMsgObj*)
{
    if (!current(msg))
        return;
    if (stepwise) {
        emitPublic(VLHttp::SEND_READY, 0, nullptr);
        return;
    }
    guarded([this] {
        // The response is asked for at once, without waiting for the write.
        const std::uint64_t r = request;
        const VLByteArray body = content;
        content.clear();
        sendContent(body);
        if (request == r)
            sendContentFinished();
    });
}

void VLHttpPrivate::onWritten(const VLMsgPtr& msg, const VLMsgObj*)
{
    if (current(msg) && stepwise)
        emitPublic(VLHttp::WRITE_DONE, msg->param2, nullptr);
}

void VLHttpPrivate::onHeaders(const VLMsgPtr& msg, const VLMsgObj*)
{
    if (!current(msg))
        return;
    if (!stepwise) {
        guarded([this] { readData(kHttpAutoReadSize); });
        return;
    }
    std::int64_t length = -1;
    if (m_callbkContex) {
        std::lock_guard<std::mutex> lock(m_callbkContex->mutex);
        length = m_callbkContex->contentLength;
    }
    if (length < 0 || length >= 0xFFFFFFFFll)
        length = 0xFFFFFFFFll;
    emitPublic(VLHttp::HEADERS_READY, length, nullptr);
}

void VLHttpPrivate::onRead(const VLMsgPtr& msg, const VLMsgObj*)
{
    if (!current(msg))
        return;
    const VLVariantMap& m = msg->varMap;
    const VLByteArray chunk = m["_var"].toByteArray();
    if (!chunk.isEmpty()) {
        if (stepwise) {
            emitPublic(VLHttp::DATA_READ, 0, &chunk);
        } else {
            guarded([&] {
                received.push_back(chunk);
                readData(kHttpAutoReadSize);
            });
        }
        return;
    }
    VLByteArray body;
    bool joined = true;
    if (!stepwise) {
        guarded([&] { body = received.join(); });
        joined = request != 0;
        received.clear();
    }
    if (joined)
        emitPublic(VLHttp::REQUEST_SUCCESS, 0, &body);
}

// ---- VLHttp

VLHttp::VLHttp(VLHttpSession& session, const char* objName)
    : VLMsgObj(objName), m_d(new VLHttpPrivate(this, session.d, objName))
{
}

VLHttp::~VLHttp()
{
    m_d->resetRequest();
    m_d->closeConnection();
    delete m_d;
}

void VLHttp::emitPublic(const std::shared_ptr<VLMsg>& msg)
{
    emitMsg(msg);
}

void VLHttp::StartReq1(const std::string& verb, const std::string& url, const VLByteArray& content,
                       const std::list<std::string>& headers)
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this, verb, url, content, headers] { StartReq1(verb, url, content, headers); });
        return;
    }
    if (m_d->request) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "new http cmd failed, already working! (url:%s)", url.c_str());
        return;
    }
    m_d->content = content;
    m_d->stepwise = false;
    m_d->startRequest(verb, url, content.size(), headers);
}

void VLHttp::StartReq2(const std::string& verb, const std::string& url, std::int64_t contentLength,
                       const std::list<std::string>& headers)
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this, verb, url, contentLength, headers] { StartReq2(verb, url, contentLength, headers); });
        return;
    }
    if (m_d->request) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "http", "new http cmd failed, already working! (url:%s)", url.c_str());
        return;
    }
    m_d->content.clear();
    m_d->stepwise = true;
    m_d->startRequest(verb, url, contentLength, headers);
}

void VLHttp::SendContent(const VLByteArray& data)
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this, data] { SendContent(data); });
        return;
    }
    m_d->sendContent(data);
}

void VLHttp::SendContentFinished()
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this] { SendContentFinished(); });
        return;
    }
    m_d->sendContentFinished();
}

void VLHttp::QueryAvailableReadSize()
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this] { QueryAvailableReadSize(); });
        return;
    }
    // Arriving data is fetched without being asked for; only a missing
    // request is worth a report.
    if (!m_d->request)
        m_d->fail(6);
}

void VLHttp::ReadData(int size)
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this, size] { ReadData(size); });
        return;
    }
    m_d->readData(size);
}

void VLHttp::FinishReq()
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this] { FinishReq(); });
        return;
    }
    m_d->resetRequest();
}

void VLHttp::AbortReq()
{
    if (offOwnerThread(*this)) {
        VLInvoke(this, [this] { AbortReq(); });
        return;
    }
    m_d->resetRequest();
    m_d->closeConnection();
}

int VLHttp::GetHttpStatusCode()
{
    if (!onOwnerThread(*this, "VELLORA::VLHttp::GetHttpStatusCode"))
        return -1;
    if (!m_d->request || !m_d->m_callbkContex)
        return -1;
    std::lock_guard<std::mutex> lock(m_d->m_callbkContex->mutex);
    return m_d->m_callbkContex->headersArrived ? m_d->m_callbkContex->statusCode : -1;
}

std::string VLHttp::GetHttpHeaders()
{
    if (!onOwnerThread(*this, "VELLORA::VLHttp::GetHttpHeaders"))
        return std::string();
    if (!m_d->request || !m_d->m_callbkContex)
        return std::string();
    std::lock_guard<std::mutex> lock(m_d->m_callbkContex->mutex);
    return m_d->m_callbkContex->headersArrived ? m_d->m_callbkContex->rawHeaders : std::string();
}

bool VLHttp::IsConnectionValide()
{
    if (!onOwnerThread(*this, "VELLORA::VLHttp::IsConnectionValide"))
        return false;
    return m_d->connection.open;
}

bool VLHttp::IsRequesting()
{
    if (!onOwnerThread(*this, "VELLORA::VLHttp::IsRequesting"))
        return false;
    return m_d->request != 0;
}

} // namespace VELLORA
