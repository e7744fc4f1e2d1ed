#include "vlcommon/storage/VLFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "vlcommon/crypto/VLMD5.h"
#include "platform/VLFsPath.h"

namespace VELLORA {

using platform::toFsPath;

class VLFilePrivate {
public:
    enum LastOp { OP_NONE, OP_READ, OP_WRITE };

    FILE* file = nullptr;
    LastOp lastOp = OP_NONE;
    bool append = false;

    // stdio demands a positioning call between a write and a following read
    // (and the reverse); callers of a device mix them freely.
    void prepare(LastOp op)
    {
        if (lastOp != OP_NONE && lastOp != op)
            fseeko(file, 0, SEEK_CUR);
        lastOp = op;
    }
};

namespace {

constexpr std::size_t kStreamBuffer = 64 * 1024;

// The stdio mode for a set of open bits, following the standard table of
// iostream open modes; null for a combination outside it.
const char* stdioMode(int mode)
{
    const bool r = mode & VLFile::OPEN_READ;
    const bool w = mode & VLFile::OPEN_WRITE;
    const bool t = mode & VLFile::OPEN_TRUNCATE;
    const bool a = mode & VLFile::OPEN_APPEND;
    if (!r && !w)
        return nullptr;
    if (t && (a || !w))
        return nullptr;
    if (a)
        return r ? "a+be" : "abe";
    if (r && w)
        return t ? "w+be" : "r+be";
    if (r)
        return "rbe";
    return "wbe";
}

bool statPath(const std::string& path, struct stat& st)
{
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    return ::stat(toFsPath(path).c_str(), &st) == 0;
}

} // namespace

VLFile::VLFile()
    : m_d(new VLFilePrivate)
{
}

VLFile::~VLFile()
{
    // Not the virtual Close: a derived part is already gone here.
    if (m_d->file)
        fclose(m_d->file);
    delete m_d;
}

bool VLFile::Open(const std::string& path, int mode)
{
    Close();
    if (path.empty())
        return false;
    const std::string fsPath = toFsPath(path);
    if (!IsFileExist(path)) {
        if (!(mode & OPEN_CREATE))
            return false;
        // No O_TRUNC: a file that appeared meanwhile keeps its content.
        const int fd = ::open(fsPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
    }
    const char* stdio = stdioMode(mode);
    if (!stdio)
        return false;
    FILE* f = fopen(fsPath.c_str(), stdio);
    if (!f) {
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        return false;
    }
    setvbuf(f, nullptr, _IOFBF, kStreamBuffer);
    m_d->file = f;
    m_d->lastOp = VLFilePrivate::OP_NONE;
    m_d->append = (mode & OPEN_APPEND) != 0;
    return true;
}

void VLFile::Close()
{
    if (m_d->file) {
        fclose(m_d->file);
        m_d->file = nullptr;
    }
}

std::int64_t VLFile::GetSize()
{
    FILE* f = m_d->file;
    if (!f)
        return 0;
    // Seeking to the end and back would throw the read buffer away on every
    // call, and streams ask for the size before each length-prefixed item.
    // Buffered writes all end at the current position (any seek flushes), so
    // the size is the larger of what the system knows and that position.
    struct stat st;
    if (fstat(fileno(f), &st) != 0)
        return 0;
    std::int64_t size = st.st_size;
    if (m_d->lastOp == VLFilePrivate::OP_WRITE) {
        const std::int64_t pos = ftello(f);
        if (pos > size)
            size = pos;
    }
    clearerr(f);
    return size;
}

bool VLFile::Seek(std::int64_t offset, SEEK_TYPE from)
{
    FILE* f = m_d->file;
    if (!f)
        return false;
    int whence;
    switch (from) {
    case SEEK_FROM_BEGIN:
        whence = SEEK_SET;
        break;
    case SEEK_FROM_CURRENT:
        whence = SEEK_CUR;
        break;
    case SEEK_FROM_END:
        whence = SEEK_END;
        break;
    default:
        return false;
    }
    const bool ok = fseeko(f, offset, whence) == 0;
    m_d->lastOp = VLFilePrivate::OP_NONE;
    clearerr(f);
    return ok;
}

std::int64_t VLFile::GetPos()
{
    FILE* f = m_d->file;
    if (!f)
        return 0;
    const std::int64_t pos = ftello(f);
    clearerr(f);
    return pos;
}

int VLFile::ReadData(char* buf, int len)
{
    FILE* f = m_d->file;
    if (!f)
        return -1;
    if (len < 1 || !buf)
        return 0;
    m_d->prepare(VLFilePrivate::OP_READ);
    if (static_cast<std::size_t>(len) >= kStreamBuffer) {
        // stdio reads a large request straight into the caller's buffer only
        // when the position is block-aligned; otherwise every byte is copied
        // twice (an encrypted file's content starts at 36). Read at the
        // position directly and move the stream behind what was read.
        const off_t pos = ftello(f);
        if (pos >= 0) {
            std::size_t total = 0;
            while (total < static_cast<std::size_t>(len)) {
                const ssize_t r = pread(fileno(f), buf + total, static_cast<std::size_t>(len) - total,
                                        pos + static_cast<off_t>(total));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                total += static_cast<std::size_t>(r);
            }
            fseeko(f, pos + static_cast<off_t>(total), SEEK_SET);
            m_d->lastOp = VLFilePrivate::OP_NONE;
            clearerr(f);
            return static_cast<int>(total);
        }
    }
    const std::size_t n = fread_unlocked(buf, 1, static_cast<std::size_t>(len), f);
    clearerr(f);
    return static_cast<int>(n);
}

int VLFile::WriteData(const char* buf, int len, std::int64_t pos)
{
    if (!Seek(pos, SEEK_FROM_BEGIN))
        return -1;
    return WriteData(buf, len);
}

int VLFile::WriteData(const char* buf, int len)
{
    FILE* f = m_d->file;
    if (!f)
        return -1;
    if (len < 1)
        return len;
    if (!buf)
        return -1;
    m_d->prepare(VLFilePrivate::OP_WRITE);
    // As for reads: a large write goes to the file directly (after what is
    // buffered) instead of through the buffer. Appending keeps stdio, which
    // knows where the end is.
    if (static_cast<std::size_t>(len) >= kStreamBuffer && !m_d->append && fflush(f) == 0) {
        const off_t pos = ftello(f);
        if (pos >= 0) {
            std::size_t total = 0;
            while (total < static_cast<std::size_t>(len)) {
                const ssize_t w = pwrite(fileno(f), buf + total, static_cast<std::size_t>(len) - total,
                                         pos + static_cast<off_t>(total));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    break;
                total += static_cast<std::size_t>(w);
            }
            fseeko(f, pos + static_cast<off_t>(total), SEEK_SET);
            m_d->lastOp = VLFilePrivate::OP_NONE;
            clearerr(f);
            return total == static_cast<std::size_t>(len) ? len : -1;
        }
    }
    const std::size_t n = fwrite_unlocked(buf, 1, static_cast<std::size_t>(len), f);
    const bool good = n == static_cast<std::size_t>(len) && !ferror(f);
    clearerr(f);
    return good ? len : -1;
}

bool VLFile::isOpen() const
{
    return m_d->file != nullptr;
}

bool VLFile::AtEnd()
{
    const std::int64_t pos = VLFile::GetPos();
    return pos < 0 || pos >= VLFile::GetSize();
}

void VLFile::FlushBuffers()
{
    if (m_d->file) {
        fflush(m_d->file);
        clearerr(m_d->file);
    }
}

VLByteArray VLFile::ReadAll()
{
    if (!isOpen())
        return VLByteArray();
    const std::int64_t size = VLFile::GetSize();
    if (size <= 0 || size > INT_MAX)
        return VLByteArray();
    if (!VLFile::Seek(0, SEEK_FROM_BEGIN))
        return VLByteArray();
    VLByteArray data(static_cast<int>(size), '\0');
    const int n = VLFile::ReadData(data.getData(), static_cast<int>(size));
    if (n <= 0)
        return VLByteArray();
    // The file may have shrunk since it was measured.
    if (n < size)
        data.resize(n);
    return data;
}

VLByteArray VLFile::ReadData(int len)
{
    if (len < 1)
        return VLByteArray();
    VLByteArray data(len, '\0');
    const int n = ReadData(data.getData(), len);
    if (n < 0)
        return VLByteArray();
    data.resize(n);
    return data;
}

VLByteArray VLFile::ReadFile(const std::string& path)
{
    VLFile f;
    if (!f.Open(path, OPEN_READ))
        return VLByteArray();
    return f.ReadAll();
}

bool VLFile::WriteFile(const std::string& path, const VLByteArray& data)
{
    VLFile f;
    if (!f.Open(path, OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE))
        return false;
    if (f.WriteData(data.constData(), data.size()) != data.size())
        return false;
    // A full disk shows only when the buffer is handed over.
    return fflush(f.m_d->file) == 0;
}

bool VLFile::IsFileExist(const std::string& path)
{
    struct stat st;
    return statPath(path, st);
}

std::int64_t VLFile::GetFileSize(const std::string& path)
{
    struct stat st;
    if (!statPath(path, st) || S_ISDIR(st.st_mode))
        return 0;
    return st.st_size;
}

std::int64_t VLFile::GetFileCreateTime(const std::string& path)
{
    if (path.empty())
        return 0;
    struct statx stx;
    if (statx(AT_FDCWD, toFsPath(path).c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_CTIME, &stx) != 0)
        return 0;
    // Not every file system records a birth time (ext4 and btrfs do, tmpfs
    // before 5.x and many network file systems do not).
    if (stx.stx_mask & STATX_BTIME)
        return stx.stx_btime.tv_sec;
    return stx.stx_ctime.tv_sec;
}

bool VLFile::RemoveFile(const std::string& path)
{
    if (path.empty())
        return false;
    if (::unlink(toFsPath(path).c_str()) != 0) {
        return false;
    }
    return true;
}

bool VLFile::RemoveFile(const std::string& dir, const std::string& name)
{
    return RemoveFile(dir + "\\" + name);
}

bool VLFile::RenameFile(std::string oldPath, std::string newPath)
{
    if (oldPath.empty() || newPath.empty())
        return false;
    const std::string from = toFsPath(oldPath);
    const std::string to = toFsPath(newPath);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return false;
    }
    // File systems without RENAME_NOREPLACE: link refuses an existing target
    // just as well, but only works for files.
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool VLFile::Copy(const std::string& src, const std::string& dst)
{
    if (src.empty() || dst.empty() || !IsFileExist(src) || IsFileExist(dst))
        return false;
    const int in = ::open(toFsPath(src).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // O_EXCL: a target that appeared after the check above is not overwritten.
    const std::string to = toFsPath(dst);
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
        // Like the platform copy, the copy keeps the source's last-write time.
        const struct timespec times[2] = { st.st_atim, st.st_mtim };
        futimens(out, times);
    }
    if (::close(out) != 0)
        ok = false;
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

std::string VLFile::GetFileName(const std::string& path)
{
    const std::size_t i = path.find_last_of("/\\");
    return i == std::string::npos ? path : path.substr(i + 1);
}

std::string VLFile::GetFilePath(const std::string& path)
{
    const std::size_t i = path.find_last_of("/\\");
    return i == std::string::npos ? std::string() : path.substr(0, i + 1);
}

std::string VLFile::getBaseName(const std::string& path)
{
    std::string name = GetFileName(path);
    const std::size_t i = name.rfind('.');
    if (i != std::string::npos)
        name.resize(i);
    return name;
}

std::string VLFile::getFileSuffix(const std::string& path)
{
    const std::size_t i = path.rfind('.');
    return i == std::string::npos ? path : path.substr(i + 1);
}

namespace {
std::string toBackslashes(std::string s)
{
    CorrectPathFormat(s);
    return s;
}
} // namespace

std::string VLFile::AddBackslashAtBegin(const std::string& s)
{
    std::string r = toBackslashes(s);
    if (r.empty() || r.front() != '\\')
        r.insert(r.begin(), '\\');
    return r;
}

std::string VLFile::AddBackslashAtend(const std::string& s)
{
    std::string r = toBackslashes(s);
    if (r.empty() || r.back() != '\\')
        r.push_back('\\');
    return r;
}

std::string VLFile::RmBackslashAtBegin(const std::string& s)
{
    std::string r = toBackslashes(s);
    if (!r.empty() && r.front() == '\\')
        r.erase(r.begin());
    return r;
}

std::string VLFile::RmBackslashAtend(const std::string& s)
{
    std::string r = toBackslashes(s);
    if (!r.empty() && r.back() == '\\')
        r.pop_back();
    return r;
}

std::string VLFile::FileNameIllegalCharDeal(const std::string& name)
{
    std::string r = name;
    for (char& c : r) {
        switch (c) {
        case '\\':
        case '/':
        case ':':
        case '*':
        case '\'':
        case '<':
        case '>':
        case '|':
        case '\r':
        case '\n':
            c = '-';
            break;
        default:
            break;
        }
    }
    return r;
}

int VLFile::GetFileMd5(const std::string& path, std::string& out)
{
    VLFile f;
    if (!f.Open(path, OPEN_READ))
        return -1;
    VLMD5 md5;
    std::vector<char> chunk(1048576);
    while (!f.AtEnd()) {
        const int n = f.ReadData(chunk.data(), static_cast<int>(chunk.size()));
        // A file that shrinks underneath, or a read error, would otherwise
        // keep AtEnd false for ever.
        if (n <= 0)
            return -1;
        md5.update(reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<unsigned>(n));
    }
    md5.finalize();
    unsigned char digest[16];
    if (!md5.get_digest(digest))
        return -1;
    out = VLMD5::translate(digest);
    return 0;
}

void CorrectPathFormat(std::string& path)
{
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
}

namespace {

bool isDirectory(const std::string& fsPath)
{
    struct stat st;
    return ::stat(fsPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePathCorrected(const std::string& path)
{
    if (path.empty())
        return true;
    const std::string fsPath = toFsPath(path);
    struct stat st;
    if (::stat(fsPath.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::size_t i = path.rfind('\\');
    if (i != std::string::npos && i > 0 && !makePathCorrected(path.substr(0, i)))
        return false;
    if (::mkdir(fsPath.c_str(), 0777) == 0)
        return true;
    // A trailing separator names the parent just made, and a concurrent
    // creator may have won the race: both leave the directory in place.
    if (errno == EEXIST && isDirectory(fsPath))
        return true;
    return false;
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
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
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

bool MakePath(const std::string& path)
{
    std::string p = path;
    CorrectPathFormat(p);
    return makePathCorrected(p);
}

bool CreateDir(const std::string& path)
{
    if (path.empty())
        return false;
    if (::mkdir(toFsPath(path).c_str(), 0777) != 0) {
        return false;
    }
    return true;
}

bool RemoveDir(const std::string& path)
{
    if (path.empty())
        return false;
    if (::rmdir(toFsPath(path).c_str()) != 0) {
        return false;
    }
    return true;
}

bool removePath(const std::string& path)
{
    if (path.empty())
        return false;
    const std::string fsPath = toFsPath(path);
    const int fd = ::open(fsPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (!removeTreeAt(fd))
        return false;
    return RemoveDir(path);
}

bool EntryInfoList(std::list<SysFileInfo>& out, const std::string& path, int filter)
{
    std::string dirPath = path;
    if (dirPath.empty() || (dirPath.back() != '\\' && dirPath.back() != '/'))
        dirPath.push_back('\\');
    CorrectPathFormat(dirPath);
    DIR* dir = opendir(toFsPath(dirPath).c_str());
    if (!dir) {
        return false;
    }
    for (;;) {
        struct dirent* e = readdir(dir);
        if (!e)
            break;
        const char* name = e->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        struct stat st;
        // A dangling link is still an entry: describe the link itself.
        if (fstatat(dirfd(dir), name, &st, 0) != 0 && fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const int type = S_ISDIR(st.st_mode) ? 2 : 1;
        if (!(filter & type))
            continue;
        SysFileInfo info;
        info.name = name;
        info.path = dirPath;
        info.size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) & 0xFFFFFFFFu);
        info.type = type;
        info.time = st.st_mtim.tv_sec;
        out.push_back(std::move(info));
    }
    closedir(dir);
    return true;
}

std::string AbsPath(const std::string& path)
{
    std::string full;
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    if (!absolute) {
        std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), &free);
        if (!cwd)
            return std::string();
        full = cwd.get();
        full.push_back('/');
    }
    full += path;

    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= full.size()) {
        std::size_t end = full.find_first_of("/\\", start);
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
    if (result.empty())
        result = "/";
    // The platform's full-path function works in a buffer of 260 characters,
    // terminator included.
    if (result.size() >= 260)
        return std::string();
    return result;
}

bool IsLocFile(const std::string& path)
{
    if (!path.empty() && (path[0] == '.' || path[0] == '/'))
        return true;
    if (path.size() > 1 && path[1] == ':')
        return true;
    return path.find(':') == std::string::npos;
}

} // namespace VELLORA
