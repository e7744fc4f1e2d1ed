#include "platform/VLIpc.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <new>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/VLSysError.h"

namespace VELLORA {
namespace platform {

namespace {

constexpr std::uint32_t kSegmentMagic = 0x564c4d31; // "VLM1"
constexpr std::size_t kMaxNameLen = 200;            // well below NAME_MAX
constexpr int kInitWaitMs = 2000;                   // a creator that died before initialising

std::uint64_t fnv1a(const std::string& s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Locks a robust mutex; a holder that died leaves it inconsistent, which we
// repair since the state it guards is always consistent between operations.
int lockRobust(pthread_mutex_t* m)
{
    int rc = pthread_mutex_lock(m);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        rc = 0;
    }
    return rc;
}

bool initRobustMutex(pthread_mutex_t* m, bool recursive)
{
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0
              && pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0
              && (!recursive || pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0)
              && pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Whether an opened object belongs to the calling user. Another user's
// object is never adopted, whatever its mode says.
bool ownedByUs(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
}

} // namespace

std::string ipcObjectName(const char* kind, const std::string& name)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "/vlc.";
    out += kind;
    out += '.';
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                     || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '_';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() > kMaxNameLen) {
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
        out.resize(kMaxNameLen - 17);
        out += tail;
    }
    return out;
}

// Lives in the shared object; every field is reached only through the mapping.
struct NamedMutex::Segment {
    std::atomic<std::uint32_t> ready; // kSegmentMagic once initialised
    std::atomic<std::uint32_t> dead;  // 1 once the last holder removed the name
    std::uint32_t holders;            // guarded by meta
    pthread_mutex_t meta;             // guards holders and dead
    pthread_mutex_t mutex;            // the caller's mutex
};

NamedMutex::NamedMutex() : m_segment(nullptr), m_fd(-1), m_holds(0), m_holder(0) {}

NamedMutex::~NamedMutex()
{
    close();
}

bool NamedMutex::isOpen() const
{
    return m_segment != nullptr;
}

int NamedMutex::open(const std::string& name, bool create)
{
    close();
    const std::string objectName = ipcObjectName("mutex", name);
    for (;;) {
        bool creator = false;
        int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            if (!create)
                return kErrFileNotFound;
            fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST)
                continue; // lost the race to create: open the winner's
            creator = fd >= 0;
            if (creator && ::ftruncate(fd, sizeof(Segment)) != 0) {
                int err = lastWinError();
                ::close(fd);
                ::shm_unlink(objectName.c_str());
                return err;
            }
        }
        if (fd < 0)
            return lastWinError();
        if (!creator && !ownedByUs(fd)) {
            ::close(fd);
            return kErrAccessDenied;
        }

        // A fresh object may not have its size yet; wait for the creator.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kInitWaitMs);
        struct stat st {};
        while (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < sizeof(Segment)
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (static_cast<std::size_t>(st.st_size) < sizeof(Segment)) {
            // Its creator died half way: take the name over.
            ::close(fd);
            ::shm_unlink(objectName.c_str());
            continue;
        }

        void* p = ::mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            int err = lastWinError();
            ::close(fd);
            return err;
        }
        Segment* seg = static_cast<Segment*>(p);
        if (creator) {
            seg->holders = 0;
            seg->dead.store(0, std::memory_order_relaxed);
            if (!initRobustMutex(&seg->meta, false) || !initRobustMutex(&seg->mutex, true)) {
                ::munmap(p, sizeof(Segment));
                ::close(fd);
                ::shm_unlink(objectName.c_str());
                return kErrNotEnoughMemory;
            }
            seg->ready.store(kSegmentMagic, std::memory_order_release);
        } else {
            while (seg->ready.load(std::memory_order_acquire) != kSegmentMagic && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (seg->ready.load(std::memory_order_acquire) != kSegmentMagic) {
                ::munmap(p, sizeof(Segment));
                ::close(fd);
                ::shm_unlink(objectName.c_str());
                continue;
            }
        }

        if (lockRobust(&seg->meta) != 0) {
            ::munmap(p, sizeof(Segment));
            ::close(fd);
            return kErrInvalidHandle;
        }
        if (seg->dead.load(std::memory_order_relaxed)) {
            // The last holder removed this object after we opened it: start over
            // so that we meet the processes that open the name from now on.
            pthread_mutex_unlock(&seg->meta);
            ::munmap(p, sizeof(Segment));
            ::close(fd);
            continue;
        }
        ++seg->holders;
        pthread_mutex_unlock(&seg->meta);

        m_segment = seg;
        m_fd = fd;
        m_objectName = objectName;
        return kErrSuccess;
    }
}

