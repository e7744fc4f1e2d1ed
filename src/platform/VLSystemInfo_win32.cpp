#include "platform/VLSystemInfo.h"

#include <cstdio>
#include <cwchar>

#include <windows.h>

#include <psapi.h>

#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {

namespace {

std::uint64_t ticks(const FILETIME& t)
{
    return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// The true version: GetVersionEx reports 6.2 to programs without a manifest
// that names a later system.
bool trueVersion(RTL_OSVERSIONINFOEXW& v)
{
    using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    v = RTL_OSVERSIONINFOEXW{};
    v.dwOSVersionInfoSize = sizeof v;
    return fn && fn(&v) == 0;
}

const char* machineName(WORD architecture)
{
    switch (architecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        return "x86_64";
    case PROCESSOR_ARCHITECTURE_INTEL:
        return "x86";
    case PROCESSOR_ARCHITECTURE_IA64:
        return "ia64";
    case PROCESSOR_ARCHITECTURE_ARM:
        return "arm";
    case 12: // PROCESSOR_ARCHITECTURE_ARM64
        return "arm64";
    default:
        return "unknown";
    }
}

WORD nativeArchitecture()
{
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture;
}

Volume::Kind volumeKind(UINT driveType)
{
    switch (driveType) {
    case DRIVE_REMOVABLE:
        return Volume::Kind::Removable;
    case DRIVE_FIXED:
        return Volume::Kind::Fixed;
    case DRIVE_REMOTE:
        return Volume::Kind::Remote;
    case DRIVE_CDROM:
        return Volume::Kind::Optical;
    case DRIVE_RAMDISK:
        return Volume::Kind::RamDisk;
    default:
        return Volume::Kind::Unknown;
    }
}

// A string value of an open registry key; empty when absent.
std::string registryString(HKEY key, const wchar_t* name)
{
    wchar_t buf[256];
    DWORD size = sizeof buf - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::string();
    buf[size / sizeof(wchar_t)] = L'\0';
    return win::toUtf8(buf);
}

} // namespace

bool physicalMemory(PhysicalMemory& out)
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return false;
    out.total = status.ullTotalPhys;
    out.available = status.ullAvailPhys;
    return true;
}

bool processMemory(ProcessMemory& out)
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (!GlobalMemoryStatusEx(&status) || !GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return false;
    out.addressSpace = status.ullTotalVirtual;
    out.mapped = status.ullTotalVirtual - status.ullAvailVirtual;
    out.resident = counters.WorkingSetSize;
    out.committed = counters.PagefileUsage;
    return true;
}

std::vector<Volume> volumes()
{
    std::vector<Volume> out;
    wchar_t roots[512];
    const DWORD n = GetLogicalDriveStringsW(sizeof roots / sizeof roots[0] - 1, roots);
    if (n == 0 || n >= sizeof roots / sizeof roots[0])
        return out;
    // An empty floppy or card reader must not bring up the system's
    // "insert a disk" box.
    DWORD oldMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &oldMode) != FALSE;
    for (const wchar_t* root = roots; *root; root += std::wcslen(root) + 1) {
        ULARGE_INTEGER available, total, totalFree;
        if (!GetDiskFreeSpaceExW(root, &available, &total, &totalFree))
            continue;
        Volume v;
        v.mountPoint = win::toUtf8(root);
        v.kind = volumeKind(GetDriveTypeW(root));
        v.totalBytes = total.QuadPart;
        v.freeBytes = available.QuadPart;
        out.push_back(std::move(v));
    }
    if (modeSet)
        SetThreadErrorMode(oldMode, nullptr);
    return out;
}

bool osIdentity(OsIdentity& out)
{
    RTL_OSVERSIONINFOEXW v;
    if (!trueVersion(v))
        return false;
    char release[48];
    std::snprintf(release, sizeof release, "%lu.%lu.%lu", static_cast<unsigned long>(v.dwMajorVersion),
                  static_cast<unsigned long>(v.dwMinorVersion), static_cast<unsigned long>(v.dwBuildNumber));
    out.name = "Windows";
    out.release = release;
    out.machine = machineName(nativeArchitecture());
    return true;
}

std::string osReleaseText()
{
    return std::string();
}

bool windowsVersion(WindowsVersion& out)
{
    RTL_OSVERSIONINFOEXW v;
    if (!trueVersion(v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return false;
    out.major = v.dwMajorVersion;
    out.minor = v.dwMinorVersion;
    out.build = v.dwBuildNumber;
    out.servicePack = win::toUtf8(v.szCSDVersion);
    out.productType = v.wProductType;
    out.suiteMask = v.wSuiteMask;
    out.architecture = nativeArchitecture();
    out.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
    out.edition = 0;
    // Vista and later; looked up, as the systems before it lack the call.
    using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto productInfo = kernel ? reinterpret_cast<GetProductInfoFn>(
                                    reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")))
                              : nullptr;
    DWORD type = 0;
    if (productInfo && productInfo(v.dwMajorVersion, v.dwMinorVersion, v.wServicePackMajor, v.wServicePackMinor,
                                   &type))
        out.edition = type;
    return true;
}

unsigned int systemLocaleId()
{
    return static_cast<unsigned int>(GetSystemDefaultLCID());
}

std::string localeName()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    const int n = GetSystemDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    if (n <= 1)
        return "C";
    std::string text = win::toUtf8(name, static_cast<std::size_t>(n - 1));
    for (char& c : text) {
        if (c == '-')
            c = '_';
    }
    return text;
}

bool cpuTimes(CpuTimes& out)
{
    using GetSystemTimesFn = BOOL(WINAPI*)(FILETIME*, FILETIME*, FILETIME*);
    static const GetSystemTimesFn systemTimes = [] {
        HMODULE kernel = GetModuleHandleW(L"Kernel32.dll");
        return kernel ? reinterpret_cast<GetSystemTimesFn>(
                            reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemTimes")))
                      : nullptr;
    }();
    FILETIME idle, kernel, user, created, exited, procKernel, procUser;
    if (!systemTimes || !systemTimes(&idle, &kernel, &user)
        || !GetProcessTimes(GetCurrentProcess(), &created, &exited, &procKernel, &procUser))
        return false;
    // The kernel time of the system includes its idle time.
    out.total = ticks(kernel) + ticks(user);
    out.busy = out.total >= ticks(idle) ? out.total - ticks(idle) : 0;
    out.process = ticks(procKernel) + ticks(procUser);
    return true;
}

const std::vector<CpuDescription>& cpuDescription()
{
    static const std::vector<CpuDescription> cpus = [] {
        std::vector<CpuDescription> list;
        for (int i = 0; i < 100; ++i) {
            wchar_t path[96];
            std::swprintf(path, sizeof path / sizeof path[0],
                          L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%d", i);
            HKEY key;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
                break;
            CpuDescription cpu;
            cpu.name = registryString(key, L"ProcessorNameString");
            cpu.vendor = registryString(key, L"VendorIdentifier");
            DWORD mhz = 0;
            DWORD size = sizeof mhz;
            DWORD type = 0;
            if (RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size) == ERROR_SUCCESS
                && type == REG_DWORD)
                cpu.mhz = mhz;
            RegCloseKey(key);
            list.push_back(std::move(cpu));
        }
        return list;
    }();
    return cpus;
}

} // namespace platform
} // namespace VELLORA
