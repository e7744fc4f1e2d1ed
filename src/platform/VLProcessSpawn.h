// Not part of the public interface.
//
// Starting, waiting for and ending processes. The command-line rules stay in
// sys/VLProcess; this side takes the split arguments (POSIX starts those)
// with the line they came from (Windows hands the child that) and gives
// Windows codes. A program named without a directory is looked up with
// searchPath, never in the current directory.
#pragma once

#include <string>
#include <vector>

namespace VELLORA {
namespace platform {

// "No time limit" for the waits below.
constexpr unsigned long kWaitForever = 0xFFFFFFFFul;

// A started child. Released with releaseChild, which leaves a child that is
// still running to a background collector (no zombies).
class ChildProcess;

// Starts file with the arguments argv[1..] (the child's argv[0] is file as
// given); commandLine is the line argv was split from. A file without a
// directory is looked up with searchPath.
// POSIX: posix_spawn of argv; the child gets only descriptors 0 to 2, no
// blocked and no ignored signals; showCmd is ignored.
// Windows: CreateProcessW of the found file with commandLine, no inherited
// handles, showCmd as the show state of its first window.
// 0 and *child set, or a Windows error code.
int spawnProcess(const std::string& file, const std::vector<std::string>& argv, const std::string& commandLine,
                 int showCmd, ChildProcess** child);

// Starts file with administrator rights, with the arguments argv[1..];
// parameters is the text they were split from.
// POSIX: as spawnProcess when this process is root, else through pkexec with
// file made absolute, else 5.
// Windows: ShellExecuteExW with the verb "runas" (the user is asked), the
// found file and parameters, shown normally; 1223 when the user declines.
int spawnElevated(const std::string& file, const std::vector<std::string>& argv, const std::string& parameters,
                  ChildProcess** child);

// POSIX only: spawnElevated with its two facts given (the tests' seam):
// whether this process is privileged, and the elevation tool to go through
// (empty: none).
int spawnElevatedVia(const std::string& file, const std::vector<std::string>& argv, bool privileged,
                     const std::string& tool, ChildProcess** child);

// Waits up to timeoutMs for the child's end; 0 with *exitCode (the code, or
// 128 + signal; -1 when someone else collected it; on Windows the exit code
// as a signed value) or kErrWaitTimeout.
unsigned long waitChild(ChildProcess* child, unsigned long timeoutMs, int* exitCode);

// The child's process id.
unsigned long childId(const ChildProcess* child);

void releaseChild(ChildProcess* child);

// Waits up to timeoutMs for process pid to end, then kills it (Windows: with
// exitCode; POSIX cannot give one: SIGKILL). 0, or kErrInvalidParameter for a
// pid that names no process, or another code.
unsigned long terminateProcess(unsigned long pid, unsigned long exitCode, unsigned long timeoutMs);

// Whether the process (thread) exists; one of another user counts.
bool processExists(unsigned long pid);
bool threadExists(unsigned long tid);

// The program file called name (which has no directory part), searched in
// order in: on Windows the application's directory, the system directory
// and the Windows directory, as CreateProcess searches them, with ".exe"
// added to a name without extension; then the absolute entries of PATH.
// Empty and relative PATH entries are skipped: the current directory is never
// searched. On POSIX only executable regular files count. Empty with err set
// when none is found (5 when only non-executable files of that name were
// found, else 2).
std::string searchPath(const std::string& name, int& err);

} // namespace platform
} // namespace VELLORA
