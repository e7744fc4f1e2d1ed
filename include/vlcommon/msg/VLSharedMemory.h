// A named block of memory shared between processes, guarded by a named
// mutex ("<name>Mut") that every operation changing the mapping holds.
//
// Block format: with the size header (the default), bytes 0 to 3 hold the
// total size of the block, header included, as a little-endian 32-bit signed
// integer and the caller's data start at byte 4; without it, the block is all
// data. The block exists while some process holds it open and is gone once
// the last holder released it. Objects are created owner-only (0600), and an
// existing object owned by another user is refused (5), whatever its mode.
// Releasing a block (or its last copy) while holding its lock releases the
// lock; a process that dies holding it leaves it abandoned, and the next
// lock() gets it.
#pragma once

#include <memory>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

class VLSharedMemoryPrivate;

// Named block of memory shared between processes.
class VLCOMMON_EXPORT VLSharedMemory {
public:
    // Not open yet. sizeHeader picks the block format (see above) that open
    // reads and writes; every process using a block must pick the same.
    explicit VLSharedMemory(bool sizeHeader = true);
    ~VLSharedMemory(); // release()
    // Copies refer to the same open block; it is released when the last copy
    // releases it or dies.
    VLSharedMemory(const VLSharedMemory& other);
    // Refers to the other's block, and takes its format, from now on; the
    // block held before is released if this was its last copy.
    VLSharedMemory& operator=(const VLSharedMemory& other);

    // Opens the block `name`, or creates it with `size` data bytes when it does
    // not exist and `create` is set. Waits at most 5 s for the block's mutex.
    // Returns 0, 2 when it does not exist and create is false, 183 when another
    // process created it at the same moment, 87 for a size that cannot be
    // created, 5 when the block or its mutex belongs to another user, 258 when
    // another process held the mutex for those 5 s, else another Windows error code;
    // on failure the object is released. An existing block keeps its size:
    // with the header it is read from the block, without it `size` bytes are
    // mapped (the whole block when size <= 0; on Windows that is whole pages).
    int open(const char* name, bool create, int size);

    // The caller's data (after the header when there is one); null when not open.
    void* getData() const;
    // Bytes mapped, header included; 0 when not open.
    int getSharedMemorySize() const;
    // True while the object holds a block open.
    bool isValide() const;

    // Holds the block's mutex so that the caller's accesses to the data are
    // exclusive among processes. timeoutMs 0xFFFFFFFF waits without limit.
    // True when acquired, also from a holder that died.
    bool lock(unsigned int timeoutMs);
    // Releases one lock; false when the calling thread does not hold it or
    // nothing is open.
    bool unlock();

    // Drops this object's hold on the block; when it was the last copy, the
    // locks the calling thread holds through it are released. Waits at most
    // 5 s for the mutex (and then releases without it).
    void release();

    // Whether some process holds a block of that name, owned by this user, open.
    static bool IsExist(const char* name);

private:
    bool m_sizeHeader;
    std::shared_ptr<VLSharedMemoryPrivate> d;
};

} // namespace VELLORA
