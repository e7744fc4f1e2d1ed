// Windows side: no openssl program comes with Windows or the cross build, but
// under Wine a Windows program can start the Unix side's programs. Everything
// runs as one /bin/sh script in the server's directory (Wine hands a Unix
// child no process handle to wait for or end): it makes the certificates,
// leaves a mark, notes its process id and becomes the server, ended after a
// while by timeout(1) should nobody stop it. Stopping sends that process a
// signal through another script.
#include "VLTestTlsServer.h"

#include <windows.h>

#include "WideText.h"

namespace vltest {

namespace {

using UnixFileName = char*(CDECL*)(LPCWSTR);

// Wine's conversion of a Windows path to the Unix side's; null elsewhere.
UnixFileName unixFileName()
{
    static const auto fn = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    return fn;
}

std::string unixPath(const std::string& path)
{
    const UnixFileName fn = unixFileName();
    char* converted = fn ? fn(vlweb::widen(path).c_str()) : nullptr;
    if (!converted)
        return std::string();
    std::string out(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return out;
}

bool exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

const wchar_t kShell[] = L"Z:\\bin\\sh";

// A word of the script, quoted for sh.
std::string quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string commandLine(const std::vector<std::string>& args)
{
    std::string line = "openssl";
    for (const std::string& a : args)
        line += " " + quoted(a);
    return line;
}

// Starts /bin/sh -c script with its standard handles on NUL.
bool runScript(const std::string& script)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE)
        return false;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    // The script goes as one argument: quoted by the C runtime's rules, which
    // Wine follows when it splits the line for a Unix program.
    std::wstring line = L"sh -c \"";
    for (wchar_t c : vlweb::widen(script)) {
        if (c == L'"')
            line += L'\\'; // the script holds no backslash before a quote
        line += c;
    }
    line += L"\"";
    const bool started = CreateProcessW(kShell, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    if (started) {
        if (pi.hProcess)
            CloseHandle(pi.hProcess);
        if (pi.hThread)
            CloseHandle(pi.hThread);
    }
    CloseHandle(nul);
    return started;
}

} // namespace

bool TlsTestServer::supported()
{
    return unixFileName() && exists(kShell) && exists(L"Z:\\usr\\bin\\openssl") && exists(L"Z:\\usr\\bin\\timeout");
}

bool TlsTestServer::start()
{
    const std::string dir = unixPath(m_dir.path());
    if (!supported() || dir.empty())
        return false;
    std::string script = "exec </dev/null >/dev/null 2>&1; cd " + quoted(dir);
    const auto commands = certificateCommands();
    for (std::size_t i = 0; i + 1 < commands.size(); ++i)
        script += " && " + commandLine(commands[i]);
    // The hashed name as a copy: the test's clean-up cannot remove a Unix
    // symbolic link, which is what openssl rehash would make.
    script += " && cp ca.pem cadir/ && cp ca.pem \"cadir/$(openssl x509 -hash -noout -in ca.pem).0\"";
    script += " && echo ok > certificates.made && cd www && echo $$ > ../server.pid && exec timeout 300 " +
              commandLine(serverArguments());
    if (!runScript(script))
        return false;
    return waitUntil([this] { return !readFile(m_dir.file("certificates.made")).empty(); }, 30000);
}

void TlsTestServer::stop()
{
    const std::string pidFile = m_dir.file("server.pid");
    if (readFile(pidFile).empty())
        return;
    const std::string unixPidFile = unixPath(pidFile);
    // The mark goes with the server: the directory may be removed after it.
    if (!runScript("kill $(cat " + quoted(unixPidFile) + ") && rm -f " + quoted(unixPidFile)))
        return;
    waitUntil([&] { return readFile(pidFile).empty(); }, 5000);
}

} // namespace vltest
