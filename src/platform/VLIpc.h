// Not part of the public interface.
//
// Named objects shared between processes, with the lifetime rules callers
// know from Windows: a named mutex or mapping exists while some process holds
// it open, and is gone (its name free again) once the last holder closes it.
//
// On Windows they are the kernel's named objects (CreateMutexW,
// CreateFileMappingW on the paging file) under the caller's name as given,
// with the system's lifetime and access rules; a name the two kinds share
// gives 6, an empty name 123 (it would make an unnamed, unshared object).
//
// On POSIX both live in shared-memory objects created owner-only (0600). A
// holder that dies without closing leaves its count behind; the objects then
// outlive it, which is harmless: the next open finds and reuses them. An
// existing object owned by another user is never adopted (5, access denied):
// root could open another user's 0666 object, and its owner could then hold
// the lock or read the data.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace VELLORA {
namespace platform {

// POSIX only: the shared-memory object name for a caller's name: "/vlc.<kind>.<escaped name>",
// every byte outside [A-Za-z0-9._-] escaped, long names shortened with a hash
// so that distinct names never share an object.
std::string ipcObjectName(const char* kind, const std::string& name);

// A named, process-shared, recursive mutex that is released when its holder
// dies: the next locker then owns it and learns that it was abandoned.
class NamedMutex {
public:
    enum class LockResult { Acquired, Abandoned, TimedOut, Failed };

    NamedMutex();
    ~NamedMutex(); // close()
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens the mutex of that name, creating it when missing if create is set.
    // 0 on success, 2 when it is missing and create is false, 5 when another
    // user owns it, else a Windows error code.
    int open(const std::string& name, bool create);
    bool isOpen() const;

    // timeoutMs < 0 waits without limit. Abandoned means acquired from a holder
    // that died; the caller owns the mutex either way.
    LockResult lock(std::int64_t timeoutMs);
    bool unlock();

    // Closes this holder. Locks the calling thread took through this object
    // are released first: on POSIX, unmapped while held, the mutex could never
    // be released, nor marked abandoned when its holder dies; on Windows it
    // would stay held until the thread ends. When another thread still holds
    // it through this object, its end still abandons the mutex (on POSIX the
    // mutex stays mapped for that, a leak of one page). On POSIX, when this
    // was the last holder in any process, the name is removed and lastClose
    // runs first, while no other process can open the name (used to remove
    // companion objects such as a mapping); on Windows lastClose never runs,
    // the system removes every object with its last handle.
    void close(const std::function<void()>& lastClose = {});

    // Whether a mutex of that name, owned by this user, is open in some process.
    static bool exists(const std::string& name);

private:
    // The system's lock and unlock, without the bookkeeping of holds.
    LockResult lockMutex(std::int64_t timeoutMs);
    bool unlockMutex();
    // Releases the holds the calling thread took through this object; false
    // when another thread holds it through this object.
    bool releaseHolds();

#ifdef _WIN32
    void* m_handle; // the mutex's HANDLE
#else
    struct Segment;
    Segment* m_segment;
    int m_fd;
    std::string m_objectName;
#endif
    // Locks taken through this object and not yet released, and the thread
    // holding them (only one thread can); written by that thread only.
    std::atomic<int> m_holds;
    std::atomic<int> m_holder;
};

// A named block of shared memory (the mapping behind VLSharedMemory).
class SharedMapping {
public:
    SharedMapping();
    ~SharedMapping(); // close()
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    // Opens an existing block: 0, 2 when missing, 5 when another user owns
    // it, else a Windows error code.
    int openExisting(const std::string& name);
    // Creates a new block of size bytes: 0, 183 when it already exists, else a
    // Windows error code.
    int create(const std::string& name, std::size_t size);
    // Size of the opened object in bytes (0 when unknown); on Windows in
    // whole pages, the size the system gives a mapping.
    std::size_t objectSize() const;
    // Maps length bytes from the start for reading and writing. Null on failure
    // with the Windows code in *error.
    void* map(std::size_t length, int* error);
    static void unmap(void* view, std::size_t length);
    void close();
    // Removes the name so that it can be created afresh (POSIX; on Windows
    // the name goes with the last handle).
    static void remove(const std::string& name);

private:
#ifdef _WIN32
    void* m_handle; // the mapping's HANDLE
#else
    int m_fd;
#endif
};

} // namespace platform
} // namespace VELLORA
