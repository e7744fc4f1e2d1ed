// The library's file device, its static whole-file helpers, and the free
// directory and path functions.
//
// VLFile is a buffered byte-mode device with a few virtual operations, so that
// a derived device (VLCryptFileDevice) can transform what passes through and a
// VLDataStream can read and write any device. Paths are UTF-8; every function
// that touches the file system accepts `\` and `/` as separators alike. The
// pure string helpers (GetFileName, AddBackslashAtend, CorrectPathFormat, ...)
// only rearrange text and keep the Windows spelling they are known for.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "vlcommon/core/VLByteArray.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// One directory entry as listed by EntryInfoList.
struct VLCOMMON_EXPORT SysFileInfo {
    std::string name; // the entry's name
    std::string path; // the listed directory, `\` separators, trailing `\`
    std::uint32_t size = 0; // low 32 bits of the size in bytes
    int type = 0; // 1 = file, 2 = directory
    std::int64_t time = 0; // last write, seconds since 1970-01-01 00:00 UTC
};

class VLFilePrivate;

// A file device. Not guarded: one thread uses an object at a time. The device
// owns its open file and closes it on destruction. Not copyable.
class VLCOMMON_EXPORT VLFile {
public:
    // Open-mode bits, combined with OR. Bit 8 has no meaning.
    enum OPEN_MODE {
        OPEN_READ = 1,
        OPEN_WRITE = 2,
        OPEN_CREATE = 4, // create the file empty first when it does not exist
        OPEN_TRUNCATE = 16,
        OPEN_APPEND = 32, // every write goes to the end
    };
    // What a Seek offset counts from: the start, the position, the end.
    enum SEEK_TYPE { SEEK_FROM_BEGIN = 0, SEEK_FROM_CURRENT = 1, SEEK_FROM_END = 2 };

    VLFile();
    VLFile(const VLFile&) = delete;
    VLFile& operator=(const VLFile&) = delete;

    // The virtual operations, in this order so that a derived device keeps
    // their slots.

    // Closes any open file, then opens path (UTF-8) with the mode bits. A
    // missing file fails unless OPEN_CREATE is given, which creates it empty
    // (it then exists even when the open itself fails). Bits map to the stdio
    // modes: R "r", W "w", RW "r+", RW|T "w+", W|A "a", RW|A and R|A "a+",
    // W|T "w"; anything else (no R and no W, T without W, T with A) fails.
    // Directories are never opened. Returns whether the file is open.
    virtual bool Open(const std::string& path, int mode);
    // Closes the file when one is open.
    virtual void Close();
    // Size in bytes; the position does not move. 0 when not open.
    virtual std::int64_t GetSize();
    // Moves the read/write position. False when not open, for an unknown
    // type, or when the target would be negative. Seeking past the end is allowed.
    virtual bool Seek(std::int64_t offset, SEEK_TYPE from);
    // The position; 0 when not open.
    virtual std::int64_t GetPos();
    // Reads up to len bytes into buf; the count read (0 at the end or for
    // len < 1), -1 when not open.
    virtual int ReadData(char* buf, int len);
    // Seek(pos, SEEK_FROM_BEGIN), then WriteData(buf, len); -1 if the seek fails.
    virtual int WriteData(const char* buf, int len, std::int64_t pos);
    // Writes len bytes: len when written, -1 on failure or when not open. A
    // len below 1 writes nothing and is returned unchanged.
    virtual int WriteData(const char* buf, int len);

    // Closes the file. Virtual (after the operations above, so their slots
    // stay first) so that deleting a derived device through a VLFile pointer
    // is sound.
    virtual ~VLFile();

    // True while a file is open.
    bool isOpen() const;
    // True when VLFile's own position is at or past VLFile's own size (both
    // over the whole file, also on a derived device), or negative.
    bool AtEnd();
    // Hands buffered writes to the operating system.
    void FlushBuffers();
    // The stored bytes of the whole file (VLFile's own GetSize, Seek and
    // ReadData, never the overrides). Empty when not open, empty, or larger
    // than a VLByteArray can hold.
    VLByteArray ReadAll();
    // Up to len bytes through the virtual ReadData (so a derived device
    // transforms them); an empty array on failure.
    VLByteArray ReadData(int len);

    // Whole-file helpers. All paths are UTF-8 and may use `\` or `/`.

