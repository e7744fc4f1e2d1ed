#include "vlcommon/sys/VLProcess.h"

#include <string>
#include <vector>

#include "platform/VLFsPath.h"
#include "platform/VLProcessSpawn.h"
#include "platform/VLSysError.h"
#include "sys/VLProcess_p.h"
#include "vlcommon/core/stdstring.h"

// The public handle of a started process.
struct VLProcessHandle {
    VELLORA::platform::ChildProcess* child = nullptr;
};

static_assert(VL_WAIT_INFINITE == VELLORA::platform::kWaitForever, "one value for no time limit");

namespace VELLORA {
namespace process {

namespace {

using platform::kErrFileNotFound;
using platform::kErrInvalidHandle;
using platform::kErrInvalidParameter;
using platform::kErrBadFormat;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isTrimSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string trimmed(std::string s)
{
    return stdstring::trimmed(s);
}

// Parses the arguments of line from position i on (C runtime rules).
void appendArguments(const std::string& line, size_t i, std::vector<std::string>& out)
{
    const size_t n = line.size();
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            return;
        std::string arg;
        bool inQuotes = false;
        while (i < n) {
            char c = line[i];
            if (isBlank(c) && !inQuotes)
                break;
            if (c == '\\') {
                size_t k = 0;
                while (i + k < n && line[i + k] == '\\')
                    ++k;
                if (i + k < n && line[i + k] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2 == 1) {
                        arg += '"';
                        i += k + 1;
                    } else {
                        i += k; // the quote opens or closes a quoted part
                    }
                } else {
                    arg.append(k, '\\');
                    i += k;
                }
            } else if (c == '"') {
                if (inQuotes && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    inQuotes = !inQuotes;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        out.push_back(std::move(arg));
    }
}

bool isBlankLine(const char* line)
{
    for (const char* p = line; *p; ++p) {
        if (!isTrimSpace(*p))
            return false;
    }
    return true;
}

// Wraps a started child in a public handle, or releases it when the caller
// wants none.
void handOver(platform::ChildProcess* child, VLProcessHandle** handle)
{
    auto* h = new VLProcessHandle;
    h->child = child;
    if (handle)
        *handle = h;
    else
        CloseProcessHandle(h);
}

} // namespace

std::vector<std::string> splitCommandLine(const std::string& line)
{
    std::vector<std::string> out;
    const size_t n = line.size();
    if (n == 0)
        return out;
    // A line that begins with a blank has an empty program name, as
    // CommandLineToArgvW gives: the name ends at the first blank.
    size_t i = 0;
    std::string program;
    if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
            program = line.substr(i + 1);
            i = n;
        } else {
            program = line.substr(i + 1, close - i - 1);
            i = close + 1;
        }
    } else {
        size_t end = i;
        while (end < n && !isBlank(line[end]))
            ++end;
        program = line.substr(i, end - i);
        i = end;
    }
    out.push_back(std::move(program));
    appendArguments(line, i, out);
    return out;
}

std::vector<std::string> splitArguments(const std::string& params)
{
    std::vector<std::string> out;
    appendArguments(params, 0, out);
    return out;
}

bool splitAdminCommandLine(const std::string& line, std::string& program, std::string& params)
{
    if (!line.empty() && line[0] == '"') {
        size_t close = line.find('"', 1);
        if (close == std::string::npos)
            return false;
        program = line.substr(1, close - 1);
        params = trimmed(line.substr(close + 1));
        return true;
    }
    size_t blank = line.size() > 1 ? line.find(' ', 1) : std::string::npos;
    if (blank == std::string::npos) {
        program = line;
        params.clear();
    } else {
        program = line.substr(0, blank);
        params = trimmed(line.substr(blank + 1));
    }
    return true;
}

} // namespace process
} // namespace VELLORA

using namespace VELLORA::process;

int RunExe(const char* cmdLine, int showCmd, VLProcessHandle** process)
{
    if (!cmdLine || isBlankLine(cmdLine))
        return kErrInvalidParameter;
    // The program is the first word, wherever it starts.
    while (isBlank(*cmdLine))
        ++cmdLine;
    const std::vector<std::string> args = splitCommandLine(cmdLine);
    if (args.empty() || args[0].empty())
        return kErrFileNotFound;
    VELLORA::platform::ChildProcess* child = nullptr;
    const int rc = VELLORA::platform::spawnProcess(VELLORA::platform::toFsPath(args[0]), args, cmdLine, showCmd, &child);
    if (rc == 0)
        handOver(child, process);
    return rc;
}

int RunAsAdmin(const char* cmdLine, int /*showCmd*/, VLProcessHandle** process)
{
    if (!cmdLine || isBlankLine(cmdLine))
        return kErrInvalidParameter;
    std::string program;
    std::string params;
    if (!splitAdminCommandLine(cmdLine, program, params))
        return kErrBadFormat;
    std::vector<std::string> args = splitArguments(params);
    args.insert(args.begin(), program);
    VELLORA::platform::ChildProcess* child = nullptr;
    const int rc = VELLORA::platform::spawnElevated(VELLORA::platform::toFsPath(program), args, params, &child);
    if (rc == 0)
        handOver(child, process);
    return rc;
}

int RunAndWaitForExeResult(int& exitCode, const char* cmdLine, int showCmd, bool asAdmin)
{
    VLProcessHandle* h = nullptr;
    int rc = asAdmin ? RunAsAdmin(cmdLine, showCmd, &h) : RunExe(cmdLine, showCmd, &h);
    if (rc != 0)
        return rc;
    int code = 0;
    WaitForProcessHandle(h, VL_WAIT_INFINITE, &code);
    CloseProcessHandle(h);
    exitCode = code;
    return 0;
}

unsigned long TerminateProcessByID(unsigned long pid, unsigned long exitCode, unsigned long timeoutMs)
{
    return VELLORA::platform::terminateProcess(pid, exitCode, timeoutMs);
}

bool IsProcessExist(unsigned long pid)
{
    return VELLORA::platform::processExists(pid);
}

bool IsThreadExist(unsigned long tid)
{
    return VELLORA::platform::threadExists(tid);
}

unsigned long WaitForProcessHandle(VLProcessHandle* h, unsigned long timeoutMs, int* exitCode)
{
    if (!h)
        return kErrInvalidHandle;
    return VELLORA::platform::waitChild(h->child, timeoutMs, exitCode);
}

unsigned long GetProcessHandleId(const VLProcessHandle* h)
{
    return h ? VELLORA::platform::childId(h->child) : 0;
}

void CloseProcessHandle(VLProcessHandle* h)
{
    if (!h)
        return;
    VELLORA::platform::releaseChild(h->child);
    delete h;
}
