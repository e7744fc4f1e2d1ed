// Read-write lock for threads of one process. Readers share it; a writer
// holds it alone. Readers do not wait for writers that are only waiting, and
// releasing the write lock wakes all waiting readers and one waiting writer,
// which then compete. Not recursive.
#pragma once

#include <condition_variable>
#include <mutex>

#include "vlcommon/frame/VLExport.h"

// Read-write lock for the threads of one process.
class VLCOMMON_EXPORT WfirstRWLock {
public:
    WfirstRWLock();
    ~WfirstRWLock();
    WfirstRWLock(const WfirstRWLock&) = delete;
    WfirstRWLock& operator=(const WfirstRWLock&) = delete;

    // Waits while a writer holds the lock, then shares it with other readers.
    void lock_read();
    void release_read();  // without a matching lock_read: no effect
    // Waits until neither a reader nor a writer holds the lock.
    void lock_write();
    void release_write(); // without a matching lock_write: no effect

private:
    int m_readers;
    int m_writers;
    std::mutex m_mutex;
    std::condition_variable m_writeCond;
    std::condition_variable m_readCond;
};
