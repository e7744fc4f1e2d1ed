#include "vlcommon/msg/VLSharedMemory.h"

#include <climits>
#include <cstdint>
#include <string>

#include "platform/VLIpc.h"
#include "platform/VLSysError.h"

namespace VELLORA {

using platform::NamedMutex;
using platform::SharedMapping;

namespace {

// How long open and release wait for the block's mutex. Changes of the mapping
// take it only briefly; only a process holding it with lock() (or stuck) keeps
// it longer, and that must not block an open or a destructor for ever.
constexpr std::int64_t kMutexWaitMs = 5000;

} // namespace

class VLSharedMemoryPrivate {
public:
    ~VLSharedMemoryPrivate() { release(); }

    void release()
    {
        if (!mutex.isOpen())
            return;
        // Without the mutex (another process holds it) the view still goes;
        // only the last holder's removal of the block could race an open,
        // which then finds no mapping and reports 2.
        NamedMutex::LockResult r = mutex.lock(kMutexWaitMs);
        SharedMapping::unmap(view, static_cast<std::size_t>(size));
        view = nullptr;
        size = 0;
        mapping.close();
        if (r == NamedMutex::LockResult::Acquired || r == NamedMutex::LockResult::Abandoned)
            mutex.unlock();
        const std::string blockName = name;
        mutex.close([&blockName] { SharedMapping::remove(blockName); });
    }

    std::string name;
    NamedMutex mutex;
    SharedMapping mapping;
    int size = 0;
    void* view = nullptr;
};

namespace {

constexpr int kHeaderSize = 4;

void writeSizeHeader(void* view, int size)
{
    auto* b = static_cast<unsigned char*>(view);
    auto v = static_cast<std::uint32_t>(size);
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
    b[2] = static_cast<unsigned char>(v >> 16);
    b[3] = static_cast<unsigned char>(v >> 24);
}

int readSizeHeader(const void* view)
{
    const auto* b = static_cast<const unsigned char*>(view);
    std::uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return static_cast<int>(v);
}

} // namespace

VLSharedMemory::VLSharedMemory(bool sizeHeader) : m_sizeHeader(sizeHeader) {}

VLSharedMemory::~VLSharedMemory() = default;

VLSharedMemory::VLSharedMemory(const VLSharedMemory& other) = default;

VLSharedMemory& VLSharedMemory::operator=(const VLSharedMemory& other) = default;

int VLSharedMemory::open(const char* name, bool create, int size)
{
    release();
    if (!name || !*name)
        return platform::kErrInvalidParameter;

    auto p = std::make_shared<VLSharedMemoryPrivate>();
    p->name = name;
    int rc = p->mutex.open(p->name + "Mut", true);
    if (rc != 0) {
        p->mutex.close();
        return rc;
    }
    NamedMutex::LockResult locked = p->mutex.lock(kMutexWaitMs);
    if (locked != NamedMutex::LockResult::Acquired && locked != NamedMutex::LockResult::Abandoned) {
        p->mutex.close();
        return locked == NamedMutex::LockResult::TimedOut ? platform::kErrWaitTimeout : platform::kErrInvalidHandle;
    }

    bool isNew = false;
    rc = p->mapping.openExisting(p->name);
    if (rc == platform::kErrFileNotFound && create) {
        long long total = static_cast<long long>(size) + (m_sizeHeader ? kHeaderSize : 0);
        if (size < 0 || total <= 0 || total > INT_MAX) {
            rc = platform::kErrInvalidParameter;
        } else {
            rc = p->mapping.create(p->name, static_cast<std::size_t>(total));
            p->size = static_cast<int>(total);
            isNew = rc == 0;
        }
    }

    if (rc == 0 && !isNew) {
        std::size_t objectSize = p->mapping.objectSize();
        if (m_sizeHeader) {
            int err = 0;
            void* head = p->mapping.map(kHeaderSize, &err);
            if (head) {
                p->size = readSizeHeader(head);
                SharedMapping::unmap(head, kHeaderSize);
                // A header that does not fit the block would map memory we cannot touch.
                if (p->size < kHeaderSize || static_cast<std::size_t>(p->size) > objectSize)
                    rc = platform::kErrInvalidData;
            } else {
                rc = err;
            }
        } else {
            p->size = size > 0 ? size : static_cast<int>(objectSize > INT_MAX ? INT_MAX : objectSize);
        }
    }

    if (rc == 0) {
        int err = 0;
        p->view = p->mapping.map(static_cast<std::size_t>(p->size), &err);
        if (!p->view)
            rc = err;
        else if (isNew && m_sizeHeader)
            writeSizeHeader(p->view, p->size);
    }

    p->mutex.unlock();
    if (rc != 0) {
        p->release();
        return rc;
    }
    d = std::move(p);
    return 0;
}

void* VLSharedMemory::getData() const
{
    if (!d || !d->view)
        return nullptr;
    return static_cast<unsigned char*>(d->view) + (m_sizeHeader ? kHeaderSize : 0);
}

int VLSharedMemory::getSharedMemorySize() const
{
    return d ? d->size : 0;
}

bool VLSharedMemory::isValide() const
{
    return d && d->mutex.isOpen();
}

bool VLSharedMemory::lock(unsigned int timeoutMs)
{
    if (!d)
        return false;
    std::int64_t wait = timeoutMs == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(timeoutMs);
    NamedMutex::LockResult r = d->mutex.lock(wait);
    return r == NamedMutex::LockResult::Acquired || r == NamedMutex::LockResult::Abandoned;
}

bool VLSharedMemory::unlock()
{
    return d && d->mutex.unlock();
}

void VLSharedMemory::release()
{
    d.reset();
}

bool VLSharedMemory::IsExist(const char* name)
{
    return name && NamedMutex::exists(std::string(name) + "Mut");
}

} // namespace VELLORA
