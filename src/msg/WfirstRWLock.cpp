#include "vlcommon/msg/WfirstRWLock.h"

WfirstRWLock::WfirstRWLock() : m_readers(0), m_writers(0) {}

WfirstRWLock::~WfirstRWLock() = default;

void WfirstRWLock::lock_read()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_readCond.wait(lock, [this] { return m_writers <= 0; });
    ++m_readers;
}

void WfirstRWLock::release_read()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_readers > 0) {
        --m_readers;
        m_writeCond.notify_one();
    }
}

void WfirstRWLock::lock_write()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_writeCond.wait(lock, [this] { return m_readers <= 0 && m_writers < 1; });
    ++m_writers;
}

void WfirstRWLock::release_write()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writers > 0) {
        --m_writers;
        m_readCond.notify_all();
        m_writeCond.notify_one();
    }
}
