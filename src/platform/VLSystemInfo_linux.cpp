#include "platform/VLSystemInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <mntent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace VELLORA {
namespace platform {

namespace {

bool readWholeFile(const std::string& path, std::string& out)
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
    return readWholeFile(dir + "/removable", flag) && !flag.empty() && flag[0] == '1';
}

Volume::Kind kindOf(const mntent& m)
{
    const std::string type = m.mnt_type ? m.mnt_type : "";
    if (isRemoteFileSystem(type))
        return Volume::Kind::Remote;
    if (type == "iso9660" || type == "udf")
        return Volume::Kind::Optical;
    if (m.mnt_fsname && isRemovableDevice(m.mnt_fsname))
        return Volume::Kind::Removable;
    return Volume::Kind::Fixed;
}

std::string localeFromFile(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::string value;
    while (std::getline(in, line)) {
        if (line.compare(0, 5, "LANG=") != 0)
            continue;
        value = line.substr(5);
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string trimmed(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    const std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::vector<CpuDescription> readCpuInfo()
{
    std::vector<CpuDescription> cpus;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    std::string machineName;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = trimmed(line.substr(0, colon));
        const std::string val = trimmed(line.substr(colon + 1));
        if (key == "processor") {
            cpus.emplace_back();
        } else if (cpus.empty()) {
            continue;
        } else if (key == "model name") {
            cpus.back().name = val;
        } else if (key == "vendor_id" || (key == "CPU implementer" && cpus.back().vendor.empty())) {
            cpus.back().vendor = val;
        } else if (key == "cpu MHz") {
            cpus.back().mhz = static_cast<unsigned int>(std::lround(std::atof(val.c_str())));
        } else if (key == "Hardware" || key == "Model") {
            machineName = val; // some architectures name the chip once, at the end
        }
    }
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        if (cpus[i].name.empty())
            cpus[i].name = machineName;
        if (cpus[i].mhz == 0) {
            std::ifstream f("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/cpuinfo_max_freq");
            unsigned long khz = 0;
            if (f >> khz)
                cpus[i].mhz = static_cast<unsigned int>(khz / 1000);
        }
    }
    return cpus;
}

} // namespace

bool physicalMemory(PhysicalMemory& out)
{
    std::map<std::string, std::uint64_t> mem;
    if (!readKbTable("/proc/meminfo", mem) || !mem.count("MemTotal"))
        return false;
    out.total = mem["MemTotal"];
    out.available
        = mem.count("MemAvailable") ? mem["MemAvailable"] : mem["MemFree"] + mem["Buffers"] + mem["Cached"];
    return true;
}

bool processMemory(ProcessMemory& out)
{
    std::map<std::string, std::uint64_t> self;
    if (!readKbTable("/proc/self/status", self) || !self.count("VmSize"))
        return false;
    // Without a limit the process may use the whole user address space.
    std::uint64_t limit = sizeof(void*) == 8 ? (1ull << 47) : (3ull << 30);
    rlimit rl {};
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = std::min<std::uint64_t>(limit, rl.rlim_cur);
    out.addressSpace = limit;
    out.mapped = self["VmSize"];
    out.resident = self["VmRSS"];
    out.committed = self["VmData"] + self["VmStk"];
    return true;
}

std::vector<Volume> volumes()
{
    std::vector<Volume> out;
    FILE* f = ::setmntent("/proc/self/mounts", "r");
    if (!f)
        return out;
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
        Volume v;
        v.mountPoint = m.mnt_dir;
        v.kind = kindOf(m);
        const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
        v.totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
        v.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * unit;
        out.push_back(std::move(v));
    }
    ::endmntent(f);
    return out;
}

bool osIdentity(OsIdentity& out)
{
    utsname u {};
    if (::uname(&u) != 0)
        return false;
    out.name = u.sysname;
    out.release = u.release;
    out.machine = u.machine;
    return true;
}

std::string osReleaseText()
{
    std::string text;
    if (readWholeFile("/etc/os-release", text) || readWholeFile("/usr/lib/os-release", text))
        return text;
    return std::string();
}

bool windowsVersion(WindowsVersion&)
{
    return false;
}

unsigned int systemLocaleId()
{
    return 0;
}

std::string localeName()
{
    for (const char* var : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    for (const char* file : { "/etc/default/locale", "/etc/locale.conf" }) {
        std::string v = localeFromFile(file);
        if (!v.empty())
            return v;
    }
    return "C";
}

bool cpuTimes(CpuTimes& t)
{
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f)
        return false;
    unsigned long long v[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    int n = std::fscanf(
        f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    std::fclose(f);
    if (n < 4)
        return false;
    long hz = ::sysconf(_SC_CLK_TCK);
    if (hz <= 0)
        hz = 100;
    const std::uint64_t unit = 10000000ull / static_cast<std::uint64_t>(hz);
    std::uint64_t total = 0;
    for (unsigned long long x : v)
        total += x; // guest time is already part of user time
    const std::uint64_t idle = v[3] + v[4];
    t.total = total * unit;
    t.busy = (total - idle) * unit;
    rusage ru {};
    if (::getrusage(RUSAGE_SELF, &ru) != 0)
        return false;
    const std::uint64_t us = static_cast<std::uint64_t>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000ull
        + static_cast<std::uint64_t>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    t.process = us * 10;
    return true;
}

const std::vector<CpuDescription>& cpuDescription()
{
    static const std::vector<CpuDescription> cpus = readCpuInfo();
    return cpus;
}

} // namespace platform
} // namespace VELLORA
