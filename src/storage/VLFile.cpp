#include "vlcommon/storage/VLFile.h"

#include <climits>
#include <cstdio>
#include <vector>

#include "platform/VLFileSystem.h"
#include "vlcommon/crypto/VLMD5.h"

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
            platform::streamSeek(file, 0, SEEK_CUR);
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
        return r ? "a+b" : "ab";
    if (r && w)
        return t ? "w+b" : "r+b";
    if (r)
        return "rb";
    return "wb";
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
        if (!(mode & OPEN_CREATE) || !platform::createFileIfMissing(fsPath))
            return false;
    }
    const char* stdio = stdioMode(mode);
    if (!stdio)
        return false;
    FILE* f = platform::openStream(fsPath, stdio);
    if (!f)
        return false;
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
    // Appended bytes go to the end wherever the position is (and the Windows
    // C library counts an appending stream's position from where the file
    // pointer stood): those are handed over first.
    if (m_d->append && m_d->lastOp == VLFilePrivate::OP_WRITE)
        fflush(f);
    std::int64_t size = platform::streamFileSize(f);
    if (size < 0)
        return 0;
    if (m_d->lastOp == VLFilePrivate::OP_WRITE && !m_d->append) {
        const std::int64_t pos = platform::streamTell(f);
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
    const bool ok = platform::streamSeek(f, offset, whence);
    m_d->lastOp = VLFilePrivate::OP_NONE;
    clearerr(f);
    return ok;
}

std::int64_t VLFile::GetPos()
{
    FILE* f = m_d->file;
    if (!f)
        return 0;
    const std::int64_t pos = platform::streamTell(f);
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
        const std::int64_t pos = platform::streamTell(f);
        if (pos >= 0) {
            const std::size_t total = platform::streamReadAt(f, buf, static_cast<std::size_t>(len), pos);
            platform::streamSeek(f, pos + static_cast<std::int64_t>(total), SEEK_SET);
            m_d->lastOp = VLFilePrivate::OP_NONE;
            clearerr(f);
            return static_cast<int>(total);
        }
    }
    const std::size_t n = platform::streamRead(f, buf, static_cast<std::size_t>(len));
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
        const std::int64_t pos = platform::streamTell(f);
        if (pos >= 0) {
            const std::size_t total = platform::streamWriteAt(f, buf, static_cast<std::size_t>(len), pos);
            platform::streamSeek(f, pos + static_cast<std::int64_t>(total), SEEK_SET);
            m_d->lastOp = VLFilePrivate::OP_NONE;
            clearerr(f);
            return total == static_cast<std::size_t>(len) ? len : -1;
        }
    }
    const std::size_t n = platform::streamWrite(f, buf, static_cast<std::size_t>(len));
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
    platform::FileInfo info;
    return platform::fileInfo(toFsPath(path), info);
}

std::int64_t VLFile::GetFileSize(const std::string& path)
{
    platform::FileInfo info;
    if (!platform::fileInfo(toFsPath(path), info) || info.isDirectory)
        return 0;
    return info.size;
}

std::int64_t VLFile::GetFileCreateTime(const std::string& path)
{
    return platform::fileCreateTime(toFsPath(path));
}

bool VLFile::RemoveFile(const std::string& path)
{
    return platform::removeFile(toFsPath(path));
}

bool VLFile::RemoveFile(const std::string& dir, const std::string& name)
{
    return RemoveFile(dir + "\\" + name);
}

bool VLFile::RenameFile(std::string oldPath, std::string newPath)
{
    if (oldPath.empty() || newPath.empty())
        return false;
    return platform::renameNoReplace(toFsPath(oldPath), toFsPath(newPath));
}

bool VLFile::Copy(const std::string& src, const std::string& dst)
{
    if (src.empty() || dst.empty() || !IsFileExist(src) || IsFileExist(dst))
        return false;
    return platform::copyFile(toFsPath(src), toFsPath(dst));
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

bool makePathCorrected(const std::string& path)
{
    if (path.empty())
        return true;
    const std::string fsPath = toFsPath(path);
    platform::FileInfo info;
    if (platform::fileInfo(fsPath, info))
        return info.isDirectory;
    const std::size_t i = path.rfind('\\');
    if (i != std::string::npos && i > 0 && !makePathCorrected(path.substr(0, i)))
        return false;
    // A trailing separator names the parent just made, and a concurrent
    // creator may have won the race: both leave the directory in place.
    return platform::makeDirectory(fsPath, true);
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
    return !path.empty() && platform::makeDirectory(toFsPath(path), false);
}

bool RemoveDir(const std::string& path)
{
    return !path.empty() && platform::removeDirectory(toFsPath(path));
}

bool removePath(const std::string& path)
{
    return !path.empty() && platform::removeTree(toFsPath(path));
}

bool EntryInfoList(std::list<SysFileInfo>& out, const std::string& path, int filter)
{
    std::string dirPath = path;
    if (dirPath.empty() || (dirPath.back() != '\\' && dirPath.back() != '/'))
        dirPath.push_back('\\');
    CorrectPathFormat(dirPath);
    return platform::listDirectory(toFsPath(dirPath), [&](const platform::DirEntry& e) {
        const int type = e.isDirectory ? 2 : 1;
        if (!(filter & type))
            return;
        SysFileInfo info;
        info.name = e.name;
        info.path = dirPath;
        info.size = static_cast<std::uint32_t>(e.size & 0xFFFFFFFFu);
        info.type = type;
        info.time = e.modified;
        out.push_back(std::move(info));
    });
}

std::string AbsPath(const std::string& path)
{
    const std::string result = platform::fullPath(toFsPath(path));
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
