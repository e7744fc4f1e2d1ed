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
    case platform::Volume::Kind::RamDisk:
        return VL_DRIVE_RAMDISK;
    case platform::Volume::Kind::Unknown:
        return VL_DRIVE_UNKNOWN;
    case platform::Volume::Kind::Fixed:
        break;
    }
    return VL_DRIVE_FIXED;
}

// Windows: whether its version is at least major.minor. Elsewhere every
// system the library runs on qualifies once its kernel version can be read.
bool systemAtLeast(unsigned int major, unsigned int minor)
{
    platform::WindowsVersion v;
    if (platform::windowsVersion(v))
        return v.major > major || (v.major == major && v.minor >= minor);
    int kernelMajor = 0;
    int kernelMinor = 0;
    int kernelPatch = 0;
    return kernelVersion(kernelMajor, kernelMinor, kernelPatch);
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

namespace {

// GetProductInfo's product types and their edition names.
const char* editionName(unsigned int type)
{
    switch (type) {
    case 1:
        return "Ultimate Edition";
    case 2:
        return "Home Basic Edition";
    case 3:
        return "Home Premium Edition";
    case 4:
    case 10:
        return "Enterprise Edition";
    case 5:
        return "Home Basic Edition (N)";
    case 6:
        return "Business Edition";
    case 7:
        return "Standard Edition";
    case 8:
        return "Datacenter Edition";
    case 9:
        return "Small Business Server";
    case 11:
        return "Starter Edition";
    case 12:
        return "Datacenter Edition (core installation)";
    case 13:
        return "Standard Edition (core installation)";
    case 14:
        return "Enterprise Edition (core installation)";
    case 15:
        return "Enterprise Edition for Itanium-based Systems";
    case 16:
        return "Business Edition (N)";
    case 17:
        return "Web Server Edition";
    case 19:
        return "Home Server Edition";
    case 20:
        return "Storage Server Express Edition";
    case 21:
        return "Storage Server Standard Edition";
    case 22:
        return "Storage Server Workgroup Edition";
    case 23:
        return "Storage Server Enterprise Edition";
    case 24:
        return "Server for Small Business Edition";
    case 25:
        return "Small Business Server Premium Edition";
    case 48:
        return "Professional";
    // Editions of Windows 8.1 and later.
    case 27:
        return "Enterprise N";
    case 49:
        return "Professional N";
    case 98:
        return "Home N";
    case 100:
        return "Home Single Language";
    case 101:
        return "Home";
    case 121:
        return "Education";
    case 122:
        return "Education N";
    case 125:
        return "Enterprise LTSC";
    case 161:
        return "Pro for Workstations";
    default:
        return nullptr;
    }
}

// The product name of Windows 2000, XP and Server 2003 with its edition.
std::string legacyProduct(const platform::WindowsVersion& v)
{
    constexpr unsigned kWorkstation = 1;
    constexpr unsigned kSuiteEnterprise = 0x2;
    constexpr unsigned kSuiteDatacenter = 0x80;
    constexpr unsigned kSuitePersonal = 0x200;
    constexpr unsigned kSuiteBlade = 0x400;
    constexpr unsigned kSuiteStorageServer = 0x2000;
    constexpr unsigned kSuiteComputeServer = 0x4000;
    constexpr unsigned kSuiteHomeServer = 0x8000;
    constexpr unsigned kIA64 = 6;
    constexpr unsigned kAMD64 = 9;
    const bool workstation = v.productType == kWorkstation;
    const auto suite = [&](unsigned bit) { return (v.suiteMask & bit) != 0; };
    std::string text;
    if (v.minor == 2) {
        if (v.serverR2)
            text = "Windows Server 2003 R2, ";
        else if (suite(kSuiteStorageServer))
            text = "Windows Storage Server 2003";
        else if (suite(kSuiteHomeServer))
            text = "Windows Home Server";
        else if (workstation && v.architecture == kAMD64)
            text = "Windows XP Professional x64 Edition";
        else
            text = "Windows Server 2003, ";
        if (!workstation) {
            if (v.architecture == kIA64) {
                if (suite(kSuiteDatacenter))
                    text += "Datacenter Edition for Itanium-based Systems";
                else if (suite(kSuiteEnterprise))
                    text += "Enterprise Edition for Itanium-based Systems";
            } else if (v.architecture == kAMD64) {
                text += suite(kSuiteDatacenter) ? "Datacenter x64 Edition"
                    : suite(kSuiteEnterprise)   ? "Enterprise x64 Edition"
                                                : "Standard x64 Edition";
            } else {
                text += suite(kSuiteComputeServer) ? "Compute Cluster Edition"
                    : suite(kSuiteDatacenter)      ? "Datacenter Edition"
                    : suite(kSuiteEnterprise)      ? "Enterprise Edition"
                    : suite(kSuiteBlade)           ? "Web Edition"
                                                   : "Standard Edition";
            }
        }
    } else if (v.minor == 1) {
        text = std::string("Windows XP ") + (suite(kSuitePersonal) ? "Home Edition" : "Professional");
    } else if (v.minor == 0) {
        text = "Windows 2000 ";
        if (workstation)
            text += "Professional";
        else
            text += suite(kSuiteDatacenter) ? "Datacenter Server" : suite(kSuiteEnterprise) ? "Advanced Server" : "Server";
    }
    return text;
}

// The product name of Vista and later, before the edition.
std::string modernProduct(const platform::WindowsVersion& v)
{
    const bool workstation = v.productType == 1;
    if (v.major == 6) {
        switch (v.minor) {
        case 0:
            return workstation ? "Windows Vista " : "Windows Server 2008 ";
        case 1:
            return workstation ? "Windows 7 " : "Windows Server 2008 R2 ";
        case 2:
            return workstation ? "Windows 8" : "Windows Server 2012";
        case 3:
            return workstation ? "Windows 8.1 " : "Windows Server 2012 R2 ";
        default:
            return "unknow MajorVersion 6";
        }
    }
    if (v.major == 10 && v.minor == 0) {
        if (workstation)
            return v.build >= 22000 ? "Windows 11 " : "Windows 10 ";
        return v.build >= 20348 ? "Windows Server 2022 "
            : v.build >= 17763  ? "Windows Server 2019 "
                                : "Windows Server 2016 ";
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "unknow MajorVersion %u", v.major);
    return buf;
}

} // namespace

std::string windowsDisplayString(const platform::WindowsVersion& v)
{
    if (v.major < 5)
        return std::string();
    std::string text = "Microsoft ";
    if (v.major >= 6) {
        text += modernProduct(v);
        if (const char* edition = editionName(v.edition)) {
            text += edition;
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "unknow type %u", v.edition);
            text += buf;
        }
    } else {
        text += legacyProduct(v);
    }
    if (!v.servicePack.empty())
        text += " " + v.servicePack;
    text += " (build " + std::to_string(v.build) + ")";
    if (v.major >= 6) {
        if (v.architecture == 9)
            text += ", 64-bit";
        else if (v.architecture == 0)
            text += ", 32-bit";
    }
    cutUtf8(text, 255);
    return text;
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
    std::map<std::string, t_HDD_INFO> all;
    GetHDDInfo(all);
    // The exact root string (a drive root such as "C:\\"), else a mount point
    // spelled with \ or a trailing separator.
    auto it = all.find(drive);
    if (it == all.end()) {
        std::string key = platform::toFsPath(drive);
        while (key.size() > 1 && key.back() == '/')
            key.pop_back();
        it = all.find(key);
    }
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
    platform::WindowsVersion windows;
    if (platform::windowsVersion(windows)) {
        char text[48];
        std::snprintf(text, sizeof text, "%u.%u.%u", windows.major, windows.minor, windows.build);
        return text;
    }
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
    platform::WindowsVersion windows;
    if (platform::windowsVersion(windows))
        return sysinfo::windowsDisplayString(windows);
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
    unsigned int lcid = platform::systemLocaleId();
    if (lcid == 0)
        lcid = sysinfo::lcidForLocale(platform::localeName());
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
    return systemAtLeast(6, 0);
}

bool IsWin7AndLaterOS()
{
    return systemAtLeast(6, 1);
}

bool IsWin8AndLaterOS()
{
    return systemAtLeast(6, 2);
}

} // namespace VELLORA
