#include "vlcommon/sys/VLSysInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <mntent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "sys/VLSysInfo_p.h"

namespace VELLORA {

namespace {

bool readWholeFile(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Values of "Key:   1234 kB" lines, in bytes. False when the file is unreadable.
bool readKbTable(const char* path, std::map<std::string, std::uint64_t>& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        unsigned long long value = 0;
        if (std::sscanf(line.c_str() + colon + 1, " %llu", &value) != 1)
            continue;
        if (line.find(" kB", colon) != std::string::npos)
            value *= 1024;
        out[line.substr(0, colon)] = value;
    }
    return true;
}

std::uint32_t toMiB(std::uint64_t bytes)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes >> 20, 0xFFFFFFFFull));
}

std::uint32_t percentUsed(std::uint32_t total, std::uint32_t avail)
{
    if (total == 0 || avail >= total)
        return 0;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(total - avail) * 100) / total);
}

bool unameOf(utsname& u)
{
    return ::uname(&u) == 0;
}

// Kernel version numbers from a release string such as "6.1.0-18-amd64".
bool kernelVersion(int& major, int& minor, int& patch)
{
    utsname u {};
    if (!unameOf(u))
        return false;
    major = minor = patch = 0;
    int n = std::sscanf(u.release, "%d.%d.%d", &major, &minor, &patch);
    return n >= 1;
}

// Pseudo and memory-backed file systems: nothing a user stores data on.
bool isPseudoFileSystem(const std::string& type)
{
    static const std::set<std::string> pseudo = {
        "proc",
        "sysfs",
        "devtmpfs",
        "devpts",
        "tmpfs",
        "ramfs",
        "cgroup",
        "cgroup2",
        "securityfs",
        "debugfs",
        "tracefs",
        "pstore",
        "bpf",
        "configfs",
        "fusectl",
        "mqueue",
        "hugetlbfs",
        "autofs",
        "binfmt_misc",
        "nsfs",
        "efivarfs",
        "rpc_pipefs",
        "selinuxfs",
        "sockfs",
        "pipefs",
        "fuse.gvfsd-fuse",
        "fuse.portal",
        "fuse.lxcfs",
        "nfsd",
        "usbfs",
        "xenfs",
    };
    return pseudo.count(type) != 0;
}

bool isRemoteFileSystem(const std::string& type)
{
    static const std::set<std::string> remote = {
        "nfs",
        "nfs4",
        "cifs",
        "smb3",
        "smbfs",
        "ncpfs",
        "9p",
        "afs",
        "ceph",
        "glusterfs",
        "lustre",
        "fuse.sshfs",
        "fuse.s3fs",
        "fuse.glusterfs",
        "fuse.rclone",
        "davfs",
    };
    return remote.count(type) != 0;
}

bool isRemovableDevice(const char* device)
{
    struct stat st { };
    if (::stat(device, &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    char base[64];
    std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(st.st_rdev), minor(st.st_rdev));
    std::string dir = base;
    // A partition's flag sits on its disk, one level up.
    if (::access((dir + "/partition").c_str(), F_OK) == 0)
        dir += "/..";
    std::string flag;
    return readWholeFile((dir + "/removable").c_str(), flag) && !flag.empty() && flag[0] == '1';
}

std::uint32_t driveTypeOf(const mntent& m)
{
    const std::string type = m.mnt_type ? m.mnt_type : "";
    if (isRemoteFileSystem(type))
        return VL_DRIVE_REMOTE;
    if (type == "iso9660" || type == "udf")
        return VL_DRIVE_CDROM;
    if (m.mnt_fsname && isRemovableDevice(m.mnt_fsname))
        return VL_DRIVE_REMOVABLE;
    return VL_DRIVE_FIXED;
}

// Cuts s to at most max bytes without splitting a UTF-8 sequence.
void cutUtf8(std::string& s, size_t max)
{
    if (s.size() <= max)
        return;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    s.resize(end);
}

} // namespace

namespace sysinfo {

std::string osReleaseValue(const std::string& content, const std::string& key)
{
    std::istringstream in(content);
    std::string line;
    std::string result;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos || line[b] == '#')
            continue;
        if (line.compare(b, key.size(), key) != 0 || line.size() <= b + key.size() || line[b + key.size()] != '=')
            continue;
        std::string raw = line.substr(b + key.size() + 1);
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
            raw.pop_back();
        std::string value;
        char quote = 0;
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (quote == 0 && (c == '"' || c == '\'') && value.empty() && i == 0) {
                quote = c;
            } else if (quote != 0 && c == quote) {
                break;
            } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
                value += raw[++i];
            } else {
                value += c;
            }
        }
        result = value; // the last assignment wins, as in a shell
    }
    return result;
}

} // namespace sysinfo

