// A mutex shared by every process that names it the same, for guarding files
// or other resources between processes. A holder that dies releases it: the
// next locker gets it. Recursive for the thread that holds it. Closing the
// lock (its last copy going) releases what the closing thread holds.
#pragma once

#include <memory>

#include "vlcommon/frame/VLExport.h"

class CProcessLockPrivate;

// Named mutex shared between processes; a holder that dies releases it.
class VLCOMMON_EXPORT CProcessLock {
public:
    CProcessLock();
    ~CProcessLock();
    // Copies share the same open mutex; it is closed when the last copy goes.
    CProcessLock(const CProcessLock& other);
    // Shares the other's mutex from now on; the one held open before is closed
    // when its last copy goes.
    CProcessLock& operator=(const CProcessLock& other);

    // Creates or opens the named mutex (owner-only permissions). True when the
    // mutex is held open, at once if it already was; false when it cannot be
    // created or belongs to another user.
    bool initLock(const char* name);
    // Waits without limit. Does nothing before a successful initLock.
    void lock();
    // Does nothing before a successful initLock.
    void unlock();

private:
    std::shared_ptr<CProcessLockPrivate> d;
};
