#include "vlcommon/storage/VLIniFile.h"

#include <cerrno>
#include <cstring>

#include "core/VLUtfWalk_p.h"
#include "platform/VLFileSystem.h"
#include "platform/VLSysError.h"
#include "storage/VLIniFile_p.h"
#include "vlcommon/core/stdstring.h"
#include "vlcommon/frame/VLlogger.h"

namespace VELLORA {
namespace ini {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string unquote(std::string v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

bool equalsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

std::string trimBlanks(const std::string& s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string cutToUtf16Units(const std::string& s, std::size_t maxUnits)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        // A broken sequence counts byte by byte, as a converter would replace
        // each bad byte with one character.
        const utf::Utf8Char ch = utf::nextUtf8(s, i);
        const std::size_t need = utf::utf16Units(ch.codePoint);
        if (units + need > maxUnits)
            return s.substr(0, i);
        units += need;
        i += ch.length;
    }
    return s;
}

void IniDocument::parse(const char* data, std::size_t size)
{
    m_bom.clear();
    m_lines.clear();
    m_eol = "\n";
    std::size_t pos = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        m_bom.assign(data, 3);
        pos = 3;
    }
    bool eolKnown = false;
    while (pos < size) {
        // A line ends at LF, CR LF or a lone CR (old Mac files), as the
        // platform's profile reader accepts all three.
        std::size_t end = pos;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        Line line;
        line.text.assign(data + pos, end - pos);
        if (end < size) {
            if (data[end] == '\n')
                line.eol = "\n";
            else if (end + 1 < size && data[end + 1] == '\n')
                line.eol = "\r\n";
            else
                line.eol = "\r";
            if (!eolKnown) {
                m_eol = line.eol;
                eolKnown = true;
            }
        }
        pos = end + line.eol.size();
        m_lines.push_back(std::move(line));
    }
}

std::string IniDocument::serialize() const
{
    std::size_t total = m_bom.size();
    for (const Line& l : m_lines)
        total += l.text.size() + l.eol.size();
    std::string out;
    out.reserve(total);
    out += m_bom;
    for (const Line& l : m_lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

IniDocument::Kind IniDocument::classify(const std::string& text, std::string* name, std::string* value)
{
    std::size_t b = 0;
    while (b < text.size() && isBlank(text[b]))
        ++b;
    if (b == text.size())
        return Blank;
    const char first = text[b];
    if (first == ';')
        return Comment;
    if (first == '[') {
        // The name runs to the last ']'; a header without one takes the rest.
        const std::size_t close = text.rfind(']');
        if (name) {
            const std::size_t nameEnd = (close == std::string::npos || close < b) ? text.size() : close;
            *name = trimBlanks(text.substr(b + 1, nameEnd - b - 1));
        }
        return Header;
    }
    const std::size_t eq = text.find('=', b);
    if (name)
        *name = trimBlanks(text.substr(b, eq == std::string::npos ? std::string::npos : eq - b));
    if (eq == std::string::npos) {
        if (value)
            value->clear();
        return Other; // a bare word: a key without value
    }
    if (value)
        *value = trimBlanks(text.substr(eq + 1));
    return Entry;
}

std::size_t IniDocument::findSection(const std::string& section) const
{
    const std::string wanted = trimBlanks(section);
    std::string name;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (classify(m_lines[i].text, &name, nullptr) == Header && equalsNoCase(name, wanted))
            return i;
    }
    return std::string::npos;
}

std::size_t IniDocument::sectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < m_lines.size() && classify(m_lines[i].text, nullptr, nullptr) != Header)
        ++i;
    return i;
}

bool IniDocument::findValue(const std::string& section, const std::string& key, std::string& value) const
{
    const std::size_t header = findSection(section);
    if (header == std::string::npos)
        return false;
    const std::string wanted = trimBlanks(key);
    const std::size_t end = sectionEnd(header);
    std::string name;
    std::string raw;
    for (std::size_t i = header + 1; i < end; ++i) {
        const Kind k = classify(m_lines[i].text, &name, &raw);
        if ((k == Entry || k == Other) && !name.empty() && equalsNoCase(name, wanted)) {
            value = cutToUtf16Units(unquote(raw), kMaxValueUnits);
            return true;
        }
    }
    return false;
}

void IniDocument::sectionEntries(const std::string& section, std::map<std::string, std::string>& out) const
{
    const std::size_t header = findSection(section);
    if (header == std::string::npos)
        return;
    const std::size_t end = sectionEnd(header);
    std::string name;
    std::string raw;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (classify(m_lines[i].text, &name, &raw) == Entry && !name.empty())
            out[name] = cutToUtf16Units(unquote(raw), kMaxValueUnits);
    }
}

