// Files and directories through the wide-character Win32 calls. Every file
// is opened shared for reading, writing and deleting (as the C library's
// streams on Linux leave a file to other users) and without inheritance.
#include "platform/VLFileSystem.h"

#include <cstring>
#include <vector>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/VLRandom.h"
#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile moves at most this much.
constexpr DWORD kChunk = 1u << 30;

std::int64_t unixSeconds(const FILETIME& t)
{
    const std::int64_t ticks = static_cast<std::int64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    return (ticks - 116444736000000000LL) / 10000000;
}

// The POSIX mode bits the callers keep: read for all, write unless the file
// is read-only, search for directories.
unsigned int modeBits(DWORD attributes)
{
    unsigned int mode = 0444;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        mode |= 0222;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        mode |= 0111;
    return mode;
}

void fillInfo(const BY_HANDLE_FILE_INFORMATION& h, bool disk, FileInfo& info)
{
    info.isDirectory = (h.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.isRegular = disk && !info.isDirectory;
    info.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(h.nFileSizeHigh) << 32 | h.nFileSizeLow);
    info.modified = unixSeconds(h.ftLastWriteTime);
    info.permissions = modeBits(h.dwFileAttributes);
    info.id.device = h.dwVolumeSerialNumber;
    info.id.inode = static_cast<std::uint64_t>(h.nFileIndexHigh) << 32 | h.nFileIndexLow;
}

HANDLE osHandle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// A C runtime descriptor that owns h (closed with it); invalid, with h
// closed, when the runtime's table is full.
FileHandle adopt(HANDLE h, int flags)
{
    if (h == INVALID_HANDLE_VALUE)
        return FileHandle();
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
        CloseHandle(h);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return FileHandle();
    }
    return FileHandle(fd);
}

// Opens a file or directory to read its facts; links are followed.
HANDLE openForFacts(const std::wstring& path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool facts(HANDLE h, FileInfo& info)
{
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h, &data))
        return false;
    fillInfo(data, GetFileType(h) == FILE_TYPE_DISK, info);
    return true;
}

// Reads or writes at offset with the file pointer put back afterwards, so a
// stream over the same handle keeps its position; the count done before the
// end of the file or an error.
template <class Op> std::size_t positioned(HANDLE h, std::size_t len, std::int64_t offset, Op op)
{
    if (offset < 0)
        return 0;
    LARGE_INTEGER zero{};
    LARGE_INTEGER saved{};
    const bool restore = SetFilePointerEx(h, zero, &saved, FILE_CURRENT) != FALSE;
    std::size_t done = 0;
    while (done < len) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD chunk = len - done > kChunk ? kChunk : static_cast<DWORD>(len - done);
        DWORD n = 0;
        if (!op(done, chunk, n, ov) || n == 0)
            break;
        done += n;
    }
    if (restore) {
        const DWORD err = GetLastError();
        SetFilePointerEx(h, saved, nullptr, FILE_BEGIN);
        SetLastError(err);
    }
    return done;
}

std::size_t readAtHandle(HANDLE h, void* buf, std::size_t len, std::int64_t offset)
{
    return positioned(h, len, offset, [&](std::size_t done, DWORD chunk, DWORD& n, OVERLAPPED& ov) {
        return ReadFile(h, static_cast<char*>(buf) + done, chunk, &n, &ov) != FALSE;
    });
}

std::size_t writeAtHandle(HANDLE h, const void* buf, std::size_t len, std::int64_t offset)
{
    return positioned(h, len, offset, [&](std::size_t done, DWORD chunk, DWORD& n, OVERLAPPED& ov) {
        return WriteFile(h, static_cast<const char*>(buf) + done, chunk, &n, &ov) != FALSE;
    });
}