    // The file's bytes; empty when it cannot be read.
    static VLByteArray ReadFile(const std::string& path);
    // Creates or truncates path and writes data. True when every byte reached
    // the operating system (an empty array leaves an empty file).
    static bool WriteFile(const std::string& path, const VLByteArray& data);
    // True when path names anything that exists, a directory included.
    static bool IsFileExist(const std::string& path);
    // Size in bytes of a file; 0 for a directory or when nothing is found.
    static std::int64_t GetFileSize(const std::string& path);
    // Birth time in seconds since 1970 where the file system records one,
    // otherwise the time of the last status change; 0 when nothing is found.
    static std::int64_t GetFileCreateTime(const std::string& path);
    // Deletes a file (never a directory).
    static bool RemoveFile(const std::string& path);
    // Deletes dir + `\` + name.
    static bool RemoveFile(const std::string& dir, const std::string& name);
    // Moves a file or directory; never replaces an existing target.
    static bool RenameFile(std::string oldPath, std::string newPath);
    // Copies the file src to dst. False when src is missing or not a file,
    // when dst already exists (it is never overwritten), or when copying
    // fails (a partial dst is removed).
    static bool Copy(const std::string& src, const std::string& dst);

    // Pure string helpers: no file-system access.

    // What follows the last `/` or `\`; the whole string without either.
    static std::string GetFileName(const std::string& path);
    // Everything up to and including the last `/` or `\`; empty without either.
    static std::string GetFilePath(const std::string& path);
    // GetFileName cut before its last `.`.
    static std::string getBaseName(const std::string& path);
    // What follows the last `.` of the whole path; the whole path without one.
    static std::string getFileSuffix(const std::string& path);
    // Every `/` turned into `\`, then one `\` added in front unless present.
    static std::string AddBackslashAtBegin(const std::string& s);
    // Every `/` turned into `\`, then one `\` added behind unless present
    // ("" gives `\`).
    static std::string AddBackslashAtend(const std::string& s);
    // Every `/` turned into `\`, then one leading `\` removed if present.
    static std::string RmBackslashAtBegin(const std::string& s);
    // Every `/` turned into `\`, then one trailing `\` removed if present.
    static std::string RmBackslashAtend(const std::string& s);
    // Each of `\` `/` `:` `*` `'` `<` `>` `|` CR LF replaced by `-`.
    static std::string FileNameIllegalCharDeal(const std::string& name);

    // MD5 of the whole file as 32 lowercase hex digits in out; 0 on success,
    // -1 when the file cannot be opened or read.
    static int GetFileMd5(const std::string& path, std::string& out);

private:
    VLFilePrivate* m_d;
};

// Turns every `/` into `\` in place.
VLCOMMON_EXPORT void CorrectPathFormat(std::string& path);
// Creates a directory with all missing parents; true when it is a directory
// at the end (an empty path gives true).
VLCOMMON_EXPORT bool MakePath(const std::string& path);
// Creates one directory whose parent exists.
VLCOMMON_EXPORT bool CreateDir(const std::string& path);
// Removes one empty directory.
VLCOMMON_EXPORT bool RemoveDir(const std::string& path);
// Removes a directory tree. Symbolic links inside it are removed as links,
// never followed; a path that is itself a symbolic link is refused. Stops at
// the first failure (nothing is rolled back); false for a missing path.
VLCOMMON_EXPORT bool removePath(const std::string& path);
// Appends the entries of one directory to out ("." and ".." left out): files
// (and everything that is not a directory) when filter has bit 1, directories
// when it has bit 2. A symbolic link is described by what it points to. False,
// with nothing added, when the directory cannot be read.
VLCOMMON_EXPORT bool EntryInfoList(std::list<SysFileInfo>& out, const std::string& path, int filter);
// The absolute, lexically normalised form of path (relative to the current
// directory, `.` and `..` resolved, links not followed), with `/` separators
// (on Windows `\`, with the drive, as GetFullPathNameW gives it: a rooted
// path takes the current drive); empty when it would be 260 characters or
// more or the current directory is unknown.
VLCOMMON_EXPORT std::string AbsPath(const std::string& path);
// True when the first character is `.` or `/`, the second is `:`, or there is
// no `:` at all; false for text such as a URL with a scheme.
VLCOMMON_EXPORT bool IsLocFile(const std::string& path);

} // namespace VELLORA
