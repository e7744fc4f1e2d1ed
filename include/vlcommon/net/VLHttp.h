// One asynchronous HTTP/1.1 request at a time on a VLHttpSession, reported
// as messages that VLHttp emits to the objects connected to it. Everything
// runs on the thread that created the VLHttp (its owner thread): calls, and
// the handlers of its messages. A call from another thread never touches the
// request there: the requesting calls (StartReq1, StartReq2, SendContent,
// SendContentFinished, QueryAvailableReadSize, ReadData, FinishReq,
// AbortReq) are carried to the owner thread and run there later, in order,
// unless the VLHttp is destroyed first; the getters refuse (-1, "", false)
// with the level-3 log line "VLObj:%p(%s) thread mismatch(owner:%d, cur:%d),
// %s!". Destroy it on its owner thread. Between requests it keeps its
// connection, so that the next request to the same host and port goes out
// without a new connection set-up.
//
// "Connection" here means this handle's tie to a host and port, as a WinHTTP
// connection handle: the TCP sockets themselves are pooled per session (see
// VLHttpSession.h), shared by its VLHttp objects and closed after 10 s idle,
// so a kept connection may open a new socket for its next request.
//
// Automatic mode: StartReq1 sends the whole body and reads the whole
// response; the result is REQUEST_SUCCESS with the body, or REQUEST_ERROR.
//
// Stepwise mode: StartReq2, then on SEND_READY write the body with
// SendContent (each chunk after the previous WRITE_DONE) and call
// SendContentFinished; on HEADERS_READY pull the body with ReadData, one
// DATA_READ per call, until REQUEST_SUCCESS.
//
// After REQUEST_SUCCESS call FinishReq (keeps the connection) or AbortReq
// before the next request. After REQUEST_ERROR the request and the connection
// are already closed.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/frame/VLExport.h"
#include "vlcommon/msg/VLMsgObj.h"
#include "vlcommon/net/VLHttpSession.h"

namespace VELLORA {

class VLHttpPrivate;

// One asynchronous HTTP/1.1 request at a time on a session, reported as messages.
class VLCOMMON_EXPORT VLHttp : public VLMsgObj {
public:
    // Message ids emitted by VLHttp.
    enum {
        REQUEST_ERROR = 1,   // param1: WinHTTP or system error code (see below)
        SEND_READY = 2,      // stepwise: request line and headers sent; write the body now
        WRITE_DONE = 3,      // stepwise: one SendContent chunk written; param1: its size
        HEADERS_READY = 4,   // stepwise: response headers arrived; param1: Content-Length, 0xFFFFFFFF when none
        DATA_READ = 5,       // stepwise: "_var": the chunk (VLByteArray) of one ReadData
        REQUEST_SUCCESS = 6, // "_var": automatic: the whole body; stepwise: an empty array
    };
    // REQUEST_ERROR codes: 6 invalid session or no request running; 85 a
    // request already runs; 87 bad URL, a scheme not beginning with "http", a
    // header entry with a line break inside it, a negative length, a read
    // size <= 0 or a body longer than announced; 21 SendContent while the
    // previous chunk is still being written; 12019 SendContentFinished twice
    // or before the whole body was given, ReadData before
    // SendContentFinished; 8 no memory for the response; 12184 an automatic
    // response larger than the session's maximum response size; and the
    // transport's codes: 12002 time-out, 12005 invalid URL, 12006
    // unrecognised scheme, 12007 name not resolved, 12029 cannot connect,
    // 12030 connection reset or closed, 12152 invalid server response (also
    // headers cut off by the server), 12175 secure channel or certificate
    // failure. Every started request ends with exactly one REQUEST_SUCCESS or
    // REQUEST_ERROR, unless it is ended by FinishReq, AbortReq or the
    // destructor first.

    // A message object named objName on the calling thread. The session is
    // shared, not copied: it lives at least as long as this object.
    VLHttp(VLHttpSession& session, const char* objName);
    // Aborts the running request. Owner thread.
    ~VLHttp() override;

    // Automatic mode. verb is sent as given ("GET", "POST", ...); a URL
    // without "://" is taken as http. headers are "Name: value" lines; each
    // replaces a header of the same name ("Accept: */*" and
    // "Connection: Keep-Alive" are sent by default); line breaks at the end
    // of an entry are dropped, one inside it fails the request with 87. The
    // body of the response is collected up to the session's maximum response
    // size (see VLHttpSession::SetMaxResponseSize). When a request already
    // runs, logs "new http cmd failed, already working!" and does nothing.
    void StartReq1(const std::string& verb, const std::string& url, const VLByteArray& content,
                   const std::list<std::string>& headers);
    // Stepwise mode with a body of contentLength bytes (Content-Length).
    void StartReq2(const std::string& verb, const std::string& url, std::int64_t contentLength,
                   const std::list<std::string>& headers);
    // Stepwise: hands one body chunk to the transport; WRITE_DONE follows
    // once it was sent. An empty chunk does nothing. No request: nothing.
    void SendContent(const VLByteArray& data);
    // Stepwise: the body is complete; HEADERS_READY follows when the response
    // headers arrive. No request: REQUEST_ERROR 6.
    void SendContentFinished();
    // No request: REQUEST_ERROR 6; otherwise nothing is reported (data is
    // fetched by the transport as it arrives).
    void QueryAvailableReadSize();
    // Stepwise: asks for up to size bytes (at most 1048576); DATA_READ
    // follows with what arrived, REQUEST_SUCCESS at the end of the body.
    // Ignored while a previous ReadData waits; size <= 0 fails with 87.
    void ReadData(int size);
    // Ends the current request and keeps the connection for the next one.
    void FinishReq();
    // Ends the current request and closes the connection.
    void AbortReq();

    // The response's status code once its headers arrived, else -1.
    int GetHttpStatusCode();
    // The response's status line and headers, each line ending in "\r\n",
    // followed by an empty line; empty before the headers arrived.
    std::string GetHttpHeaders();
    // True while a connection to the host and port of the last request is kept
    // for the next one: from a start with a valid URL until AbortReq or
    // REQUEST_ERROR. Owner thread.
    bool IsConnectionValide();
    // True from a start until FinishReq, AbortReq or REQUEST_ERROR (still true
    // after REQUEST_SUCCESS). Owner thread.
    bool IsRequesting();

private:
    friend class VLHttpPrivate;
    friend class VLHttpMgr; // sets its per-request address and limit
    void emitPublic(const std::shared_ptr<VLMsg>& msg);
    VLHttpPrivate* m_d;
};

} // namespace VELLORA