// A name-surrogate reparse point (symbolic link or junction) stands for
// another file; other reparse points (deduplicated or cloud files) are the
// file itself.
bool isLinkEntry(const WIN32_FIND_DATAW& e)
{
    return (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        && (e.dwReserved0 == IO_REPARSE_TAG_SYMLINK || e.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

bool isDots(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

std::wstring withSeparator(std::wstring dir)
{
    if (!dir.empty() && dir.back() != L'\\')
        dir.push_back(L'\\');
    return dir;
}

// The entries of a directory except "." and ".."; false when it cannot be
// searched. An empty drive root has no entries at all.
bool entriesOf(const std::wstring& dir, std::vector<WIN32_FIND_DATAW>& out)
{
    WIN32_FIND_DATAW data;
    const std::wstring pattern = withSeparator(dir) + L"*";
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        const DWORD attrs = GetFileAttributesW(dir.c_str());
        SetLastError(err);
        return err == ERROR_FILE_NOT_FOUND && attrs != INVALID_FILE_ATTRIBUTES
            && (attrs & FILE_ATTRIBUTE_DIRECTORY);
    }
    do {
        if (!isDots(data.cFileName))
            out.push_back(data);
    } while (FindNextFileW(find, &data));
    const DWORD err = GetLastError();
    FindClose(find);
    SetLastError(err);
    return err == ERROR_NO_MORE_FILES;
}

// Empties dir: links are removed themselves, never followed. Read-only
// files are not forced: they stop the walk, as Windows refuses to delete them.
bool emptyTree(const std::wstring& dir)
{
    std::vector<WIN32_FIND_DATAW> entries;
    if (!entriesOf(dir, entries))
        return false;
    for (const WIN32_FIND_DATAW& e : entries) {
        const std::wstring path = withSeparator(dir) + e.cFileName;
        const bool directory = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool ok;
        if (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            ok = directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
        else if (directory)
            ok = emptyTree(path) && RemoveDirectoryW(path.c_str());
        else
            ok = DeleteFileW(path.c_str()) != FALSE;
        if (!ok)
            return false;
    }
    return true;
}

bool splitPath(const std::string& fsPath, std::string& dir, std::string& base)
{
    const std::size_t slash = fsPath.find_last_of("/\\");
    dir = slash == std::string::npos ? std::string(".") : fsPath.substr(0, slash + 1);
    base = slash == std::string::npos ? fsPath : fsPath.substr(slash + 1);
    return !base.empty();
}

// A writer that died between creating its temporary file and the rename
// left it behind; every writer holds the lock while its file exists.
void removeStaleTemps(const std::string& dir, const std::string& prefix)
{
    std::wstring wideDir;
    if (!win::widePath(dir, wideDir))
        return;
    std::vector<WIN32_FIND_DATAW> entries;
    entriesOf(wideDir, entries);
    for (const WIN32_FIND_DATAW& e : entries) {
        if (!(e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isReplaceTemporary(win::toUtf8(e.cFileName), prefix))
            DeleteFileW((withSeparator(wideDir) + e.cFileName).c_str());
    }
}

HANDLE createTemp(const std::string& prefix, std::wstring& name)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[6];
        if (!randomBytes(bytes, sizeof bytes))
            return INVALID_HANDLE_VALUE;
        std::string candidate = prefix;
        for (unsigned char b : bytes)
            candidate.push_back(kChars[b % (sizeof kChars - 1)]);
        if (!win::widePath(candidate, name))
            return INVALID_HANDLE_VALUE;
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

bool writeAllHandle(HANDLE h, const void* buf, std::size_t len)
{
    const auto* p = static_cast<const char*>(buf);
    while (len > 0) {
        const DWORD chunk = len > kChunk ? kChunk : static_cast<DWORD>(len);
        DWORD n = 0;
        if (!WriteFile(h, p, chunk, &n, nullptr) || n == 0)
            return false;
        p += n;
        len -= n;
    }
    return true;
}

// The access, creation rule and C runtime flags of a stdio mode.
struct StreamMode {
    DWORD access = 0;
    DWORD disposition = 0;
    bool truncate = false;
    int flags = 0;
};

bool parseMode(const char* mode, StreamMode& m)
{
    if (!mode || !*mode)
        return false;
    const bool plus = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        m.access = plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        m.disposition = OPEN_EXISTING;
        m.flags = plus ? _O_RDWR : _O_RDONLY;
        break;
    case 'w':
        m.access = plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        m.disposition = OPEN_ALWAYS;
        m.truncate = true;
        m.flags = plus ? _O_RDWR : _O_WRONLY;
        break;
    case 'a':
        m.access = plus ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        m.disposition = OPEN_ALWAYS;
        m.flags = (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
        break;
    default:
        return false;
    }
    m.flags |= _O_BINARY;
    return true;
}

// Renames from over to. A reader that opened the file without sharing its
// deletion (the C runtime's streams, the profile functions) keeps any rename
// over it from happening while it reads, a short while; the rename is tried
// again for up to kRenameTries times 5 ms.
bool renameOver(const std::wstring& from, const std::wstring& to)
{
    constexpr int kRenameTries = 400;
    for (int i = 0;; ++i) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD err = GetLastError();
        if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || i + 1 == kRenameTries)
            return false;
        Sleep(5);
    }
}

} // namespace

bool FileHandle::close()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || _close(fd) == 0;
}

bool fileInfo(const std::string& fsPath, FileInfo& info)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return false;
    HANDLE h = openForFacts(path);
    if (h != INVALID_HANDLE_VALUE) {
        const bool ok = facts(h, info);
        CloseHandle(h);
        if (ok)
            return true;
    } else {
        const DWORD err = GetLastError();
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED)
            return false;
    }
    // A file that cannot be opened even for its attributes (the paging file,
    // say) still has the facts of its directory entry, without an identity.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    info = FileInfo();
    info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.isRegular = !info.isDirectory && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
    info.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    info.modified = unixSeconds(data.ftLastWriteTime);
    info.permissions = modeBits(data.dwFileAttributes);
    return true;
}

