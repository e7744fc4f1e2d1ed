/*
 * Windows side of ChildProcess. The command line is built from quoted arguments, and
 * CreateProcessW starts the program with an explicit list of the handles it may inherit. m_handle
 * holds the process handle until wait closes it. start builds the list from the inheritable
 * standard handles and passOn. wait reads the exit code once the process has ended, and terminate
 * ends the process with code 137.
 */
#include "ChildProcess.h"

#include <algorithm>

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
    // For example, an empty argument becomes "", and a"b becomes "a\"b".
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

// Null, INVALID_HANDLE_VALUE and handles whose inherit flag is off all count as not inheritable.
bool inheritable(HANDLE h)
{
    DWORD flags = 0;
    return h && h != INVALID_HANDLE_VALUE && GetHandleInformation(h, &flags) && (flags & HANDLE_FLAG_INHERIT);
}

} // namespace

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::uintptr_t>& passOn)
{
    if (running())
        return false;
    const std::wstring app = vlweb::widen(program);
    std::wstring line;
    // The program's path also goes in as the first word of the command line, where the C runtime
    // reads argv[0].
    appendQuoted(line, app);
    for (const std::string& a : args)
        appendQuoted(line, vlweb::widen(a));
    // Only the standard handles (when inheritable) and passOn reach the
    // child: a stream the test has open must not stay open in it, where it
    // would keep the file from being replaced or deleted.
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    std::vector<HANDLE> handles;
    HANDLE* const std[3] = {&si.StartupInfo.hStdInput, &si.StartupInfo.hStdOutput, &si.StartupInfo.hStdError};
    const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
        const HANDLE h = GetStdHandle(ids[i]);
        // A standard handle that is not inheritable is left unset rather than given to the child.
        if (!inheritable(h))
            continue;
        *std[i] = h;
        si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        // stdout and stderr can be the same handle, and this keeps each handle in the list only
        // once.
        if (std::find(handles.begin(), handles.end(), h) == handles.end())
            handles.push_back(h);
    }
    for (std::uintptr_t h : passOn) {
        if (inheritable(reinterpret_cast<HANDLE>(h)))
            handles.push_back(reinterpret_cast<HANDLE>(h));
    }
    SIZE_T size = 0;
    // This first call only reports the size the attribute list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    // listed is false when there are no handles or when setting up the list fails; the child is
    // then created without inheriting any handle.
    const bool listed = !handles.empty() && InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &size) &&
                        UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  handles.data(), handles.size() * sizeof(HANDLE), nullptr, nullptr);
    PROCESS_INFORMATION pi{};
    // &line[0] gives a writable buffer, which CreateProcessW requires for its command line.
    const BOOL started = CreateProcessW(app.c_str(), &line[0], nullptr, nullptr, listed ? TRUE : FALSE,
                                        listed ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                                        &si.StartupInfo, &pi);
    // The list is deleted only when it was initialized.
    if (listed)
        DeleteProcThreadAttributeList(si.lpAttributeList);
    if (!started)
        return false;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(pi.hThread);
    m_handle = reinterpret_cast<std::intptr_t>(pi.hProcess);
    return true;
}

bool ChildProcess::wait(int timeoutMs, int* exitCode)
{
    if (!running())
        return false;
    const HANDLE h = handleOf(m_handle);
    // On timeout or failure the handle stays open and tracked, so the caller can wait again or
    // kill.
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
    // 137 matches what the POSIX side reports for SIGKILL, which is 128 + 9.
    TerminateProcess(handleOf(m_handle), 137);
}

} // namespace vlweb