void GetMemInfo(t_MEMORY_INFO& out)
{
    std::map<std::string, std::uint64_t> mem;
    if (readKbTable("/proc/meminfo", mem) && mem.count("MemTotal")) {
        std::uint64_t total = mem["MemTotal"];
        std::uint64_t avail
            = mem.count("MemAvailable") ? mem["MemAvailable"] : mem["MemFree"] + mem["Buffers"] + mem["Cached"];
        out.totalPhys = std::max<std::uint32_t>(1, toMiB(total));
        out.availPhys = std::min(toMiB(avail), out.totalPhys);
        out.memLoad = percentUsed(out.totalPhys, out.availPhys);
    }

    std::map<std::string, std::uint64_t> self;
    if (readKbTable("/proc/self/status", self) && self.count("VmSize")) {
        // Without a limit the process may use the whole user address space.
        std::uint64_t limit = sizeof(void*) == 8 ? (1ull << 47) : (3ull << 30);
        rlimit rl {};
        if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
            limit = std::min<std::uint64_t>(limit, rl.rlim_cur);
        std::uint64_t used = std::min(self["VmSize"], limit);
        out.totalVirtual = std::max<std::uint32_t>(1, toMiB(limit));
        out.availVirtual = toMiB(limit - used);
        out.virtualLoad = percentUsed(out.totalVirtual, out.availVirtual);
        out.workingSet = std::max<std::uint32_t>(1, toMiB(self["VmRSS"]));
        out.pagefileUsage = std::max<std::uint32_t>(1, toMiB(self["VmData"] + self["VmStk"]));
    }
}

void GetHDDInfo(std::map<std::string, t_HDD_INFO>& out)
{
    out.clear();
    FILE* f = ::setmntent("/proc/self/mounts", "r");
    if (!f)
        return;
    mntent m {};
    char buf[4096];
    while (::getmntent_r(f, &m, buf, sizeof buf)) {
        if (!m.mnt_dir || !m.mnt_type || isPseudoFileSystem(m.mnt_type))
            continue;
        // Bind mounts of single files (containers have several) are no drives.
        struct stat st { };
        if (::stat(m.mnt_dir, &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        struct statvfs vfs { };
        if (::statvfs(m.mnt_dir, &vfs) != 0 || vfs.f_blocks == 0)
            continue;
        t_HDD_INFO info;
        info.driveType = driveTypeOf(m);
        const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        info.totalMB = toMiB(static_cast<std::uint64_t>(vfs.f_blocks) * unit);
        info.freeMB = toMiB(static_cast<std::uint64_t>(vfs.f_bavail) * unit);
        // A later mount over the same point hides the earlier one.
        out[m.mnt_dir] = info;
    }
    ::endmntent(f);
}

bool GetHDDInfo(const std::string& drive, t_HDD_INFO& info)
{
    std::string key = drive;
    std::replace(key.begin(), key.end(), '\\', '/');
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    std::map<std::string, t_HDD_INFO> all;
    GetHDDInfo(all);
    auto it = all.find(key);
    if (it == all.end())
        return false;
    info = it->second;
    return true;
}

std::string GetAllDiskInfo()
{
    std::map<std::string, t_HDD_INFO> all;
    GetHDDInfo(all);
    std::string text;
    for (const auto& kv : all) {
        text += kv.first + ": total:" + std::to_string(kv.second.totalMB)
            + "MB, free:" + std::to_string(kv.second.freeMB) + "MB\n";
    }
    return text;
}

std::string GetDriver(const std::string& path)
{
    size_t colon = path.size() > 1 ? path.find(':', 1) : std::string::npos;
    if (colon == std::string::npos)
        return std::string();
    return path.substr(0, colon) + ":\\";
}

std::string GetOSVerString()
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    if (!kernelVersion(major, minor, patch))
        return std::string();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d.%d.%d", major, minor, patch);
    return buf;
}

std::string GetOSDisplayString()
{
    utsname u {};
    if (!unameOf(u))
        return std::string();
    std::string release;
    std::string name;
    if (readWholeFile("/etc/os-release", release) || readWholeFile("/usr/lib/os-release", release)) {
        name = sysinfo::osReleaseValue(release, "PRETTY_NAME");
        if (name.empty()) {
            name = sysinfo::osReleaseValue(release, "NAME");
            std::string version = sysinfo::osReleaseValue(release, "VERSION");
            if (!name.empty() && !version.empty())
                name += " " + version;
        }
    }
    if (name.empty())
        name = u.sysname;
    std::string text = name + " (build " + u.release + ")";
    const std::string machine = u.machine;
    if (machine == "x86_64")
        text += ", 64-bit";
    else if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
        text += ", 32-bit";
    cutUtf8(text, 255);
    return text;
}

std::string GetOSLanguageStr()
{
    unsigned int lcid = sysinfo::lcidForLocale(sysinfo::currentLocaleName());
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%x ", lcid);
    return std::string(buf) + sysinfo::languageName(lcid);
}

std::string GetBaseSystemInfo()
{
    std::string text = "OSVer:" + GetOSVerString() + " " + GetOSDisplayString();
    text += ", OSLang:" + GetOSLanguageStr();
    text += ", CPU:";
    std::list<t_CPU_INFO> cpus;
    GetCpuInfo(cpus);
    if (!cpus.empty()) {
        text += std::to_string(cpus.size()) + "x" + std::to_string(cpus.front().mhz) + "MHz," + cpus.front().name;
    }
    t_MEMORY_INFO mem;
    GetMemInfo(mem);
    text += ", Mem:" + std::to_string(mem.totalPhys) + " used:" + std::to_string(mem.memLoad) + "%";
    return text;
}

bool IsAMD64System()
{
    utsname u {};
    return unameOf(u) && std::strcmp(u.machine, "x86_64") == 0;
}

bool IsVistaAndLaterOS()
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    return kernelVersion(major, minor, patch);
}

bool IsWin7AndLaterOS()
{
    return IsVistaAndLaterOS();
}

bool IsWin8AndLaterOS()
{
    return IsVistaAndLaterOS();
}

} // namespace VELLORA
