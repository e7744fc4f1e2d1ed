// An HTTP session: the transport that VLHttp requests run on, with the
// settings they share (user agent, proxy, time-outs, certificate policy,
// trusted CAs, the largest response automatic mode collects).
// The network work of a request runs in its owner thread's own loop when
// that loop runs the thread's messages (a VLThread, or the thread that
// started the library while no custom main-thread queue is set): no thread
// stands between the socket and the request's messages. For an owner whose messages a host's own queue
// carries (SetVLCustomMainThreadQueue), a transport thread of the session,
// started with its first such request, does that work. Keep-alive sockets are
// pooled per thread that drives them and reused by the next request to the
// same host and port (and the same proxy and certificate settings); a socket
// idle for 10 s is closed (the same limit as the pool of VLHttpMgr) while its
// thread runs its loop.
//
// Copies share one session (and its transport); it ends when the last copy
// and the last VLHttp made on it are gone. Settings apply to requests started
// after the change. Every call may come from any thread (a session belongs to
// no thread); only one object must not be assigned while another thread uses
// it, as for any value.
#pragma once

#include <cstdint>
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
    // The proxy set last; no proxy by default.
    VLNetworkProxy GetProxy() const;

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

    // The CAs that secure requests trust, in place of the system's: a file of
    // PEM certificates, or a directory of them named by their hashes (as
    // "openssl rehash" makes it). Empty (the default): SSL_CERT_FILE and
    // SSL_CERT_DIR when set, as OpenSSL's tools take them, else the system's
    // store. The path is read at each request start. Returns 0, 2 when
    // nothing exists at the path (the setting is then unchanged), 6 for an
    // invalid session.
    int SetCACertificates(const std::string& path);
    // The path set last; empty by default.
    std::string GetCACertificates() const;

    // The largest response body that automatic mode (VLHttp::StartReq1)
    // collects; a longer one, or one announced longer, fails the request with
    // 12184 (ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW) as soon as it is seen.
    // Stepwise mode hands the body over as it arrives and has no limit.
    // Default 67108864 (64 MiB); values beyond the largest byte array
    // (2147483583) are taken as that. Returns 0, 87 for bytes <= 0, 6 for an
    // invalid session.
    int SetMaxResponseSize(std::int64_t bytes);
    // The limit in bytes.
    std::int64_t GetMaxResponseSize() const;

private:
    friend class VLHttp;
    std::shared_ptr<VLHttpSessionPrivate> d;
};

} // namespace VELLORA
