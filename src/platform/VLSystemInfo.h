// Not part of the public interface.
//
// Queries about the machine and this process, in plain numbers and strings.
// The sys area turns them into the library's descriptions (MiB, loads, drive
// codes, language identifiers, version text).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VELLORA {
namespace platform {

// Physical memory in bytes; false when unknown.
struct PhysicalMemory {
    std::uint64_t total = 0;
    std::uint64_t available = 0; // for new work without swapping
};
bool physicalMemory(PhysicalMemory& out);

// This process's memory in bytes; false when unknown.
struct ProcessMemory {
    std::uint64_t addressSpace = 0; // what the process may map at most
    std::uint64_t mapped = 0; // what it maps now
    std::uint64_t resident = 0; // its working set
    std::uint64_t committed = 0; // private data and stack
};
bool processMemory(ProcessMemory& out);

// A mounted file system that holds data: pseudo and memory-backed file
// systems and bind mounts of single files are left out. On Windows a drive
// root such as "C:\" whose free space can be read.
struct Volume {
    enum class Kind { Fixed, Removable, Remote, Optical, RamDisk, Unknown };
    std::string mountPoint;
    Kind kind = Kind::Fixed;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0; // available to the calling user
};
// The volumes in mount order (a later mount over the same point hides the
// earlier one); empty when the mount table is unreadable.
std::vector<Volume> volumes();

// The running system: kernel name, release ("6.1.0-18-amd64"; on Windows
// "major.minor.build") and machine ("x86_64", "x86", ...); false when unknown.
struct OsIdentity {
    std::string name;
    std::string release;
    std::string machine;
};
bool osIdentity(OsIdentity& out);
// The distribution's os-release text; empty when there is none.
std::string osReleaseText();

// The Windows version as the system reports it, with what the descriptions
// of Windows editions need; false on other systems.
struct WindowsVersion {
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned int build = 0;
    std::string servicePack; // "Service Pack 1"; empty when none
    unsigned int productType = 0; // 1 workstation, 2 domain controller, 3 server
    unsigned int suiteMask = 0; // VER_SUITE_* bits
    unsigned int edition = 0; // GetProductInfo's product type; 0 when unknown
    unsigned int architecture = 0; // native processor: 0 x86, 6 Itanium, 9 x64, 12 ARM64
    bool serverR2 = false; // Windows Server 2003 R2
};
bool windowsVersion(WindowsVersion& out);

// The language identifier (LCID) of the system's default locale; 0 where the
// system has none (Linux), and localeName() describes the language.
unsigned int systemLocaleId();

// The locale whose language describes this process: LC_ALL, LC_MESSAGES,
// LANG, then LANG of /etc/default/locale or /etc/locale.conf; "C" otherwise.
// On Windows the system default locale as "ll_CC" ("zh_CN").
std::string localeName();

// Processor time in 100 ns units: all processors together (busy and idle),
// the busy part, and what this process used. False when unreadable (on
// Windows also where the system lacks GetSystemTimes).
struct CpuTimes {
    std::uint64_t total = 0;
    std::uint64_t busy = 0;
    std::uint64_t process = 0;
};
bool cpuTimes(CpuTimes& out);

// One logical processor as the system describes it.
struct CpuDescription {
    std::string name; // "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz"
    std::string vendor; // "GenuineIntel"
    unsigned int mhz = 0; // as first read: current, else the maximum clock
};
// Every logical processor, read once on first use; safe from any thread.
const std::vector<CpuDescription>& cpuDescription();

} // namespace platform
} // namespace VELLORA
