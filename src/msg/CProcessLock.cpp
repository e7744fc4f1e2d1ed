#include "vlcommon/msg/CProcessLock.h"

#include "platform/VLIpc.h"

class CProcessLockPrivate {
public:
    VELLORA::platform::NamedMutex mutex;
};

CProcessLock::CProcessLock() = default;

CProcessLock::~CProcessLock() = default;

CProcessLock::CProcessLock(const CProcessLock& other) = default;

CProcessLock& CProcessLock::operator=(const CProcessLock& other) = default;

bool CProcessLock::initLock(const char* name)
{
    if (d)
        return true;
    if (!name)
        return false;
    auto p = std::make_shared<CProcessLockPrivate>();
    if (p->mutex.open(name, true) != 0)
        return false;
    d = std::move(p);
    return true;
}

void CProcessLock::lock()
{
    if (d)
        d->mutex.lock(-1);
}

void CProcessLock::unlock()
{
    if (d)
        d->mutex.unlock();
}
