#include "VLTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <vlcommon/msg/VLMessageLoop.h>

namespace vltest {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

namespace {

int countEntries(const char* dir)
{
    int n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

std::string commOf(const std::string& taskDir)
{
    std::ifstream f(taskDir + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

// Root ignores permissions; the immutable flag stops root too.
bool setImmutable(const std::string& dir, bool on)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

const char kPathListSeparator = ':';

void EnvVar::set(const char* value)
{
    if (value)
        ::setenv(m_name.c_str(), value, 1);
    else
        ::unsetenv(m_name.c_str());
}

bool isElevated()
{
    return ::geteuid() == 0;
}

int osThreadId()
{
    return static_cast<int>(::gettid());
}

std::string threadName(int osThreadId)
{
    return commOf("/proc/self/task/" + std::to_string(osThreadId));
}

bool threadRunning(int osThreadId)
{
    std::error_code ec;
    return std::filesystem::exists("/proc/self/task/" + std::to_string(osThreadId), ec);
}

int threadCount()
{
    return countEntries("/proc/self/task");
}

int threadsNamed(const std::string& name)
{
    int n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        n += commOf(it->path().string()) == name ? 1 : 0;
    return n;
}

int openHandleCount()
{
    return countEntries("/proc/self/fd");
}

std::string captureStderr(const std::function<void()>& body)
{
    TempDir dir;
    const std::string path = dir.file("stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    if (saved < 0 || fd < 0)
        return "(standard error could not be redirected)";
    ::dup2(fd, 2);
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    return readFile(path);
}

bool waitForHostWake(int timeoutMs)
{
    pollfd p{VELLORA::VLMessageLoopWakeFd(), POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

bool runHostLoopOnce()
{
    return VELLORA::VLProcessPendingMessages();
}

std::uint64_t physicalMemoryBytes()
{
    std::ifstream in("/proc/meminfo");
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, 9, "MemTotal:") == 0)
            return std::stoull(line.substr(9)) * 1024;
    }
    return 0;
}

int processorCount()
{
    std::ifstream in("/proc/cpuinfo");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.compare(0, 9, "processor") == 0 ? 1 : 0;
    return n;
}

bool diskSpace(const std::string& path, std::uint64_t& total, std::uint64_t& available)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return false;
    total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

bool parseIPv6(const char* text, unsigned char out[16])
{
    in6_addr a{};
    if (::inet_pton(AF_INET6, text, &a) != 1)
        return false;
    std::memcpy(out, a.s6_addr, 16);
    return true;
}

bool setFileSize(const std::string& path, std::uint64_t size)
{
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool setFileTime(const std::string& path, std::int64_t unixSeconds)
{
    const timespec times[2] = {{static_cast<time_t>(unixSeconds), 0}, {static_cast<time_t>(unixSeconds), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string fileStamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::string();
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "@" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

UndeletableDir::UndeletableDir(const std::string& dir) : m_dir(dir)
{
    m_engaged = isElevated() ? setImmutable(dir, true) : ::chmod(dir.c_str(), 0500) == 0;
}

UndeletableDir::~UndeletableDir()
{
    release();
}

bool UndeletableDir::release()
{
    if (!m_engaged)
        return true;
    m_engaged = !(isElevated() ? setImmutable(m_dir, false) : ::chmod(m_dir.c_str(), 0700) == 0);
    return !m_engaged;
}

InheritableFile::InheritableFile()
{
    m_handle = ::open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC
}

InheritableFile::~InheritableFile()
{
    if (m_handle != -1)
        ::close(static_cast<int>(m_handle));
}

std::string InheritableFile::id() const
{
    return std::to_string(m_handle);
}

} // namespace vltest
