// The transport-independent half of the transfer contract: how a transport's
// findings become the owner's messages 101 to 104, and the idle limit.
#include "platform/VLHttpTransport.h"

#include <algorithm>
#include <atomic>

namespace VELLORA {

void HttpCallbackContext::postLocked(int id, std::int64_t param2)
{
    if (owner)
        owner->postInternal(request, id, param2, nullptr, 0);
}

void HttpCallbackContext::deliverLocked()
{
    const std::size_t n = std::min(static_cast<std::size_t>(readWanted), available());
    const char* chunk = pending.data() + pendingOffset;
    readWanted = 0;
    // The owner copies the bytes before they leave pending.
    if (owner)
        owner->postInternal(request, HTTP_MSG_READ, 0, chunk, n);
    pendingOffset += n;
    if (pendingOffset == pending.size()) {
        pending.clear();
        pendingOffset = 0;
    } else if (pendingOffset > 256 * 1024 && pendingOffset * 2 > pending.size()) {
        pending.erase(0, pendingOffset);
        pendingOffset = 0;
    }
}

bool HttpCallbackContext::flushLocked(std::int64_t now)
{
    if (sent && !sentPosted) {
        if (totalLength == 0 && !headersArrived && !done && now - sentTick < kHttpSentDelayMs)
            return true;
        sentPosted = true;
        postLocked(HTTP_MSG_SENT, 0);
    }
    if (written > 0) {
        postLocked(HTTP_MSG_WRITTEN, written);
        written = 0;
    }
    if (headersArrived && receiveRequested && !headersPosted) {
        headersPosted = true;
        postLocked(HTTP_MSG_HEADERS, 0);
    }
    if (readWanted > 0 && headersPosted) {
        if (available() > 0) {
            deliverLocked();
        } else if (done) {
            readWanted = 0;
            postLocked(HTTP_MSG_READ, 0);
        }
    }
    return false;
}

namespace {
std::atomic<int> g_idleLimitMs{kHttpIdleLimitMs};
} // namespace

void HttpTransport::setIdleLimitMs(int ms)
{
    g_idleLimitMs.store(ms, std::memory_order_relaxed);
}

int HttpTransport::idleLimitMs()
{
    return g_idleLimitMs.load(std::memory_order_relaxed);
}

} // namespace VELLORA
