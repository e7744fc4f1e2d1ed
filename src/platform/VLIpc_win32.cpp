// Named mutexes and shared memory on Windows: the kernel's own named objects.
#include "platform/VLIpc.h"

#include <algorithm>

#include "platform/VLSysError.h"
#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {

namespace {

int lastError()
{
    return static_cast<int>(GetLastError());
}

// The name of a kernel object as UTF-16. False for an empty name (it would
// make an unnamed object, shared with nobody) and one that is not UTF-8.
bool objectName(const std::string& name, std::wstring& out)
{
    return !name.empty() && name.find('\0') == std::string::npos && win::toWide(name, out);
}

// The longest finite wait one call can make (INFINITE is 0xFFFFFFFF).
constexpr std::int64_t kMaxWaitChunk = 0xFFFFFFFEll;

} // namespace

NamedMutex::NamedMutex() : m_handle(nullptr), m_holds(0), m_holder(0) {}

NamedMutex::~NamedMutex()
{
    close();
}

bool NamedMutex::isOpen() const
{
    return m_handle != nullptr;
}

int NamedMutex::open(const std::string& name, bool create)
{
    close();
    std::wstring wide;
    if (!objectName(name, wide))
        return kErrInvalidName;
    // An existing mutex is opened by CreateMutexW too (GetLastError 183),
    // which is what create asks for.
    HANDLE h = create ? CreateMutexW(nullptr, FALSE, wide.c_str())
                      : OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, wide.c_str());
    if (!h)
        return lastError();
    m_handle = h;
    return kErrSuccess;
}

NamedMutex::LockResult NamedMutex::lockMutex(std::int64_t timeoutMs)
{
    if (!m_handle)
        return LockResult::Failed;
    for (;;) {
        const DWORD chunk = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(std::min(timeoutMs, kMaxWaitChunk));
        switch (WaitForSingleObject(static_cast<HANDLE>(m_handle), chunk)) {
        case WAIT_OBJECT_0:
            return LockResult::Acquired;
        case WAIT_ABANDONED:
            return LockResult::Abandoned;
        case WAIT_TIMEOUT:
            if (timeoutMs > kMaxWaitChunk) {
                timeoutMs -= kMaxWaitChunk;
                continue;
            }
            return LockResult::TimedOut;
        default:
            return LockResult::Failed;
        }
    }
}

bool NamedMutex::unlockMutex()
{
    return m_handle && ReleaseMutex(static_cast<HANDLE>(m_handle));
}

void NamedMutex::close(const std::function<void()>& /*lastClose*/)
{
    if (!m_handle)
        return;
    // A closed handle does not release the mutex: it would stay held until
    // this thread ends. Another thread's holds end with that thread.
    releaseHolds();
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

bool NamedMutex::exists(const std::string& name)
{
    std::wstring wide;
    if (!objectName(name, wide))
        return false;
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str());
    if (!h)
        return false;
    CloseHandle(h);
    return true;
}

SharedMapping::SharedMapping() : m_handle(nullptr) {}

SharedMapping::~SharedMapping()
{
    close();
}

int SharedMapping::openExisting(const std::string& name)
{
    close();
    std::wstring wide;
    if (!objectName(name, wide))
        return kErrInvalidName;
    m_handle = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, wide.c_str());
    return m_handle ? kErrSuccess : lastError();
}

int SharedMapping::create(const std::string& name, std::size_t size)
{
    close();
    std::wstring wide;
    if (!objectName(name, wide))
        return kErrInvalidName;
    const auto size64 = static_cast<std::uint64_t>(size);
    // Success leaves the last error alone; 183 means an existing mapping was opened.
    SetLastError(ERROR_SUCCESS);
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
                                  static_cast<DWORD>(size64 & 0xFFFFFFFFu), wide.c_str());
    if (!h)
        return lastError();
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return kErrAlreadyExists;
    }
    m_handle = h;
    return kErrSuccess;
}

std::size_t SharedMapping::objectSize() const
{
    if (!m_handle)
        return 0;
    // A view of the whole mapping spans its pages.
    void* view = MapViewOfFile(static_cast<HANDLE>(m_handle), FILE_MAP_READ, 0, 0, 0);
    if (!view)
        return 0;
    MEMORY_BASIC_INFORMATION info{};
    const std::size_t size = VirtualQuery(view, &info, sizeof info) == sizeof info ? info.RegionSize : 0;
    UnmapViewOfFile(view);
    return size;
}

void* SharedMapping::map(std::size_t length, int* error)
{
    if (!m_handle || length == 0) {
        *error = kErrInvalidParameter;
        return nullptr;
    }
    void* view = MapViewOfFile(static_cast<HANDLE>(m_handle), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, length);
    *error = view ? kErrSuccess : lastError();
    return view;
}

void SharedMapping::unmap(void* view, std::size_t /*length*/)
{
    if (view)
        UnmapViewOfFile(view);
}

void SharedMapping::close()
{
    if (m_handle)
        CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = nullptr;
}

void SharedMapping::remove(const std::string& /*name*/) {}

} // namespace platform
} // namespace VELLORA