bool isDirectory(const std::string& fsPath)
{
    FileInfo info;
    return fileInfo(fsPath, info) && info.isDirectory;
}

std::int64_t fileCreateTime(const std::string& fsPath)
{
    std::wstring path;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!win::widePath(fsPath, path) || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return unixSeconds(data.ftCreationTime);
}

FileHandle openRegularForRead(const std::string& fsPath, FileInfo* info)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return FileHandle();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A directory is refused as not a regular file, not as access denied.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            const DWORD attrs = GetFileAttributesW(path.c_str());
            SetLastError(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)
                             ? ERROR_INVALID_PARAMETER
                             : ERROR_ACCESS_DENIED);
        }
        return FileHandle();
    }
    FileInfo found;
    if (!facts(h, found) || !found.isRegular) {
        CloseHandle(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FileHandle();
    }
    if (info)
        *info = found;
    return adopt(h, _O_RDONLY | _O_BINARY);
}

FileHandle openForWrite(const std::string& fsPath, bool truncate)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return FileHandle();
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FileHandle();
    // Emptied in place: the file keeps its attributes and identity.
    if (truncate && !SetEndOfFile(h)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        SetLastError(err);
        return FileHandle();
    }
    return adopt(h, _O_WRONLY | _O_BINARY);
}

bool createFileIfMissing(const std::string& fsPath)
{
    return openForWrite(fsPath, false).valid();
}

