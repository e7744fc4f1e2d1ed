// An HTTP session: the transport that VLHttp requests run on, with the
// settings they share (user agent, proxy, time-outs, certificate policy).
// One transport thread per session performs all network work; it keeps the
// session's keep-alive connections, so consecutive requests to the same host
// and port reuse one TCP connection. A socket idle for 10 s is closed (the
// same limit as the pool of VLHttpMgr).
//
// Copies share one session (and its transport); it ends when the last copy
// and the last VLHttp made on it are gone. Settings apply to requests started
// after the change. Setters and getters may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "vlcommon/frame/VLExport.h"
#include "vlcommon/net/VLNetworkProxy.h"

namespace VELLORA {

class VLHttpSessionPrivate;

// Shared transport and settings that VLHttp requests run on.
class VLCOMMON_EXPORT VLHttpSession {
public:
    // Starts the transport. When it cannot start, the session is invalid and
    // every request on it fails with code 6.
    VLHttpSession();
    // Shares the other's session.
    VLHttpSession(const VLHttpSession& other);
    // Shares the other's session from now on; the one shared before ends when
    // its last copy and its last VLHttp are gone.
    VLHttpSession& operator=(const VLHttpSession& other);
    ~VLHttpSession();

    // False when the transport could not be started.
    bool IsValid() const;

    // A proxy for plain-HTTP requests (secure requests always go direct);
    // an empty host means no proxy, an empty name no proxy credentials. The
    // password is never logged. Returns 0, or 6 for an invalid session.
    int SetProxy(const VLNetworkProxy& proxy);

    // Time-outs in milliseconds; 0 or -1 means no limit. The first argument
    // is not used. connectMs bounds name resolution and connection set-up;
    // sendMs how long a body chunk may wait to be sent; receiveMs how long the
    // response (headers, then each read) may keep the request waiting without
    // a byte arriving. A request that runs out fails with 12002. Defaults:
    // 60000, 30000, 30000. Returns 0, 87 for a value below -1, 6 for an
    // invalid session.
    int SetTimeouts(int unused, int connectMs, int sendMs, int receiveMs);

    // The User-Agent header of every request; "VelloraVideoSDK V4 (Windows)"
    // unless the host sets its own.
    void SetUserAgent(const std::string& userAgent);
    // The User-Agent that requests started now would send.
    std::string GetUserAgent() const;

    // Secure requests verify the server's certificate chain against the
    // system's CA store and its host name, and fail with 12175 when either
    // check fails. A host may switch both checks off for its own lab servers;
    // each secure request started that way logs a warning (level 2).
    void SetAcceptUnverifiedCertificates(bool accept);
    // True when the checks are switched off; false by default.
    bool AcceptsUnverifiedCertificates() const;

private:
    friend class VLHttp;
    std::shared_ptr<VLHttpSessionPrivate> d;
};

} // namespace VELLORA
