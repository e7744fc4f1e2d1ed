#include "platform/VLFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/VLRandom.h"

namespace VELLORA {
namespace platform {

bool FileHandle::close()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}

namespace {

void fillInfo(const struct stat& st, FileInfo& info)
{
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isRegular = S_ISREG(st.st_mode);
    info.size = static_cast<std::int64_t>(st.st_size);
    info.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info.permissions = static_cast<unsigned int>(st.st_mode & 07777);
    info.id.device = static_cast<std::uint64_t>(st.st_dev);
    info.id.inode = static_cast<std::uint64_t>(st.st_ino);
}

// Repeats a positioned read or write, op(done) handling the bytes from done on,
// until len bytes, the end of the file or an error; the count done.
template <class Op> std::size_t untilDone(std::size_t len, Op op)
{
    std::size_t total = 0;
    while (total < len) {
        const ssize_t n = op(total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

std::size_t preadFull(int fd, void* buf, std::size_t len, std::int64_t offset)
{
    return untilDone(len, [&](std::size_t done) {
        return ::pread(fd, static_cast<char*>(buf) + done, len - done,
            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

std::size_t pwriteFull(int fd, const void* buf, std::size_t len, std::int64_t offset)
{
    return untilDone(len, [&](std::size_t done) {
        return ::pwrite(fd, static_cast<const char*>(buf) + done, len - done,
            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

// Empties the directory open as dirFd and closes it. Entries are looked at
// without following links, so a link is removed itself and nothing outside
// the tree is reached.
bool removeTreeAt(int dirFd)
{
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (ok) {
        errno = 0;
        struct dirent* e = readdir(dir);
        if (!e) {
            ok = errno == 0;
            break;
        }
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ok = sub >= 0 && removeTreeAt(sub) && unlinkat(dirfd(dir), name, AT_REMOVEDIR) == 0;
        } else {
            ok = unlinkat(dirfd(dir), name, 0) == 0;
        }
    }
    closedir(dir);
    return ok;
}

} // namespace

bool fileInfo(const std::string& fsPath, FileInfo& info)
{
    if (fsPath.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    if (::stat(fsPath.c_str(), &st) != 0)
        return false;
    fillInfo(st, info);
    return true;
}

bool isDirectory(const std::string& fsPath)
{
    FileInfo info;
    return fileInfo(fsPath, info) && info.isDirectory;
}

std::int64_t fileCreateTime(const std::string& fsPath)
{
    if (fsPath.empty())
        return 0;
    struct statx stx;
    if (statx(AT_FDCWD, fsPath.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_CTIME, &stx) != 0)
        return 0;
    // Not every file system records a birth time (ext4 and btrfs do, tmpfs
    // before 5.x and many network file systems do not).
    if (stx.stx_mask & STATX_BTIME)
        return stx.stx_btime.tv_sec;
    return stx.stx_ctime.tv_sec;
}

FileHandle openRegularForRead(const std::string& fsPath, FileInfo* info)
{
    FileHandle file(::open(fsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.valid())
        return file;
    struct stat st;
    if (fstat(file.get(), &st) != 0)
        return FileHandle();
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return FileHandle();
    }
    if (info)
        fillInfo(st, *info);
    return file;
}

FileHandle openForWrite(const std::string& fsPath, bool truncate)
{
    return FileHandle(::open(fsPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666));
}

bool createFileIfMissing(const std::string& fsPath)
{
    // No O_TRUNC: a file that appeared meanwhile keeps its content.
    return openForWrite(fsPath, false).valid();
}

std::ptrdiff_t readFull(const FileHandle& file, void* buf, std::size_t len)
{
    auto* p = static_cast<char*>(buf);
    std::size_t have = 0;
    while (have < len) {
        const ssize_t n = ::read(file.get(), p + have, len - have);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    return static_cast<std::ptrdiff_t>(have);
}

bool writeAll(const FileHandle& file, const void* buf, std::size_t len)
{
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(file.get(), p + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool regularFileSize(const FileHandle& file, std::uint64_t& size)
{
    struct stat st;
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::size_t readAt(const FileHandle& file, void* buf, std::size_t len, std::int64_t offset)
{
    return preadFull(file.get(), buf, len, offset);
}

bool removeFile(const std::string& fsPath)
{
    return !fsPath.empty() && ::unlink(fsPath.c_str()) == 0;
}

bool isSymbolicLink(const std::string& fsPath)
{
    struct stat st;
    return lstat(fsPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// A writer killed between creating its temporary file and the rename leaves
// the file behind. Every writer holds the lock while its temporary file
// exists, so whatever matches the name now belongs to a dead writer.
void removeStaleTemps(const std::string& dir, const std::string& prefix)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (isReplaceTemporary(e->d_name, prefix))
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Creates "<prefix>XXXXXX" with the default mode (unlike mkstemp's 0600, so
// that a new file gets the mode the umask gives).
FileHandle createTemp(const std::string& prefix, std::string& name)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[6];
        if (!randomBytes(bytes, sizeof bytes))
            return FileHandle();
        name = prefix;
        for (unsigned char b : bytes)
            name.push_back(kChars[b % (sizeof kChars - 1)]);
        FileHandle f(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (f.valid() || errno != EEXIST)
            return f;
    }
    return FileHandle();
}

} // namespace

ReplaceResult replaceFile(const std::string& fsPath, const std::string& data, const unsigned int* permissions)
{
    const std::size_t slash = fsPath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : fsPath.substr(0, slash));
    const std::string base = slash == std::string::npos ? fsPath : fsPath.substr(slash + 1);
    const std::string prefix = "." + base + ".tmp.";
    removeStaleTemps(dir, prefix);
    std::string tmp;
    FileHandle file = createTemp((slash == std::string::npos ? std::string() : fsPath.substr(0, slash + 1)) + prefix,
                                 tmp);
    if (!file.valid())
        return ReplaceResult::NoTemporary;
    bool ok = !permissions || fchmod(file.get(), *permissions & 07777) == 0 || errno == EPERM;
    ok = ok && writeAll(file, data.data(), data.size()) && ::fsync(file.get()) == 0;
    ok = file.close() && ok;
    if (ok && ::rename(tmp.c_str(), fsPath.c_str()) != 0)
        ok = false;
    if (!ok) {
        const int err = errno;
        ::unlink(tmp.c_str());
        errno = err;
        return ReplaceResult::WriteFailed;
    }
    // The rename itself must reach the disk too.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ReplaceResult::Ok;
}

FileLock::FileLock(const std::string& fsPath)
    : m_file(::open(fsPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
{
    if (!m_file.valid())
        return;
    int rc;
    do {
        rc = flock(m_file.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        m_file = FileHandle();
}

bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // File systems without RENAME_NOREPLACE: link refuses an existing target
    // just as well, but only works for files.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool copyFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL: a target that appeared after the caller's check is not overwritten.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    bool useCopyRange = true;
    std::vector<char> buf;
    for (;;) {
        ssize_t n;
        if (useCopyRange) {
            n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                useCopyRange = false;
                continue;
            }
        } else {
            if (buf.empty())
                buf.resize(1 << 20);
            n = ::read(in, buf.data(), buf.size());
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    n = -1;
                    break;
                }
                done += w;
            }
        }
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
    }
    if (ok) {
        // Like the Windows copy, the copy keeps the source's last-write time.
        const struct timespec times[2] = { st.st_atim, st.st_mtim };
        futimens(out, times);
    }
    if (::close(out) != 0)
        ok = false;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

bool makeDirectory(const std::string& fsPath, bool existingOk)
{
    if (::mkdir(fsPath.c_str(), 0777) == 0)
        return true;
    return existingOk && errno == EEXIST && isDirectory(fsPath);
}

bool removeDirectory(const std::string& fsPath)
{
    return ::rmdir(fsPath.c_str()) == 0;
}

bool removeTree(const std::string& fsPath)
{
    const int fd = ::open(fsPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    return removeTreeAt(fd) && removeDirectory(fsPath);
}

bool listDirectory(const std::string& fsPath, const std::function<void(const DirEntry&)>& fn)
{
    DIR* dir = opendir(fsPath.c_str());
    if (!dir)
        return false;
    for (;;) {
        struct dirent* e = readdir(dir);
        if (!e)
            break;
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st;
        // A dangling link is still an entry: describe the link itself.
        if (fstatat(dirfd(dir), name, &st, 0) != 0 && fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        DirEntry entry;
        entry.name = name;
        entry.isDirectory = S_ISDIR(st.st_mode);
        entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        fn(entry);
    }
    closedir(dir);
    return true;
}

std::string currentDirectory()
{
    std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), &free);
    return cwd ? std::string(cwd.get()) : std::string();
}

std::string fullPath(const std::string& fsPath)
{
    std::string full;
    if (fsPath.empty() || fsPath[0] != '/') {
        full = currentDirectory();
        if (full.empty())
            return std::string();
        full.push_back('/');
    }
    full += fsPath;

    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= full.size()) {
        std::size_t end = full.find('/', start);
        if (end == std::string::npos)
            end = full.size();
        const std::string part = full.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts) {
        result.push_back('/');
        result += part;
    }
    return result.empty() ? std::string("/") : result;
}

std::string canonicalPath(const std::string& fsPath)
{
    char resolved[PATH_MAX];
    return ::realpath(fsPath.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::FILE* openStream(const std::string& fsPath, const char* mode)
{
    // "e": close-on-exec, so a child process never inherits the stream.
    const std::string withCloexec = std::string(mode) + "e";
    std::FILE* f = std::fopen(fsPath.c_str(), withCloexec.c_str());
    if (!f)
        return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool streamSeek(std::FILE* f, std::int64_t offset, int whence)
{
    return fseeko(f, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t streamTell(std::FILE* f)
{
    return static_cast<std::int64_t>(ftello(f));
}

std::int64_t streamFileSize(std::FILE* f)
{
    struct stat st;
    if (fstat(fileno(f), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::size_t streamRead(std::FILE* f, void* buf, std::size_t len)
{
    return fread_unlocked(buf, 1, len, f);
}

std::size_t streamWrite(std::FILE* f, const void* buf, std::size_t len)
{
    return fwrite_unlocked(buf, 1, len, f);
}

std::size_t streamReadAt(std::FILE* f, void* buf, std::size_t len, std::int64_t offset)
{
    return preadFull(fileno(f), buf, len, offset);
}

std::size_t streamWriteAt(std::FILE* f, const void* buf, std::size_t len, std::int64_t offset)
{
    return pwriteFull(fileno(f), buf, len, offset);
}

} // namespace platform
} // namespace VELLORA
