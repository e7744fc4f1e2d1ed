#include "vlcommon/sys/VLSysInfo.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/VLFsPath.h"
#include "platform/VLSystemInfo.h"
#include "sys/VLSysInfo_p.h"

namespace VELLORA {

namespace {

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

// Kernel version numbers from a release string such as "6.1.0-18-amd64".
bool kernelVersion(int& major, int& minor, int& patch)
{
    platform::OsIdentity os;
    if (!platform::osIdentity(os))
        return false;
    major = minor = patch = 0;
    int n = std::sscanf(os.release.c_str(), "%d.%d.%d", &major, &minor, &patch);
    return n >= 1;
}

std::uint32_t driveType(platform::Volume::Kind kind)
{
    switch (kind) {
    case platform::Volume::Kind::Remote:
        return VL_DRIVE_REMOTE;
    case platform::Volume::Kind::Optical:
        return VL_DRIVE_CDROM;
    case platform::Volume::Kind::Removable:
        return VL_DRIVE_REMOVABLE;
    case platform::Volume::Kind::Fixed:
        break;
    }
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
    platform::PhysicalMemory phys;
    if (platform::physicalMemory(phys)) {
        out.totalPhys = std::max<std::uint32_t>(1, toMiB(phys.total));
        out.availPhys = std::min(toMiB(phys.available), out.totalPhys);
        out.memLoad = percentUsed(out.totalPhys, out.availPhys);
    }

    platform::ProcessMemory self;
    if (platform::processMemory(self)) {
        const std::uint64_t limit = self.addressSpace;
        const std::uint64_t used = std::min(self.mapped, limit);
        out.totalVirtual = std::max<std::uint32_t>(1, toMiB(limit));
        out.availVirtual = toMiB(limit - used);
        out.virtualLoad = percentUsed(out.totalVirtual, out.availVirtual);
        out.workingSet = std::max<std::uint32_t>(1, toMiB(self.resident));
        out.pagefileUsage = std::max<std::uint32_t>(1, toMiB(self.committed));
    }
}

void GetHDDInfo(std::map<std::string, t_HDD_INFO>& out)
{
    out.clear();
    for (const platform::Volume& v : platform::volumes()) {
        t_HDD_INFO info;
        info.driveType = driveType(v.kind);
        info.totalMB = toMiB(v.totalBytes);
        info.freeMB = toMiB(v.freeBytes);
        // A later mount over the same point hides the earlier one.
        out[v.mountPoint] = info;
    }
}

bool GetHDDInfo(const std::string& drive, t_HDD_INFO& info)
{
    std::string key = platform::toFsPath(drive);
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
    platform::OsIdentity os;
    if (!platform::osIdentity(os))
        return std::string();
    const std::string release = platform::osReleaseText();
    std::string name;
    if (!release.empty()) {
        name = sysinfo::osReleaseValue(release, "PRETTY_NAME");
        if (name.empty()) {
            name = sysinfo::osReleaseValue(release, "NAME");
            std::string version = sysinfo::osReleaseValue(release, "VERSION");
            if (!name.empty() && !version.empty())
                name += " " + version;
        }
    }
    if (name.empty())
        name = os.name;
    std::string text = name + " (build " + os.release + ")";
    const std::string& machine = os.machine;
    if (machine == "x86_64")
        text += ", 64-bit";
    else if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
        text += ", 32-bit";
    cutUtf8(text, 255);
    return text;
}

std::string GetOSLanguageStr()
{
    unsigned int lcid = sysinfo::lcidForLocale(platform::localeName());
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
    platform::OsIdentity os;
    return platform::osIdentity(os) && os.machine == "x86_64";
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
