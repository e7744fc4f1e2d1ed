// Not part of the public interface.
//
// Starting, waiting for and ending processes. The command-line rules stay in
// sys/VLProcess; this side takes an argument vector and gives Windows codes.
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
// given). A file without "/" is looked up with searchPath. The child gets only descriptors 0 to 2, no blocked and
// no ignored signals. 0 and *child set, or a Windows error code.
int spawnProcess(const std::string& file, const std::vector<std::string>& argv, ChildProcess** child);

// Waits up to timeoutMs for the child's end; 0 with *exitCode (the code, or
// 128 + signal; -1 when someone else collected it) or kErrWaitTimeout.
unsigned long waitChild(ChildProcess* child, unsigned long timeoutMs, int* exitCode);

// The child's process id.
unsigned long childId(const ChildProcess* child);

void releaseChild(ChildProcess* child);

// Waits up to timeoutMs for process pid to end, then kills it. 0, or
// kErrInvalidParameter for a pid that names no process, or another code.
unsigned long terminateProcess(unsigned long pid, unsigned long timeoutMs);

bool processExists(unsigned long pid);
bool threadExists(unsigned long tid);

// True when this process runs with administrator rights.
bool isPrivileged();

// The program that runs another one with administrator rights after asking
// the user (pkexec); empty when there is none.
std::string elevationTool();

// path made absolute against the current directory when it is relative;
// empty with err set (a Windows code) when it does not exist.
std::string absoluteExistingPath(const std::string& path, int& err);

// The first executable regular file called name in an absolute PATH entry
// (empty and relative entries are skipped: the current directory is never
// searched); empty with err set (5 when only non-executable files of that
// name were found, else 2).
std::string searchPath(const std::string& name, int& err);

} // namespace platform
} // namespace VELLORA
