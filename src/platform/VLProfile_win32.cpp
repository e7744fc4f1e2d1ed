// Ini files on Windows: the profile functions read and edit them. Around the
// calls we keep the library's rules: names must be UTF-8, a value is cut at a
// character, and every write edits a private copy under the file's lock and
// then replaces the file at once (the profile functions rewrite a file in
// place). A new file starts as UTF-16 (its byte-order mark), the one form in
// which the profile functions keep every character; an existing file keeps
// its form, and text that its ANSI code page cannot hold is refused rather
// than written as '?'.
#include "platform/VLProfile.h"

#include <atomic>
#include <vector>

#include <windows.h>

#include "platform/VLFileSystem.h"
#include "platform/VLIniDocument.h"
#include "platform/VLUtfWalk.h"
#include "platform/VLWinText.h"

namespace VELLORA {
namespace platform {
namespace profile {

namespace {

// Text for the wide calls, converted leniently (a byte of a broken sequence
// becomes U+FFFD, as in every store of the library).
std::wstring wideText(const std::string& utf8)
{
    const std::u16string units = utf::utf8ToUtf16(utf8);
    return std::wstring(units.begin(), units.end());
}

// A name for the wide calls: false for one that is not UTF-8 or holds a zero
// character, which would name another section or key.
bool wideName(const std::string& utf8, std::wstring& out)
{
    return utf8.find('\0') == std::string::npos && win::toWide(utf8, out);
}

// The file's full name: the profile functions would look for a name without
// a directory in the Windows directory, the library in the working directory.
bool fullPath(const std::string& file, std::wstring& out)
{
    std::wstring name;
    if (!win::widePath(file, name))
        return false;
    const DWORD need = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return false;
    out.assign(need, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), need, &out[0], nullptr);
    if (got == 0 || got >= need)
        return false;
    out.resize(got);
    return true;
}

// A regular file small enough to read; false for anything else.
bool readable(const std::string& file, std::int64_t& size)
{
    FileInfo info;
    if (!fileInfo(toFsPath(file), info) || !info.isRegular ||
        info.size > static_cast<std::int64_t>(ini::kMaxIniFileSize))
        return false;
    size = info.size;
    return true;
}

bool isHighSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// Whether the ANSI code page holds text without a replacement character.
bool ansiHolds(const std::wstring& text)
{
    if (text.empty() || GetACP() == CP_UTF8)
        return true;
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, &usedDefault);
    return n > 0 && !usedDefault;
}

// One call of WritePrivateProfileStringW: no key deletes the section, no
// value deletes the key.
struct Change {
    std::wstring section;
    bool hasKey = false;
    std::wstring key;
    bool hasValue = false;
    std::wstring value;
};

std::string privateCopyName()
{
    static std::atomic<unsigned long> s_counter{0};
    wchar_t dir[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    if (n == 0 || n > MAX_PATH)
        return std::string();
    return win::toUtf8(dir, n) + "vlprofile-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++s_counter) + ".ini";
}

bool writeBytes(const std::string& path, const std::string& bytes)
{
    FileHandle out = openForWrite(path, true);
    return out.valid() && writeAll(out, bytes.data(), bytes.size()) && out.close();
}

// The edit step of a rewrite: the profile functions work on a private copy,
// whose content becomes the file's.
bool editCopy(const std::vector<Change>& changes, const std::string& before, bool fresh, std::string& after,
              std::string& failure)
{
    const bool unicode = fresh || (before.size() >= 2 && before[0] == '\xFF' && before[1] == '\xFE');
    if (!unicode) {
        for (const Change& c : changes) {
            if (!ansiHolds(c.section) || !ansiHolds(c.key) || !ansiHolds(c.value)) {
                failure = "refused text that the file's code page cannot hold";
                return false;
            }
        }
    }
    const std::string copy = privateCopyName();
    if (copy.empty() || !writeBytes(copy, fresh ? std::string("\xFF\xFE") : before)) {
        failure = "cannot create a private copy " + copy + ": " + detail::errorText();
        removeFile(copy);
        return false;
    }
    const std::wstring wcopy = wideText(copy);
    bool ok = true;
    for (const Change& c : changes) {
        if (!WritePrivateProfileStringW(c.section.c_str(), c.hasKey ? c.key.c_str() : nullptr,
                                        c.hasValue ? c.value.c_str() : nullptr, wcopy.c_str())) {
            failure = "cannot write " + copy + ": " + detail::errorText();
            ok = false;
            break;
        }
    }
    ok = ok && detail::loadFile(copy, after) == ReadResult::Ok;
    removeFile(copy);
    return ok;
}

bool apply(const std::string& file, bool create, const std::vector<Change>& changes, std::string& failure)
{
    return detail::rewrite(file, create,
                           [&](const std::string& before, bool fresh, std::string& after, std::string& why) {
                               return editCopy(changes, before, fresh, after, why);
                           },
                           failure);
}

bool sectionName(const std::string& section, std::wstring& out)
{
    return wideName(ini::trimBlanks(section), out);
}

} // namespace

namespace detail {

std::string errorText()
{
    return "error " + std::to_string(GetLastError());
}

} // namespace detail

std::string readString(const std::string& file, const std::string& section, const std::string& key)
{
    std::wstring path;
    std::wstring sec;
    std::wstring k;
    std::int64_t size = 0;
    if (!fullPath(file, path) || !sectionName(section, sec) || !wideName(ini::trimBlanks(key), k) ||
        !readable(file, size))
        return std::string();
    std::wstring buf(ini::kMaxValueUnits + 1, L'\0');
    DWORD n = GetPrivateProfileStringW(sec.c_str(), k.c_str(), L"", &buf[0], static_cast<DWORD>(buf.size()),
                                       path.c_str());
    // A value cut at the buffer's end keeps no half of a surrogate pair.
    if (n == ini::kMaxValueUnits && isHighSurrogate(buf[n - 1]))
        --n;
    return win::toUtf8(buf.data(), n);
}

ReadResult readSection(const std::string& file, const std::string& section, std::map<std::string, std::string>& out)
{
    std::wstring path;
    std::wstring sec;
    std::int64_t size = 0;
    if (!fullPath(file, path) || !sectionName(section, sec))
        return ReadResult::Failed;
    if (!readable(file, size)) {
        FileInfo info;
        return fileInfo(toFsPath(file), info) ? ReadResult::Failed : ReadResult::Missing;
    }
    // A file of size bytes holds at most size characters; the zero
    // characters that end the entries take the places of the line ends.
    std::wstring buf(static_cast<std::size_t>(size) + 16, L'\0');
    const DWORD n = GetPrivateProfileSectionW(sec.c_str(), &buf[0], static_cast<DWORD>(buf.size()), path.c_str());
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start;
        while (end < n && buf[end] != L'\0')
            ++end;
        const std::string line = win::toUtf8(buf.data() + start, end - start);
        start = end + 1;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = ini::trimBlanks(line.substr(0, eq));
        if (name.empty() || name[0] == ';')
            continue;
        out[name] = ini::cutToUtf16Units(ini::unquote(ini::trimBlanks(line.substr(eq + 1))), ini::kMaxValueUnits);
    }
    return ReadResult::Ok;
}

bool writeValues(const std::string& file, const std::string& section, const std::map<std::string, std::string>& values,
                 std::string& failure)
{
    std::vector<Change> changes;
    for (const auto& kv : values) {
        Change c;
        c.hasKey = c.hasValue = true;
        if (!sectionName(section, c.section) || !wideName(ini::trimBlanks(kv.first), c.key)) {
            failure = "refused a section or key name that is not UTF-8 for " + file;
            return false;
        }
        c.value = wideText(kv.second);
        changes.push_back(std::move(c));
    }
    return apply(file, true, changes, failure);
}

bool deleteKey(const std::string& file, const std::string& section, const std::string& key, std::string& failure)
{
    Change c;
    c.hasKey = true;
    if (!sectionName(section, c.section) || !wideName(ini::trimBlanks(key), c.key))
        return true; // no such name can be in the file
    return apply(file, false, {c}, failure);
}

bool deleteSection(const std::string& file, const std::string& section, std::string& failure)
{
    Change c;
    if (!sectionName(section, c.section))
        return true;
    return apply(file, false, {c}, failure);
}

} // namespace profile
} // namespace platform
} // namespace VELLORA
