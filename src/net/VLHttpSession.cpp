#include "vlcommon/net/VLHttpSession.h"

#include <algorithm>
#include <filesystem>

#include "net/VLHttpSession_p.h"
#include "vlcommon/frame/VLlogger.h"

namespace VELLORA {

namespace {

void logTransport(bool error, const char* text)
{
    VLSDKCommonLog(error ? VLSDK_LOG_ERROR : VLSDK_LOG_WARNING, "http", "%s", text);
}

} // namespace

VLHttpSession::VLHttpSession() : d(std::make_shared<VLHttpSessionPrivate>())
{
    d->transport = HttpTransport::create(&logTransport);
}

VLHttpSession::VLHttpSession(const VLHttpSession& other) = default;
VLHttpSession& VLHttpSession::operator=(const VLHttpSession& other) = default;
VLHttpSession::~VLHttpSession() = default;

bool VLHttpSession::IsValid() const
{
    return d->transport != nullptr;
}

int VLHttpSession::SetProxy(const VLNetworkProxy& proxy)
{
    if (!d->transport)
        return 6;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->proxy = proxy;
    return 0;
}

VLNetworkProxy VLHttpSession::GetProxy() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->proxy;
}

int VLHttpSession::SetTimeouts(int, int connectMs, int sendMs, int receiveMs)
{
    if (!d->transport)
        return 6;
    if (connectMs < -1 || sendMs < -1 || receiveMs < -1)
        return 87;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->connectTimeoutMs = connectMs;
    d->sendTimeoutMs = sendMs;
    d->receiveTimeoutMs = receiveMs;
    return 0;
}

void VLHttpSession::SetUserAgent(const std::string& userAgent)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->userAgent = userAgent;
}

std::string VLHttpSession::GetUserAgent() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->userAgent;
}

void VLHttpSession::SetAcceptUnverifiedCertificates(bool accept)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->acceptUnverified = accept;
}

bool VLHttpSession::AcceptsUnverifiedCertificates() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->acceptUnverified;
}

int VLHttpSession::SetCACertificates(const std::string& path)
{
    if (!d->transport)
        return 6;
    std::error_code err;
    if (!path.empty() && !std::filesystem::exists(path, err))
        return 2;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->caCertificates = path;
    return 0;
}

std::string VLHttpSession::GetCACertificates() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->caCertificates;
}

int VLHttpSession::SetMaxResponseSize(std::int64_t bytes)
{
    if (!d->transport)
        return 6;
    if (bytes <= 0)
        return 87;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->maxResponseSize = std::min(bytes, kHttpLargestResponse);
    return 0;
}

std::int64_t VLHttpSession::GetMaxResponseSize() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->maxResponseSize;
}

} // namespace VELLORA
