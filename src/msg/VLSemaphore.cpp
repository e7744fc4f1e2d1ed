#include "vlcommon/msg/VLSemaphore.h"

#include <chrono>

namespace VELLORA {

VLSemaphore::VLSemaphore() : m_count(0) {}

VLSemaphore::VLSemaphore(int count) : m_count(count) {}

void VLSemaphore::signal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    if (m_count < 2)
        m_cond.notify_one();
}

bool VLSemaphore::wait(std::int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (timeoutMs < 0) {
        m_cond.wait(lock, [this] { return m_count > 0; });
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_count > 0; })) {
        return false;
    }
    --m_count;
    return true;
}

} // namespace VELLORA