std::ptrdiff_t readFull(const FileHandle& file, void* buf, std::size_t len)
{
    HANDLE h = osHandle(file.get());
    auto* p = static_cast<char*>(buf);
    std::size_t have = 0;
    while (have < len) {
        const DWORD chunk = len - have > kChunk ? kChunk : static_cast<DWORD>(len - have);
        DWORD n = 0;
        if (!ReadFile(h, p + have, chunk, &n, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        if (n == 0)
            break;
        have += n;
    }
    return static_cast<std::ptrdiff_t>(have);
}

bool writeAll(const FileHandle& file, const void* buf, std::size_t len)
{
    return writeAllHandle(osHandle(file.get()), buf, len);
}

bool regularFileSize(const FileHandle& file, std::uint64_t& size)
{
    HANDLE h = osHandle(file.get());
    FileInfo info;
    if (!facts(h, info) || !info.isRegular)
        return false;
    size = static_cast<std::uint64_t>(info.size);
    return true;
}

std::size_t readAt(const FileHandle& file, void* buf, std::size_t len, std::int64_t offset)
{
    return readAtHandle(osHandle(file.get()), buf, len, offset);
}

bool removeFile(const std::string& fsPath)
{
    std::wstring path;
    return win::widePath(fsPath, path) && DeleteFileW(path.c_str());
}

bool isSymbolicLink(const std::string& fsPath)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return false;
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // The reparse tag is in the directory entry.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    FindClose(find);
    return isLinkEntry(data);
}

ReplaceResult replaceFile(const std::string& fsPath, const std::string& data, const unsigned int* permissions)
{
    std::string dir;
    std::string base;
    std::wstring target;
    if (!splitPath(fsPath, dir, base) || !win::widePath(fsPath, target))
        return ReplaceResult::NoTemporary;
    const std::string prefix = "." + base + ".tmp.";
    removeStaleTemps(dir, prefix);
    std::wstring tmp;
    HANDLE h = createTemp(fsPath.substr(0, fsPath.size() - base.size()) + prefix, tmp);
    if (h == INVALID_HANDLE_VALUE)
        return ReplaceResult::NoTemporary;
    bool ok = writeAllHandle(h, data.data(), data.size()) && FlushFileBuffers(h);
    ok = CloseHandle(h) && ok;
    // Only the write bit has a Windows form: the read-only attribute.
    if (ok && permissions && !(*permissions & 0200))
        ok = SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_READONLY) != FALSE;
    // Write-through: the rename itself reaches the disk before the call returns.
    if (ok)
        ok = renameOver(tmp, target);
    if (!ok) {
        const DWORD err = GetLastError();
        SetFileAttributesW(tmp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(tmp.c_str());
        SetLastError(err);
        return ReplaceResult::WriteFailed;
    }
    return ReplaceResult::Ok;
}

FileLock::FileLock(const std::string& fsPath)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    // The whole range, exclusively; held until the handle closes.
    OVERLAPPED ov{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &ov)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        SetLastError(err);
        return;
    }
    m_file = adopt(h, _O_RDWR | _O_BINARY);
}

bool renameNoReplace(const std::string& from, const std::string& to)
{
    std::wstring source;
    std::wstring target;
    // Without MOVEFILE_REPLACE_EXISTING an existing target fails the move.
    return win::widePath(from, source) && win::widePath(to, target) && MoveFileExW(source.c_str(), target.c_str(), 0);
}

bool copyFile(const std::string& from, const std::string& to)
{
    std::wstring source;
    std::wstring target;
    if (!win::widePath(from, source) || !win::widePath(to, target))
        return false;
    const bool targetExisted = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    // Fails when the target exists; keeps the attributes and the last-write time.
    if (CopyFileW(source.c_str(), target.c_str(), TRUE))
        return true;
    const DWORD err = GetLastError();
    // A copy that failed part way (a full disk) leaves no partial target.
    if (!targetExisted && err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS
        && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(target.c_str());
    }
    SetLastError(err);
    return false;
}

bool makeDirectory(const std::string& fsPath, bool existingOk)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return false;
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    const DWORD err = GetLastError();
    if (existingOk && err == ERROR_ALREADY_EXISTS && isDirectory(fsPath))
        return true;
    SetLastError(err);
    return false;
}

bool removeDirectory(const std::string& fsPath)
{
    std::wstring path;
    return win::widePath(fsPath, path) && RemoveDirectoryW(path.c_str());
}

bool removeTree(const std::string& fsPath)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return false;
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
        return false;
    // A link as the top would lead the walk outside the tree.
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(ERROR_DIRECTORY);
        return false;
    }
    return emptyTree(path) && RemoveDirectoryW(path.c_str());
}

bool listDirectory(const std::string& fsPath, const std::function<void(const DirEntry&)>& fn)
{
    std::wstring dir;
    std::vector<WIN32_FIND_DATAW> entries;
    if (!win::widePath(fsPath, dir) || !entriesOf(dir, entries))
        return false;
    for (const WIN32_FIND_DATAW& e : entries) {
        DirEntry entry;
        entry.name = win::toUtf8(e.cFileName);
        entry.isDirectory = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entry.size = static_cast<std::uint64_t>(e.nFileSizeHigh) << 32 | e.nFileSizeLow;
        entry.modified = unixSeconds(e.ftLastWriteTime);
        // A link is described by its target; a dangling one by itself.
        if (isLinkEntry(e)) {
            HANDLE h = openForFacts(withSeparator(dir) + e.cFileName);
            FileInfo target;
            if (h != INVALID_HANDLE_VALUE) {
                if (facts(h, target)) {
                    entry.isDirectory = target.isDirectory;
                    entry.size = static_cast<std::uint64_t>(target.size);
                    entry.modified = target.modified;
                }
                CloseHandle(h);
            }
        }
        fn(entry);
    }
    return true;
}

