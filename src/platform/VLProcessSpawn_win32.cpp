// Processes on Windows: CreateProcessW and ShellExecuteExW "runas" with a
// program found by our own search (never in the current directory), process
// handles for waiting, OpenProcess / OpenThread for the rest.
#include "platform/VLProcessSpawn.h"

#include <string>
#include <vector>

#include "platform/VLSysError.h"
#include "platform/VLWinText.h"

#include <objbase.h>
#include <shellapi.h>

namespace VELLORA {
namespace platform {

class ChildProcess {
public:
    HANDLE process = nullptr; // null when the shell started it without giving one
    unsigned long pid = 0;
};

namespace {

int lastError()
{
    return static_cast<int>(GetLastError());
}

bool hasDirectory(const std::wstring& path)
{
    return path.find_first_of(L"\\/:") != std::wstring::npos;
}

bool isDirectory(const std::wstring& path)
{
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// name in dir, with ".exe" added when name has no extension; empty when
// there is no such file.
std::wstring findIn(const std::wstring& dir, const std::wstring& name)
{
    wchar_t found[MAX_PATH * 2];
    const DWORD n = SearchPathW(dir.c_str(), name.c_str(), L".exe", MAX_PATH * 2, found, nullptr);
    if (n == 0 || n >= MAX_PATH * 2 || isDirectory(found))
        return std::wstring();
    return std::wstring(found, n);
}

// What GetXxxDirectoryW gives, empty on failure.
template <class Get>
std::wstring systemDirectory(Get get)
{
    wchar_t buf[MAX_PATH];
    const UINT n = get(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

std::wstring applicationDirectory()
{
    wchar_t buf[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2)
        return std::wstring();
    std::wstring path(buf, n);
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool isAbsoluteDirectory(const std::wstring& dir)
{
    // "C:\dir" or "\\server\share"; "C:dir" and "\dir" depend on the current
    // drive or directory.
    return (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/'))
           || (dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') && (dir[1] == L'\\' || dir[1] == L'/'));
}

// The program called name (no directory part) in the directories
// CreateProcess searches, without the current one; empty when there is none.
std::wstring searchDirectories(const std::wstring& name)
{
    if (name.empty())
        return std::wstring();
    std::vector<std::wstring> dirs{applicationDirectory(), systemDirectory(&GetSystemDirectoryW),
                                   systemDirectory(&GetWindowsDirectoryW)};
    const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (n > 0) {
        std::wstring path(n, L'\0');
        const DWORD got = GetEnvironmentVariableW(L"PATH", &path[0], n);
        path.resize(got < n ? got : 0);
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find(L';', start);
            if (end == std::wstring::npos)
                end = path.size();
            std::wstring dir = path.substr(start, end - start);
            // A quoted entry ("C:\Program Files\x") is one directory.
            if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
                dir = dir.substr(1, dir.size() - 2);
            dirs.push_back(dir);
            start = end + 1;
        }
    }
    for (const std::wstring& dir : dirs) {
        // Empty and relative entries would search the current directory.
        if (!isAbsoluteDirectory(dir))
            continue;
        const std::wstring found = findIn(dir, name);
        if (!found.empty())
            return found;
    }
    return std::wstring();
}

// The program to start for file: a path as given (made absolute), or a bare
// name searched for. Empty with err set when there is none.
std::wstring resolveProgram(const std::string& file, int& err)
{
    std::wstring wide;
    if (!win::widePath(file, wide)) {
        err = lastError();
        return std::wstring();
    }
    if (hasDirectory(wide)) {
        wchar_t full[MAX_PATH * 2];
        const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 2, full, nullptr);
        if (n == 0 || n >= MAX_PATH * 2) {
            err = n == 0 ? lastError() : kErrFilenameTooLong;
            return std::wstring();
        }
        std::wstring path(full, n);
        // As CreateProcess does with a path: ".exe" when the name has no
        // extension and no file of the name itself exists.
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            const size_t slash = path.find_last_of(L'\\');
            const std::wstring last = path.substr(slash + 1);
            if (last.find(L'.') == std::wstring::npos
                && GetFileAttributesW((path + L".exe").c_str()) != INVALID_FILE_ATTRIBUTES)
                return path + L".exe";
        }
        return path;
    }
    const std::wstring found = searchDirectories(wide);
    err = found.empty() ? kErrFileNotFound : kErrSuccess;
    return found;
}

int adopt(HANDLE process, unsigned long pid, ChildProcess** child)
{
    auto* c = new ChildProcess;
    c->process = process;
    c->pid = pid;
    *child = c;
    return kErrSuccess;
}

// Whether the process or thread id exists: open (OpenProcess, OpenThread) can
// open it for waiting, or refuses it as another user's.
template <class Open>
bool canWaitFor(Open open, unsigned long id)
{
    HANDLE h = open(SYNCHRONIZE, FALSE, id);
    if (h) {
        CloseHandle(h);
        return true;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

// COM for the shell's handlers of the call, if this thread has none yet.
class ComScope {
public:
    ComScope() : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComScope()
    {
        if (m_initialised)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool m_initialised;
};

} // namespace

int spawnProcess(const std::string& file, const std::vector<std::string>& /*argv*/, const std::string& commandLine,
                 int showCmd, ChildProcess** child)
{
    int err = 0;
    const std::wstring program = resolveProgram(file, err);
    if (program.empty())
        return err;
    // What Windows answers for a directory (Wine says 6).
    if (isDirectory(program))
        return kErrAccessDenied;
    // CreateProcessW may write into the line.
    std::wstring line;
    if (!win::toWide(commandLine, line))
        return kErrInvalidParameter;
    line.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showCmd);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return lastError();
    CloseHandle(pi.hThread);
    return adopt(pi.hProcess, pi.dwProcessId, child);
}

int spawnElevated(const std::string& file, const std::vector<std::string>& /*argv*/, const std::string& parameters,
                  ChildProcess** child)
{
    int err = 0;
    const std::wstring program = resolveProgram(file, err);
    if (program.empty())
        return err;
    std::wstring params;
    if (!win::toWide(parameters, params))
        return kErrInvalidParameter;
    ComScope com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC: the call may come from a thread that ends right after it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = params.empty() ? nullptr : params.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return lastError();
    return adopt(info.hProcess, info.hProcess ? GetProcessId(info.hProcess) : 0, child);
}

unsigned long waitChild(ChildProcess* child, unsigned long timeoutMs, int* exitCode)
{
    if (!child->process) {
        if (exitCode)
            *exitCode = -1;
        return 0;
    }
    switch (WaitForSingleObject(child->process, timeoutMs)) {
    case WAIT_OBJECT_0: {
        DWORD code = 0;
        if (!GetExitCodeProcess(child->process, &code))
            return GetLastError();
        if (exitCode)
            *exitCode = static_cast<int>(code);
        return 0;
    }
    case WAIT_TIMEOUT:
        return kErrWaitTimeout;
    default:
        return GetLastError();
    }
}

unsigned long childId(const ChildProcess* child)
{
    return child->pid;
}

void releaseChild(ChildProcess* child)
{
    if (!child)
        return;
    if (child->process)
        CloseHandle(child->process);
    delete child;
}

unsigned long terminateProcess(unsigned long pid, unsigned long exitCode, unsigned long timeoutMs)
{
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!h)
        return GetLastError();
    unsigned long rc = 0;
    const DWORD r = WaitForSingleObject(h, timeoutMs);
    if (r == WAIT_TIMEOUT) {
        if (!TerminateProcess(h, static_cast<UINT>(exitCode)))
            rc = GetLastError();
        else
            // It ends asynchronously; give it a moment so that the caller
            // sees it gone when we return.
            WaitForSingleObject(h, 2000);
    } else if (r != WAIT_OBJECT_0) {
        rc = GetLastError();
    }
    CloseHandle(h);
    return rc;
}

bool processExists(unsigned long pid)
{
    return canWaitFor(&OpenProcess, pid);
}

bool threadExists(unsigned long tid)
{
    return canWaitFor(&OpenThread, tid);
}

std::string searchPath(const std::string& name, int& err)
{
    std::wstring wide;
    const std::wstring found = win::toWide(name, wide) && !hasDirectory(wide) ? searchDirectories(wide) : std::wstring();
    err = found.empty() ? kErrFileNotFound : kErrSuccess;
    return win::toUtf8(found);
}

} // namespace platform
} // namespace VELLORA