void IniDocument::ensureLastLineEnded()
{
    if (!m_lines.empty() && m_lines.back().eol.empty())
        m_lines.back().eol = m_eol;
}

bool IniDocument::setValue(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string sec = trimBlanks(section);
    const std::string k = trimBlanks(key);
    std::size_t header = findSection(sec);
    if (header == std::string::npos) {
        // Appended right after the last line, without a blank line between,
        // as the platform's profile writer does.
        ensureLastLineEnded();
        m_lines.push_back({"[" + sec + "]", m_eol});
        m_lines.push_back({k + "=" + value, m_eol});
        return true;
    }
    const std::size_t end = sectionEnd(header);
    std::string name;
    std::size_t lastEntry = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        const Kind kind = classify(m_lines[i].text, &name, nullptr);
        if (kind == Blank)
            continue;
        lastEntry = i;
        if ((kind == Entry || kind == Other) && !name.empty() && equalsNoCase(name, k)) {
            // The key keeps the spelling it has in the file.
            std::string replaced = name + "=" + value;
            if (replaced == m_lines[i].text)
                return false;
            m_lines[i].text = std::move(replaced);
            return true;
        }
    }
    if (lastEntry + 1 == m_lines.size())
        ensureLastLineEnded();
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1), Line{k + "=" + value, m_eol});
    return true;
}

bool IniDocument::deleteKey(const std::string& section, const std::string& key)
{
    const std::size_t header = findSection(section);
    if (header == std::string::npos)
        return false;
    const std::string k = trimBlanks(key);
    std::size_t end = sectionEnd(header);
    std::string name;
    bool changed = false;
    for (std::size_t i = header + 1; i < end;) {
        const Kind kind = classify(m_lines[i].text, &name, nullptr);
        if ((kind == Entry || kind == Other) && !name.empty() && equalsNoCase(name, k)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
            changed = true;
        } else {
            ++i;
        }
    }
    return changed;
}