NamedMutex::LockResult NamedMutex::lockMutex(std::int64_t timeoutMs)
{
    if (!m_segment)
        return LockResult::Failed;
    pthread_mutex_t* m = &m_segment->mutex;
    if (timeoutMs < 0) {
        int rc = pthread_mutex_lock(m);
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(m);
            return LockResult::Abandoned;
        }
        return rc == 0 ? LockResult::Acquired : LockResult::Failed;
    }

    // timedlock on the wall clock rather than clocklock on the monotonic
    // one: sanitizers and older C libraries know only the former.
    timespec abs{};
    clock_gettime(CLOCK_REALTIME, &abs);
    abs.tv_sec += static_cast<time_t>(timeoutMs / 1000);
    abs.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (abs.tv_nsec >= 1000000000L) {
        abs.tv_sec += 1;
        abs.tv_nsec -= 1000000000L;
    }
    bool abandoned = false;
    for (;;) {
        int rc = pthread_mutex_trylock(m);
        if (rc == EBUSY)
            rc = pthread_mutex_timedlock(m, &abs);
        if (rc == 0)
            return abandoned ? LockResult::Abandoned : LockResult::Acquired;
        if (rc == EOWNERDEAD) {
            // Repair, then take it again through trylock: some tools do not
            // see an acquisition that timedlock reports as abandoned.
            pthread_mutex_consistent(m);
            pthread_mutex_unlock(m);
            abandoned = true;
            continue;
        }
        return rc == ETIMEDOUT ? LockResult::TimedOut : LockResult::Failed;
    }
}

bool NamedMutex::unlockMutex()
{
    return m_segment && pthread_mutex_unlock(&m_segment->mutex) == 0;
}

void NamedMutex::close(const std::function<void()>& lastClose)
{
    if (!m_segment)
        return;
    const bool keepMapped = !releaseHolds();
    if (lockRobust(&m_segment->meta) == 0) {
        if (m_segment->holders > 0)
            --m_segment->holders;
        if (m_segment->holders == 0) {
            if (lastClose)
                lastClose();
            m_segment->dead.store(1, std::memory_order_relaxed);
            ::shm_unlink(m_objectName.c_str());
        }
        pthread_mutex_unlock(&m_segment->meta);
    }
    if (!keepMapped)
        ::munmap(m_segment, sizeof(Segment));
    ::close(m_fd);
    m_segment = nullptr;
    m_fd = -1;
    m_objectName.clear();
}

bool NamedMutex::exists(const std::string& name)
{
    const std::string objectName = ipcObjectName("mutex", name);
    int fd = ::shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool alive = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && static_cast<std::size_t>(st.st_size) >= sizeof(Segment)) {
        void* p = ::mmap(nullptr, sizeof(Segment), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            const Segment* seg = static_cast<const Segment*>(p);
            alive = seg->ready.load(std::memory_order_acquire) == kSegmentMagic
                    && seg->dead.load(std::memory_order_acquire) == 0;
            ::munmap(p, sizeof(Segment));
        }
    }
    ::close(fd);
    return alive;
}

SharedMapping::SharedMapping() : m_fd(-1) {}

SharedMapping::~SharedMapping()
{
    close();
}

int SharedMapping::openExisting(const std::string& name)
{
    close();
    m_fd = ::shm_open(ipcObjectName("map", name).c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return lastWinError();
    if (!ownedByUs(m_fd)) {
        close();
        return kErrAccessDenied;
    }
    return kErrSuccess;
}

int SharedMapping::create(const std::string& name, std::size_t size)
{
    close();
    const std::string objectName = ipcObjectName("map", name);
    m_fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return lastWinError();
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        int err = lastWinError();
        close();
        ::shm_unlink(objectName.c_str());
        return err;
    }
    return kErrSuccess;
}

std::size_t SharedMapping::objectSize() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<std::size_t>(st.st_size);
}

void* SharedMapping::map(std::size_t length, int* error)
{
    if (m_fd < 0 || length == 0) {
        *error = kErrInvalidParameter;
        return nullptr;
    }
    // Mapping beyond the object would fault on access instead of failing here.
    if (length > objectSize()) {
        *error = kErrInvalidData;
        return nullptr;
    }
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED) {
        *error = lastWinError();
        return nullptr;
    }
    *error = kErrSuccess;
    return p;
}

void SharedMapping::unmap(void* view, std::size_t length)
{
    if (view && length)
        ::munmap(view, length);
}

void SharedMapping::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SharedMapping::remove(const std::string& name)
{
    ::shm_unlink(ipcObjectName("map", name).c_str());
}

} // namespace platform
} // namespace VELLORA
