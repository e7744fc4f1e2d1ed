#include "ChildProcess.h"

#include <windows.h>

#include "WideText.h"

namespace vlweb {

namespace {

// One argument as the C runtime's parser reads it back: quoted when it is
// empty or holds blanks or quotes; backslashes doubled only before a quote.
void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty())
        line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE handleOf(std::intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

} // namespace

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args)
{
    if (running())
        return false;
    const std::wstring app = vlweb::widen(program);
    std::wstring line;
    appendQuoted(line, app);
    for (const std::string& a : args)
        appendQuoted(line, vlweb::widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Inheritable handles are passed on, as a POSIX child keeps the
    // descriptors not marked close-on-exec.
    if (!CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    m_handle = reinterpret_cast<std::intptr_t>(pi.hProcess);
    return true;
}

bool ChildProcess::wait(int timeoutMs, int* exitCode)
{
    if (!running())
        return false;
    const HANDLE h = handleOf(m_handle);
    if (WaitForSingleObject(h, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    const bool known = GetExitCodeProcess(h, &code) != 0;
    CloseHandle(h);
    m_handle = kNone;
    if (exitCode)
        *exitCode = known ? static_cast<int>(code) : -1;
    return true;
}

void ChildProcess::terminate()
{
    TerminateProcess(handleOf(m_handle), 137);
}

} // namespace vlweb