bool IniDocument::deleteSection(const std::string& section)
{
    const std::size_t header = findSection(section);
    if (header == std::string::npos)
        return false;
    const std::size_t end = sectionEnd(header);
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

bool IniDocument::validSection(const std::string& section)
{
    return section.find_first_of("\r\n]") == std::string::npos;
}

bool IniDocument::validKey(const std::string& key)
{
    const std::string k = trimBlanks(key);
    return !k.empty() && k.find_first_of("\r\n=") == std::string::npos && k[0] != ';' && k[0] != '[';
}

bool IniDocument::validValue(const std::string& value)
{
    return value.find_first_of("\r\n") == std::string::npos;
}

namespace {

enum class ReadResult { Ok, Missing, Failed };

ReadResult loadFile(const std::string& path, IniDocument& doc)
{
    const platform::FileHandle file = platform::openRegularForRead(path);
    if (!file.valid())
        return platform::lastWinError() == platform::kErrFileNotFound ? ReadResult::Missing : ReadResult::Failed;
    std::string bytes;
    if (!platform::readWholeFile(file, kMaxIniFileSize, bytes))
        return ReadResult::Failed;
    doc.parse(bytes.data(), bytes.size());
    return ReadResult::Ok;
}

// Follows a symbolic link so that the link's target gets replaced, not the link.
std::string resolveTarget(const std::string& path)
{
    if (platform::isSymbolicLink(path)) {
        const std::string real = platform::canonicalPath(path);
        if (!real.empty())
            return real;
    }
    return path;
}

// The lock lives in a hidden file next to the ini file and is never removed:
// locking the ini file itself would not work, since every write replaces it
// with a new inode.
std::string lockPathFor(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "." + path + ".lock";
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock";
}

// Writes the document over the file. permissions: the existing file's, or
// null for a new file. The caller holds the file's lock.
bool writeBack(const std::string& path, const IniDocument& doc, const unsigned int* permissions)
{
    switch (platform::replaceFile(path, doc.serialize(), permissions)) {
    case platform::ReplaceResult::Ok:
        return true;
    case platform::ReplaceResult::NoTemporary:
        VLSDKCommonLog(VLSDK_LOG_WARNING, "VLIni", "cannot create a temporary file for %s: %s", path.c_str(),
                       std::strerror(errno));
        return false;
    case platform::ReplaceResult::WriteFailed:
        break;
    }
    VLSDKCommonLog(VLSDK_LOG_WARNING, "VLIni", "cannot write %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

// Runs edit on the file's content under the file's lock and writes the result
// back when edit reports a change. create: a missing file counts as empty and
// is created; otherwise a missing file is left alone (success). A new file
// appears only with its content, so that a crash never leaves it empty.
template <typename Edit>
bool modifyFile(const char* file, bool create, Edit edit)
{
    const std::string path = resolveTarget(platform::toFsPath(file));
    // No file name: refused before anything (the lock file) is made.
    if (path.empty() || path.back() == '/')
        return false;
    platform::FileInfo info;
    if (!platform::fileInfo(path, info)) {
        if (platform::lastWinError() != platform::kErrFileNotFound) {
            VLSDKCommonLog(VLSDK_LOG_WARNING, "VLIni", "cannot open %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        if (!create)
            return true; // nothing to remove
    } else if (!info.isRegular) {
        return false;
    }
    const std::string lockPath = lockPathFor(path);
    const platform::FileLock lock(lockPath);
    if (!lock.held()) {
        VLSDKCommonLog(VLSDK_LOG_WARNING, "VLIni", "cannot open %s: %s", lockPath.c_str(), std::strerror(errno));
        return false;
    }
    IniDocument doc;
    const platform::FileHandle current = platform::openRegularForRead(path, &info);
    if (!current.valid()) {
        const bool missing = platform::lastWinError() == platform::kErrFileNotFound;
        if (missing && !create)
            return true;
        if (!missing) {
            VLSDKCommonLog(VLSDK_LOG_WARNING, "VLIni", "cannot open %s: %s", path.c_str(), std::strerror(errno));
            return false;
        }
        return !edit(doc) || writeBack(path, doc, nullptr);
    }
    std::string bytes;
    if (!platform::readWholeFile(current, kMaxIniFileSize, bytes))
        return false;
    doc.parse(bytes.data(), bytes.size());
    return !edit(doc) || writeBack(path, doc, &info.permissions);
}

} // namespace

} // namespace ini
} // namespace VELLORA

using VELLORA::ini::IniDocument;

std::string GetInifileString(const char* section, const char* key, const char* file)
{
    if (!section || !key || !file)
        return std::string();
    IniDocument doc;
    if (VELLORA::ini::loadFile(VELLORA::platform::toFsPath(file), doc) != VELLORA::ini::ReadResult::Ok)
        return std::string();
    std::string value;
    doc.findValue(section, key, value);
    return value;
}

int GetIniFileInt(const char* section, const char* key, const char* file, int defaultValue)
{
    const std::string text = GetInifileString(section, key, file);
    if (text.empty())
        return defaultValue;
    return VELLORA::stdstring::stoi(text);
}

bool SetInifileString(const char* section, const char* key, const char* value, const char* file)
{
    if (!value)
        return DelInifileKey(section, key, file);
    if (!section || !key || !file)
        return false;
    const std::string sec(section);
    const std::string k(key);
    const std::string v(value);
    if (!IniDocument::validSection(sec) || !IniDocument::validKey(k) || !IniDocument::validValue(v)) {
        VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLIni", "refused to write [%s] %s: name or value breaks the line",
                       section, key);
        return false;
    }
    return VELLORA::ini::modifyFile(file, true, [&](IniDocument& doc) { return doc.setValue(sec, k, v); });
}

bool SetInifileStrings(const char* section, const std::map<std::string, std::string>& values, const char* file)
{
    if (!section || !file)
        return false;
    const std::string sec(section);
    bool valid = IniDocument::validSection(sec);
    for (const auto& kv : values)
        valid = valid && IniDocument::validKey(kv.first) && IniDocument::validValue(kv.second);
    if (!valid) {
        VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLIni", "refused to write [%s]: a name or value breaks the line",
                       section);
        return false;
    }
    if (values.empty())
        return true;
    return VELLORA::ini::modifyFile(file, true, [&](IniDocument& doc) {
        bool changed = false;
        for (const auto& kv : values)
            changed = doc.setValue(sec, kv.first, kv.second) || changed;
        return changed;
    });
}

bool DelInifileKey(const char* section, const char* key, const char* file)
{
    if (!section || !key || !file)
        return false;
    const std::string sec(section);
    const std::string k(key);
    return VELLORA::ini::modifyFile(file, false, [&](IniDocument& doc) { return doc.deleteKey(sec, k); });
}

bool DelInifileSection(const char* section, const char* file)
{
    if (!section || !file)
        return false;
    const std::string sec(section);
    return VELLORA::ini::modifyFile(file, false, [&](IniDocument& doc) { return doc.deleteSection(sec); });
}

bool GetIniFileSection(const char* file, const char* section, std::map<std::string, std::string>& out)
{
    out.clear();
    if (!file || !section)
        return false;
    IniDocument doc;
    switch (VELLORA::ini::loadFile(VELLORA::platform::toFsPath(file), doc)) {
    case VELLORA::ini::ReadResult::Missing:
        return true;
    case VELLORA::ini::ReadResult::Failed:
        return false;
    case VELLORA::ini::ReadResult::Ok:
        break;
    }
    doc.sectionEntries(section, out);
    return true;
}
