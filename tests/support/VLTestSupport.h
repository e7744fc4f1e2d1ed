// Small helpers shared by the test programs. The operating-system parts live
// in VLTestSupport_posix.cpp and VLTestSupport_win32.cpp (and VLTestOs*.cpp),
// so that a test includes no OS header for what a helper here does.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <vlcommon/frame/VLlogger.h>

#include "VLTestOs.h"

namespace vltest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string m_path;
};

// The whole content of a file ("" when it cannot be read).
std::string readFile(const std::string& path);
// Replaces a file's content with bytes.
void writeFile(const std::string& path, const std::string& bytes);

// Full path of a helper program built from tests/helpers/<name>.cpp.
std::string helperPath(const std::string& name);

class InheritableFile;

// Runs a program (a path, no lookup) with arguments and returns its exit code
// (-1 when it could not be started, 128+N when killed by signal N). The child
// gets passOn's file too (on POSIX it keeps every descriptor not marked
// close-on-exec; on Windows nothing but the standard handles and passOn).
int runProcess(const std::string& program, const std::vector<std::string>& args,
               const InheritableFile* passOn = nullptr);

// Polls cond every few milliseconds until it holds or timeoutMs passes.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

// Sets (value not null) or removes an environment variable for the life of
// the object, for the C runtime and the operating system alike.
class EnvVar {
public:
    EnvVar(const std::string& name, const char* value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;
    // Changes the value again (null removes it); the destructor still
    // restores the one from before the constructor.
    void set(const char* value);

private:
    std::string m_name;
    std::string m_old;
    bool m_had = false;
};

// Separator of the entries of PATH.
extern const char kPathListSeparator;

// True when the process runs with administrator rights (root on POSIX).
bool isElevated();

// The operating system's id of the calling thread (gettid,
// GetCurrentThreadId).
int osThreadId();
// The name the operating system holds for a thread of this process ("" when
// it has none or the thread is gone).
std::string threadName(int osThreadId);
// Whether a thread of this process with that id still runs.
bool threadRunning(int osThreadId);
// Threads of this process, and those among them named name.
int threadCount();
int threadsNamed(const std::string& name);
// Open descriptors (POSIX) or handles (Windows) of this process.
int openHandleCount();

// Runs body with the C runtime's standard error written to a file instead,
// and returns what it wrote there (line ends as written by the runtime in
// text mode are read back as "\n").
std::string captureStderr(const std::function<void()>& body);

// A host's own event loop: waits up to timeoutMs for the library to want the
// calling thread's attention (POSIX: VLMessageLoopWakeFd() turns readable;
// Windows: a message waits in the thread's queue). runHostLoopOnce then
// serves what is pending as such a loop does (POSIX: VLProcessPendingMessages;
// Windows: PeekMessage / DispatchMessage) and returns whether it met a quit
// request.
bool waitForHostWake(int timeoutMs);
bool runHostLoopOnce();

// What the operating system says of the machine, to compare the library's
// figures with: physical memory in bytes; the processors it lists; total and
// free (for the caller) bytes of the file system at path.
std::uint64_t physicalMemoryBytes();
int processorCount();
bool diskSpace(const std::string& path, std::uint64_t& total, std::uint64_t& available);
#ifdef _WIN32
// "major.minor.build" as RtlGetVersion reports it; the system's default
// locale id; the root of every drive ("C:\").
std::string windowsVersion();
unsigned int systemDefaultLcid();
std::vector<std::string> driveRoots();
#endif

// The 16 bytes of an IPv6 address in text form; false when it is none.
bool parseIPv6(const char* text, unsigned char out[16]);

// Sets a file's size, sparse where the file system allows (new bytes read as
// zero).
bool setFileSize(const std::string& path, std::uint64_t size);

// Sets a file's modification time (seconds since 1970).
bool setFileTime(const std::string& path, std::int64_t unixSeconds);
// Identity and modification time of a file: equal texts mean the file was
// neither replaced nor rewritten in between ("" when it is missing).
std::string fileStamp(const std::string& path);

// While engaged, the entries of a directory cannot be deleted: by its
// permissions (POSIX; for root the immutable flag), by open handles without
// delete sharing (Windows).
class UndeletableDir {
public:
    explicit UndeletableDir(const std::string& dir);
    ~UndeletableDir(); // release()
    UndeletableDir(const UndeletableDir&) = delete;
    UndeletableDir& operator=(const UndeletableDir&) = delete;
    // False when it could not be done here.
    bool engaged() const { return m_engaged; }
    bool release();

private:
    std::string m_dir;
    bool m_engaged = false;
    std::vector<std::intptr_t> m_handles;
};

// An open file a child process would inherit unless the library stops it
// (POSIX: /dev/null without close-on-exec; Windows: an inheritable handle of
// a file named vlt-inherit-probe). id() is what inheritedHandleOpen takes.
class InheritableFile {
public:
    InheritableFile();
    ~InheritableFile();
    InheritableFile(const InheritableFile&) = delete;
    InheritableFile& operator=(const InheritableFile&) = delete;
    bool ok() const { return m_handle != -1; }
    std::string id() const;
    std::intptr_t handle() const { return m_handle; }

private:
    TempDir m_dir;
    std::intptr_t m_handle = -1;
};

// A logger that keeps every formatted line; installed for its lifetime.
class CapturingLogger : public VELLORA::VLlogger {
public:
    struct Line {
        int level;
        std::string module;
        std::string text;
    };
    CapturingLogger();
    ~CapturingLogger();
    void writeLog(VELLORA::VLSDK_LOG_LEVEL_DEF level, const char* module, const char* format, va_list args) override;
    std::vector<Line> lines() const;
    bool contains(const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

} // namespace vltest
