// Descriptions of the machine for logs and reports: processors, memory,
// disks, operating system and language, and the version of a module file.
//
// Every function reads the machine afresh, keeps no state and may be called
// from any thread. A query that fails gives an empty string, an empty list or
// map, or leaves the record as it was; nothing is logged.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// One processor.
struct t_CPU_INFO {
    int index = 0; // 0, 1, ...
    std::uint32_t mhz = 0; // nominal clock in MHz
    std::string name; // as the system reports it
};

// Memory figures; sizes in MiB (bytes >> 20), loads in percent.
struct t_MEMORY_INFO {
    std::uint32_t memLoad = 0; // (total - available) * 100 / total, physical
    std::uint32_t totalPhys = 0; // physical memory (at least 1)
    std::uint32_t availPhys = 0; // physical memory available for new work
    std::uint32_t virtualLoad = 0; // the process's address space in use, percent
    std::uint32_t totalVirtual = 0; // the process's address-space limit (at least 1)
    std::uint32_t availVirtual = 0; // what is left of it
    std::uint32_t workingSet = 0; // the process's resident memory (at least 1)
    std::uint32_t pagefileUsage = 0; // the process's committed private memory (at least 1)
};

// Drive types of t_HDD_INFO::driveType (the Windows codes).
enum VL_DRIVE_TYPE : std::uint32_t {
    VL_DRIVE_UNKNOWN = 0,
    VL_DRIVE_REMOVABLE = 2,
    VL_DRIVE_FIXED = 3,
    VL_DRIVE_REMOTE = 4,
    VL_DRIVE_CDROM = 5,
    VL_DRIVE_RAMDISK = 6,
};

// One mounted file system.
struct t_HDD_INFO {
    std::uint32_t driveType = 0; // VL_DRIVE_TYPE
    std::uint32_t totalMB = 0; // size in MiB
    std::uint32_t freeMB = 0; // MiB available to the calling user
};

// Empties out, then lists the processors 0, 1, ... (at most 100) with their
// name and nominal clock as the registry store's hardware keys report them.
VLCOMMON_EXPORT void GetCpuInfo(std::list<t_CPU_INFO>& out);

// Fills out from the machine's memory (/proc/meminfo; on Windows the global
// memory status) and the process's address-space limit and memory use (on
// Windows its virtual address space and memory counters). The two halves
// (machine, process) are left as they were when their source cannot be read.
VLCOMMON_EXPORT void GetMemInfo(t_MEMORY_INFO& out);

// Empties out, then stores every mounted file system that holds data (block
// devices, network and optical file systems; pseudo and memory-backed file
// systems such as proc, sysfs, cgroup and tmpfs left out) under its mount
// point, such as "/" or "/home". On Windows every logical drive whose free
// space can be read, under its root string such as "C:\".
VLCOMMON_EXPORT void GetHDDInfo(std::map<std::string, t_HDD_INFO>& out);

// Looks drive up in a fresh GetHDDInfo map: the exact key (a drive root
// such as "C:\" on Windows), else a mount point with \ accepted for / and a
// trailing separator ignored. False (info untouched) when absent.
VLCOMMON_EXPORT bool GetHDDInfo(const std::string& drive, t_HDD_INFO& info);

// One line per mount point, in map order: "<root>: total:<n>MB, free:<n>MB\n".
VLCOMMON_EXPORT std::string GetAllDiskInfo();

// The drive root of a Windows path: the text before the first ":" (found from
// the second character on) followed by ":\". Empty when there is none, as for
// every Linux path.
VLCOMMON_EXPORT std::string GetDriver(const std::string& path);

// The kernel's version as "major.minor.patch" (such as "6.1.0"); on Windows
// "major.minor.build" as the system reports it (such as "6.1.7601"). Empty
// when it cannot be read.
VLCOMMON_EXPORT std::string GetOSVerString();

