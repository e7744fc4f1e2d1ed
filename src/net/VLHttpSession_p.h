// Not part of the public interface.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/VLHttpTransport.h"
#include "vlcommon/net/VLHttpSession.h"

namespace VELLORA {

// Response bodies that automatic mode collects in memory: at most this much
// by default, and never more than a byte array holds.
constexpr std::int64_t kHttpDefaultMaxResponse = 64ll << 20;
constexpr std::int64_t kHttpLargestResponse = 0x7FFFFFFFll - 64;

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

} // namespace VELLORA
