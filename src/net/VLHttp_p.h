// Not part of the public interface.
//
// The request's private object lives on the owner thread and owns one
// transfer at a time; the transport reports to it as the contract in
// platform/VLHttpTransport.h describes.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "net/VLHttpSession_p.h"
#include "platform/VLHttpTransport.h"
#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/msg/VLMsgObj.h"
#include "vlcommon/net/VLHttp.h"

namespace VELLORA {

constexpr int kHttpAutoReadSize = 102400;
constexpr int kHttpMaxReadSize = 1048576;

class VLHttpPrivate : public VLMsgObj, public HttpTransferOwner {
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

    void postInternal(std::uint64_t handle, int id, std::int64_t param2, const char* data,
                      std::size_t size) override;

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

} // namespace VELLORA
