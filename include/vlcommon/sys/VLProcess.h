// Starting, elevating, waiting for and ending processes, testing whether a
// process or thread still exists, and the per-installation user id.
//
// Command lines follow the Windows conventions the SDK's callers write: the
// line is split into arguments by the Microsoft C runtime's rules (blanks
// separate, double quotes group, backslashes escape only before a quote) and
// the program is started directly, never through a shell, so characters such
// as ; | $() and ` reach the child as plain text. Text is UTF-8 throughout; a
// program path may use \ or / as separator.
//
// Results are Windows error codes (0 for success): 2 file not found, 3 path
// not found, 5 access denied, 6 invalid handle, 8 not enough memory, 11 bad
// format, 87 invalid parameter, 193 not an executable, 258 wait timed out.
// Nothing here logs. Every function may be called from any thread.
#pragma once

#include <string>

#include "vlcommon/frame/VLExport.h"

// A child process started by RunExe or RunAsAdmin (on Windows its process
// handle). Opaque; the caller who receives one owns it and must release it
// with CloseProcessHandle. While a handle is open the child's exit status is
// kept for it (the ended child still counts as existing, as for
// IsProcessExist); closing it lets the library reap the child in the
// background, so no zombie is left behind.
struct VLProcessHandle;

// Wait without limit (for the time-out arguments below).
constexpr unsigned long VL_WAIT_INFINITE = 0xFFFFFFFFul;

// Starts the program named by the first argument of cmdLine with the other
// arguments, in the caller's environment and working directory. A program
// name without a separator is looked up in the absolute entries of PATH
// (on Windows first in the application's, the system and the Windows
// directory, with ".exe" added to a name without extension, as CreateProcess
// does); empty and relative entries ("", ".", "bin") are skipped, so the
// current directory is never searched.
// Linux: no file descriptors other than standard input, output and error,
// default signal dispositions and an empty signal mask; a name found only as
// a non-executable file gives 5; showCmd has no meaning and is ignored.
// Windows: CreateProcessW of the program found with cmdLine (from its first
// word on) as the child's command line, no inherited handles, showCmd (SW_*)
// as the show state of its first window.
// When process is not null it receives the handle; otherwise the handle is
// released at once. Returns 0, 87 for a null or blank command line, or the
// code of the failed start (2 missing program, 5 not executable or a
// directory, 193 not an executable format, ...); *process is untouched then.
VLCOMMON_EXPORT int RunExe(const char* cmdLine, int showCmd, VLProcessHandle** process);

// Starts a command with administrator rights. cmdLine is split into a program
// (the text between leading double quotes, else the text before the first
// blank) and parameters (the trimmed rest); the program is looked up as for
// RunExe.
// Linux: the parameters are split into arguments as for RunExe. When the
// process already runs as root the program is started as is; otherwise
// through pkexec (from /usr/bin or /bin), whose handle is then the one
// returned; 5 when elevation is not possible (no root, no pkexec). A user who
// declines the elevation shows as pkexec's exit code (126 or 127).
// Windows: ShellExecuteExW with the verb "runas" (the user is asked), the
// program and the parameters as given, shown normally (5); 1223 when the user
// declines.
// Returns 0; 11 when the line opens a quote it does not close (nothing is
// started); 87 for a null or blank line; or the start error as for RunExe.
// showCmd is ignored.
VLCOMMON_EXPORT int RunAsAdmin(const char* cmdLine, int showCmd, VLProcessHandle** process);

// Starts cmdLine (with RunAsAdmin when asAdmin is true, else RunExe), waits
// without limit for it to end and stores its exit code in exitCode. Returns
// the start error, or 0 once the child has ended. Blocks the caller.
VLCOMMON_EXPORT int RunAndWaitForExeResult(int& exitCode, const char* cmdLine, int showCmd, bool asAdmin);

// Waits up to timeoutMs (VL_WAIT_INFINITE: no limit) for process pid to end by
// itself and kills it when it has not: on Windows TerminateProcess with
// exitCode; Linux cannot impose an exit code on a killed process (SIGKILL):
// exitCode is ignored and a waiter sees 128 + 9.
// Returns 0 (ended or killed), 87 when no such process exists (also for pid 0
// and ids beyond the kernel's range), 5 when the caller may not kill it.
VLCOMMON_EXPORT unsigned long TerminateProcessByID(unsigned long pid, unsigned long exitCode, unsigned long timeoutMs);

// Whether a process with this id exists. A child that has ended but whose
// status nobody has collected yet (a handle of it is still open) counts as
// existing. Processes of other users count too (one that the caller may not
// open exists all the same).
VLCOMMON_EXPORT bool IsProcessExist(unsigned long pid);

// Whether a thread with this kernel id (see VELLORA::GetNactiveCurrentThreadID)
// exists anywhere on the system. A process's main thread has the process id.
VLCOMMON_EXPORT bool IsThreadExist(unsigned long tid);

// Waits up to timeoutMs for the child to end. Returns 0 when it has ended and
// stores its exit code in *exitCode (when not null): the code it exited with
// (on Windows the 32-bit exit code as a signed value), or on Linux 128 + N
// when signal N ended it, or -1 when its status was collected by someone
// else; 258 when it still runs after the time-out; 6 for a null handle. Waiting again after the end returns the same code at once. Do not
// close the handle while another thread waits on it.
VLCOMMON_EXPORT unsigned long WaitForProcessHandle(VLProcessHandle* process, unsigned long timeoutMs, int* exitCode);

// The process id of the child (0 for a null handle).
VLCOMMON_EXPORT unsigned long GetProcessHandleId(const VLProcessHandle* process);

// Releases a handle (null is ignored). The child keeps running; its status is
// collected in the background when it ends.
VLCOMMON_EXPORT void CloseProcessHandle(VLProcessHandle* process);

namespace VELLORA {

// The per-installation user id kept under key "UsrID" of section "CFG" in the
// ini file iniFile. When the key is missing or empty a new UUID is made and
// written there, and the id then in the file is returned (so two processes
// racing to make one end up with the same). Empty when no id could be stored:
// an id that would change with every call is no installation id.
VLCOMMON_EXPORT std::string GetUsrPCID_Common(const std::string& iniFile);

} // namespace VELLORA
