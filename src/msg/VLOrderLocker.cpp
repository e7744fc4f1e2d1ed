#include "vlcommon/msg/VLOrderLocker.h"

#include <functional>

namespace VELLORA {

VLOrderLocker::VLOrderLocker(std::mutex& a, std::mutex& b)
{
    if (&a == &b) {
        m_first = &a;
        m_second = nullptr;
    } else if (std::less<std::mutex*>()(&a, &b)) {
        // Full pointer order: cutting addresses to 32 bits could order two
        // mutexes differently from one call to the next on 64-bit systems.
        m_first = &a;
        m_second = &b;
    } else {
        m_first = &b;
        m_second = &a;
    }
    m_first->lock();
    if (m_second)
        m_second->lock();
}

VLOrderLocker::~VLOrderLocker()
{
    m_first->unlock();
    if (m_second)
        m_second->unlock();
}

} // namespace VELLORA
