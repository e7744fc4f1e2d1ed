// Not part of the public interface.
//
// Files and directories as the storage and sys areas need them. Paths given
// here are already in the system's spelling (toFsPath); the rules about what
// a path means (separators, trailing `\`, illegal names) stay with the
// callers. Failures return false, -1 or an invalid handle and leave the
// system's error for lastWinError() (errno; on Windows GetLastError).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/VLFsPath.h"

namespace VELLORA {
namespace platform {

// An open file, closed when the handle goes: a descriptor (on Windows a C
// runtime descriptor that owns the file's handle). Move-only.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    ~FileHandle() { close(); }
    FileHandle(FileHandle&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool valid() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    // Closes now; false when the close (the last write-back) failed.
    bool close();

private:
    int m_fd = -1;
};

// Identity of a file: equal for two names of the same file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
};

struct FileInfo {
    bool isDirectory = false;
    bool isRegular = false;
    std::int64_t size = 0;
    std::int64_t modified = 0; // seconds since 1970-01-01 00:00 UTC
    unsigned int permissions = 0; // the POSIX mode bits (07777)
    FileId id;
};

// Facts about path, following links; false when it does not exist or cannot
// be reached (an empty path never exists).
bool fileInfo(const std::string& fsPath, FileInfo& info);
bool isDirectory(const std::string& fsPath);

// The birth time in seconds since 1970, or the last status change where the
// file system records no birth; 0 when the file cannot be reached.
std::int64_t fileCreateTime(const std::string& fsPath);

// Opens a regular file for reading (a FIFO or device never blocks the open);
// invalid for anything else (error 87). info, when given, gets its facts
// at open time.
FileHandle openRegularForRead(const std::string& fsPath, FileInfo* info = nullptr);
// Opens for writing, creating the file (mode 0666 before the umask) and
// emptying it when truncate is set.
FileHandle openForWrite(const std::string& fsPath, bool truncate);
// Creates an empty file when none exists; an existing one keeps its content.
bool createFileIfMissing(const std::string& fsPath);

// Reads until len bytes or the end of the file, retrying interrupted calls;
// the count read (short only at the end), -1 on an error.
std::ptrdiff_t readFull(const FileHandle& file, void* buf, std::size_t len);
// Writes all len bytes, retrying interrupted and short writes.
bool writeAll(const FileHandle& file, const void* buf, std::size_t len);
// The size of an open file that is a regular file; false for anything else.
bool regularFileSize(const FileHandle& file, std::uint64_t& size);
// Reads a whole regular file of at most maxSize bytes (it may grow or shrink
// meanwhile); false for anything else, a larger file or a read error.
bool readWholeFile(const FileHandle& file, std::size_t maxSize, std::string& out);
// Reads at offset without moving the file position, retrying interrupted
// calls; the count read before the end of the file or an error.
std::size_t readAt(const FileHandle& file, void* buf, std::size_t len, std::int64_t offset);

bool removeFile(const std::string& fsPath);
// True when path itself is a symbolic link.
bool isSymbolicLink(const std::string& fsPath);

// Replaces a file's content so that a crash at any moment leaves the old or
// the new content, never a mix nor an empty file: the data goes to a
// temporary file next to it (".<name>.tmp.XXXXXX"), reaches the disk, is
// renamed over the file, and the rename reaches the disk. A new file gets the
// default mode (0666 before the umask); permissions, when given, are kept.
// Temporary files left by writers that died are removed first, so every
// writer of the file must hold one lock (FileLock) around this call.
enum class ReplaceResult { Ok, NoTemporary, WriteFailed };
ReplaceResult replaceFile(const std::string& fsPath, const std::string& data, const unsigned int* permissions);
// Whether a directory entry is a temporary file of replaceFile: the prefix
// ".<name>.tmp." and six letters or digits.
bool isReplaceTemporary(const std::string& entry, const std::string& prefix);

// An exclusive advisory lock on a lock file (created when missing and never
// removed), held while the object lives; a second lock on the same file,
// from this or another process, waits. Move-only.
class FileLock {
public:
    FileLock() = default;
    // Waits for the lock; held() is false when the lock file cannot be opened.
    explicit FileLock(const std::string& fsPath);
    bool held() const { return m_file.valid(); }

private:
    FileHandle m_file;
};
// Renames, failing when the target exists (also where the file system cannot
// do that atomically: then by link and unlink, files only).
bool renameNoReplace(const std::string& from, const std::string& to);
// Copies a regular file's content, permissions and last-write time to a new
// file; fails when the target exists, and removes a partial target.
bool copyFile(const std::string& from, const std::string& to);

// Makes one directory. With existingOk, a directory already there (made by a
// concurrent creator, say) counts as success.
bool makeDirectory(const std::string& fsPath, bool existingOk);
// Removes an empty directory.
bool removeDirectory(const std::string& fsPath);
// Removes a directory and everything below it. Links are removed themselves,
// never followed, so nothing outside the tree is touched; a link as the top
// fails.
bool removeTree(const std::string& fsPath);

struct DirEntry {
    std::string name;
    bool isDirectory = false;
    std::uint64_t size = 0;
    std::int64_t modified = 0; // seconds since 1970-01-01 00:00 UTC
};
// Calls fn for every entry of a directory except "." and "..", describing
// the target of a link (a dangling link itself); false when the directory
// cannot be opened.
bool listDirectory(const std::string& fsPath, const std::function<void(const DirEntry&)>& fn);

// The working directory; empty when unknown.
std::string currentDirectory();
// The absolute path with every link resolved; empty when it does not exist.
std::string canonicalPath(const std::string& fsPath);
// The absolute form of a path, "." and ".." taken away by the text alone
// (links are not followed, the path need not exist), as the system's
// full-path function gives it (GetFullPathNameW on Windows, which also puts
// the current drive before a rooted path); empty when it cannot be formed.
std::string fullPath(const std::string& fsPath);

// Buffered streams (stdio) with 64-bit positions and no per-call locking:
// one thread uses a stream at a time.
// Opens with a stdio mode ("rb", "r+b", "ab", ...); the stream is not
// inherited by child processes. Null on failure and for a directory.
std::FILE* openStream(const std::string& fsPath, const char* mode);
bool streamSeek(std::FILE* f, std::int64_t offset, int whence);
std::int64_t streamTell(std::FILE* f);
// The file's size as the system knows it (without unflushed data); -1 on failure.
std::int64_t streamFileSize(std::FILE* f);
std::size_t streamRead(std::FILE* f, void* buf, std::size_t len);
std::size_t streamWrite(std::FILE* f, const void* buf, std::size_t len);
// Reads or writes at offset on the stream's file, past its buffer and
// without moving the stream; the count done before the end or an error.
std::size_t streamReadAt(std::FILE* f, void* buf, std::size_t len, std::int64_t offset);
std::size_t streamWriteAt(std::FILE* f, const void* buf, std::size_t len, std::int64_t offset);

} // namespace platform
} // namespace VELLORA