// The distribution's name with the kernel build and word size, at most 255
// bytes, such as "Debian GNU/Linux 12 (bookworm) (build 6.1.0-18-amd64), 64-bit".
// On Windows "Microsoft ", the product and edition, the service pack, the
// build and the word size, such as "Microsoft Windows 7 Ultimate Edition
// Service Pack 1 (build 7601), 64-bit"; empty before Windows 2000.
VLCOMMON_EXPORT std::string GetOSDisplayString();

// "0x<id in lower-case hex> <English name>" of the Windows language identifier
// of the locale (LC_ALL, LC_MESSAGES, LANG, then the system's configured
// locale; on Windows the system default locale), such as
// "0x409 English (United States)" or "0x804 Chinese (PRC)".
// The C and POSIX locales count as US English; a locale without a Windows
// identifier gives "0x0 Undef".
VLCOMMON_EXPORT std::string GetOSLanguageStr();

// The one-line summary for the log: "OSVer:<ver> <display>, OSLang:<lang>,
// CPU:<count>x<mhz>MHz,<name>, Mem:<total MiB> used:<load>%". The CPU part
// after "CPU:" is empty when no processor is known.
VLCOMMON_EXPORT std::string GetBaseSystemInfo();

// The file version of a module (shared object or executable) as
// "major.minor.build.revision": from the version note that modules built with
// VLCOMMON_MODULE_VERSION carry (this library does), else from a file name
// (after following links) ending in ".so.X[.Y[.Z[.W]]]", missing parts 0.
// On Windows from the module's version resource (this library has one).
// Empty for a missing file or one with neither.
VLCOMMON_EXPORT std::string GetDllVer(const std::string& path);

// Whether the machine is x86-64 (not what this build of the library is).
VLCOMMON_EXPORT bool IsAMD64System();

// Windows version tests (Vista is 6.0, 7 is 6.1, 8 is 6.2) on the version the
// system reports; every Linux this library runs on qualifies, so there they
// are true whenever the kernel version can be read.
VLCOMMON_EXPORT bool IsVistaAndLaterOS();
// Windows 7 or later (on Linux the same test as IsVistaAndLaterOS).
VLCOMMON_EXPORT bool IsWin7AndLaterOS();
// Windows 8 or later (on Linux the same test as IsVistaAndLaterOS).
VLCOMMON_EXPORT bool IsWin8AndLaterOS();

} // namespace VELLORA

// Gives the module being built a file version that GetDllVer reads: use once,
// at file scope, in one source file of a shared object or executable, with
// four integer literals (or macros that expand to them). It places an ELF
// note (owner "VLCommon", type 1, four 32-bit numbers) in the module. A
// Windows module carries its version in a VERSIONINFO resource of its .rc
// file instead; there the macro only checks its arguments.
#define VLCOMMON_MODULE_VERSION(major, minor, build, revision) VLCOMMON_MODULE_VERSION_I(major, minor, build, revision)
#if defined(_WIN32)
// The step behind VLCOMMON_MODULE_VERSION; not for direct use.
#define VLCOMMON_MODULE_VERSION_I(major, minor, build, revision)                                                       \
    static_assert((major) >= 0 && (minor) >= 0 && (build) >= 0 && (revision) >= 0, "version numbers")
#else
// The step behind VLCOMMON_MODULE_VERSION, reached only after the arguments
// were expanded, so that macros become their numbers; not for direct use.
#define VLCOMMON_MODULE_VERSION_I(major, minor, build, revision)                                                       \
    __asm__(".pushsection .note.vlcommon.version,\"a\",@note\n"                                                        \
            ".balign 4\n"                                                                                              \
            ".long 9\n"                                                                                                \
            ".long 16\n"                                                                                               \
            ".long 1\n"                                                                                                \
            ".asciz \"VLCommon\"\n"                                                                                    \
            ".balign 4\n"                                                                                              \
            ".long " #major "\n"                                                                                       \
            ".long " #minor "\n"                                                                                       \
            ".long " #build "\n"                                                                                       \
            ".long " #revision "\n"                                                                                    \
            ".popsection\n")
#endif