std::string currentDirectory()
{
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return std::string();
    std::wstring buf(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, &buf[0]);
    if (got == 0 || got >= n)
        return std::string();
    buf.resize(got);
    return win::toUtf8(buf);
}

std::string canonicalPath(const std::string& fsPath)
{
    std::wstring path;
    if (!win::widePath(fsPath, path))
        return std::string();
    HANDLE h = openForFacts(path);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, &buf[0], static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n >= buf.size()) {
        buf.assign(n + 1, L'\0');
        n = GetFinalPathNameByHandleW(h, &buf[0], static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(h);
    if (n == 0 || n >= buf.size())
        return std::string();
    buf.resize(n);
    // "\\?\C:\x" is "C:\x"; "\\?\UNC\server\share" is "\\server\share".
    if (buf.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        buf = L"\\\\" + buf.substr(8);
    else if (buf.compare(0, 4, L"\\\\?\\") == 0)
        buf.erase(0, 4);
    return win::toUtf8(buf);
}

std::string fullPath(const std::string& fsPath)
{
    std::wstring path;
    if (fsPath.empty())
        return currentDirectory();
    if (!win::widePath(fsPath, path))
        return std::string();
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::string();
    std::wstring buf(n, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), n, &buf[0], nullptr);
    if (got == 0 || got >= n)
        return std::string();
    buf.resize(got);
    return win::toUtf8(buf);
}

std::FILE* openStream(const std::string& fsPath, const char* mode)
{
    StreamMode m;
    std::wstring path;
    if (!parseMode(mode, m) || !win::widePath(fsPath, path))
        return nullptr;
    // Not FILE_FLAG_BACKUP_SEMANTICS: a directory cannot be opened.
    HANDLE h = CreateFileW(path.c_str(), m.access, kShareAll, nullptr, m.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    if (m.truncate && !SetEndOfFile(h)) {
        const DWORD err = GetLastError();
        CloseHandle(h);
        SetLastError(err);
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), m.flags);
    if (fd < 0) {
        CloseHandle(h);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    // The stream owns the descriptor, and the descriptor the handle.
    std::FILE* f = _fdopen(fd, mode);
    if (!f) {
        _close(fd);
        return nullptr;
    }
    // A write-only appending stream starts at the end, as the C library of
    // Linux has it ("a+" reads from the start there too); the Windows one
    // starts at 0 until the first write.
    if ((m.flags & _O_APPEND) && !(m.flags & _O_RDWR) && _fseeki64(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool streamSeek(std::FILE* f, std::int64_t offset, int whence)
{
    return _fseeki64(f, offset, whence) == 0;
}

std::int64_t streamTell(std::FILE* f)
{
    return _ftelli64(f);
}

std::int64_t streamFileSize(std::FILE* f)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(osHandle(_fileno(f)), &size))
        return -1;
    return size.QuadPart;
}

std::size_t streamRead(std::FILE* f, void* buf, std::size_t len)
{
    return std::fread(buf, 1, len, f);
}

std::size_t streamWrite(std::FILE* f, const void* buf, std::size_t len)
{
    return std::fwrite(buf, 1, len, f);
}

std::size_t streamReadAt(std::FILE* f, void* buf, std::size_t len, std::int64_t offset)
{
    return readAtHandle(osHandle(_fileno(f)), buf, len, offset);
}

std::size_t streamWriteAt(std::FILE* f, const void* buf, std::size_t len, std::int64_t offset)
{
    return writeAtHandle(osHandle(_fileno(f)), buf, len, offset);
}

} // namespace platform
} // namespace VELLORA
