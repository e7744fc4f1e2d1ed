#include "VLTestSupport.h"

#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <io.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <tlhelp32.h>
#include <winioctl.h>

#include "WideText.h"

namespace vltest {

// Read through a handle of its own: no child started meanwhile inherits it
// (a stream's handle would be, and would keep the file from being replaced
// for the child's lifetime), and it shares deletion with writers.
std::string readFile(const std::string& path)
{
    const HANDLE h = CreateFileW(vlweb::widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.append(buf, got);
    CloseHandle(h);
    return out;
}

namespace {

HANDLE openForAttributes(const std::string& path, DWORD access, DWORD share)
{
    return CreateFileW(vlweb::widen(path).c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

// Calls fn(entry) for every thread of this process.
template <typename Fn>
int forEachOwnThread(Fn fn)
{
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    int n = 0;
    THREADENTRY32 e{};
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e)) {
        if (e.th32OwnerProcessID == GetCurrentProcessId()) {
            ++n;
            fn(e.th32ThreadID);
        }
    }
    CloseHandle(snap);
    return n;
}

} // namespace

const char kPathListSeparator = ';';

void EnvVar::set(const char* value)
{
    // _wputenv keeps the runtime's copies (getenv) and the process
    // environment (GetEnvironmentVariableW) in step; "NAME=" removes.
    const std::wstring entry = vlweb::widen(m_name) + L"=" + (value ? vlweb::widen(value) : std::wstring());
    _wputenv(entry.c_str());
}

bool isElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

int osThreadId()
{
    return static_cast<int>(GetCurrentThreadId());
}

std::string threadName(int osThreadId)
{
    // GetThreadDescription exists from Windows 10 1607 on.
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!get)
        return std::string();
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(osThreadId));
    if (!thread)
        return std::string();
    std::string name;
    PWSTR text = nullptr;
    if (SUCCEEDED(get(thread, &text)) && text) {
        name = vlweb::narrow(text);
        LocalFree(text);
    }
    CloseHandle(thread);
    return name;
}

bool threadRunning(int osThreadId)
{
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(osThreadId));
    if (!thread)
        return false;
    DWORD code = 0;
    const bool running = GetExitCodeThread(thread, &code) && code == STILL_ACTIVE;
    CloseHandle(thread);
    return running;
}

int threadCount()
{
    return forEachOwnThread([](DWORD) {});
}

int threadsNamed(const std::string& name)
{
    int named = 0;
    forEachOwnThread([&](DWORD tid) { named += threadName(static_cast<int>(tid)) == name ? 1 : 0; });
    return named;
}

int openHandleCount()
{
    DWORD n = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &n) ? static_cast<int>(n) : -1;
}

std::string captureStderr(const std::function<void()>& body)
{
    TempDir dir;
    const std::string path = dir.file("stderr.txt");
    std::fflush(stderr);
    const int saved = _dup(2);
    const int fd = _wopen(vlweb::widen(path).c_str(), _O_CREAT | _O_WRONLY | _O_TRUNC | _O_NOINHERIT, 0600);
    if (saved < 0 || fd < 0)
        return "(standard error could not be redirected)";
    _dup2(fd, 2);
    body();
    std::fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
    _close(fd);
    std::string text = readFile(path);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    }
    return out;
}

bool waitForHostWake(int timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

bool runHostLoopOnce()
{
    bool quit = false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return quit;
}

std::uint64_t physicalMemoryBytes()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

int processorCount()
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<int>(info.dwNumberOfProcessors);
}

bool diskSpace(const std::string& path, std::uint64_t& total, std::uint64_t& available)
{
    ULARGE_INTEGER forCaller{}, all{}, free{};
    if (!GetDiskFreeSpaceExW(vlweb::widen(path).c_str(), &forCaller, &all, &free))
        return false;
    total = all.QuadPart;
    available = forCaller.QuadPart;
    return true;
}

std::string windowsVersion()
{
    // GetVersionEx answers what the manifest claims; ntdll tells the truth.
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    const auto get = reinterpret_cast<RtlGetVersionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get || get(&info) != 0)
        return std::string();
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

unsigned int systemDefaultLcid()
{
    return GetSystemDefaultLCID();
}

std::vector<std::string> driveRoots()
{
    wchar_t buf[512];
    const DWORD n = GetLogicalDriveStringsW(512, buf);
    std::vector<std::string> roots;
    if (n == 0 || n > 512)
        return roots;
    for (const wchar_t* p = buf; *p; p += wcslen(p) + 1)
        roots.push_back(vlweb::narrow(p));
    return roots;
}

bool parseIPv6(const char* text, unsigned char out[16])
{
    IN6_ADDR a{};
    if (InetPtonW(AF_INET6, vlweb::widen(text).c_str(), &a) != 1)
        return false;
    std::memcpy(out, a.s6_addr, 16);
    return true;
}

bool setFileSize(const std::string& path, std::uint64_t size)
{
    const HANDLE h = CreateFileW(vlweb::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD unused = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr); // no space for the gap, where supported
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool ok = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    return ok;
}

bool setFileTime(const std::string& path, std::int64_t unixSeconds)
{
    const HANDLE h = openForAttributes(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // FILETIME counts 100 ns steps from 1601.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(unixSeconds) + 11644473600ull) * 10000000ull;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    const bool ok = SetFileTime(h, nullptr, &ft, &ft) != 0;
    CloseHandle(h);
    return ok;
}

std::string fileStamp(const std::string& path)
{
    const HANDLE h = openForAttributes(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok)
        return std::string();
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + "." +
           std::to_string(info.nFileIndexLow) + "@" + std::to_string(info.ftLastWriteTime.dwHighDateTime) + "." +
           std::to_string(info.ftLastWriteTime.dwLowDateTime);
}

UndeletableDir::UndeletableDir(const std::string& dir) : m_dir(dir)
{
    // Handles opened without FILE_SHARE_DELETE make every deletion of the
    // directory and of its entries fail with a sharing violation.
    std::vector<std::string> paths{dir};
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        paths.push_back(it->path().string());
    for (const std::string& p : paths) {
        const HANDLE h = openForAttributes(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (h == INVALID_HANDLE_VALUE) {
            release();
            return;
        }
        m_handles.push_back(reinterpret_cast<std::intptr_t>(h));
    }
    m_engaged = true;
}

UndeletableDir::~UndeletableDir()
{
    release();
}

bool UndeletableDir::release()
{
    for (std::intptr_t h : m_handles)
        CloseHandle(reinterpret_cast<HANDLE>(h));
    m_handles.clear();
    m_engaged = false;
    return true;
}

InheritableFile::InheritableFile()
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    const HANDLE h = CreateFileW(vlweb::widen(m_dir.file("vlt-inherit-probe")).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        m_handle = reinterpret_cast<std::intptr_t>(h);
}

InheritableFile::~InheritableFile()
{
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

std::string InheritableFile::id() const
{
    return std::to_string(static_cast<unsigned long long>(m_handle));
}

} // namespace vltest
