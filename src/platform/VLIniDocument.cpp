#include "platform/VLIniDocument.h"

#include <cstring>

#include "platform/VLUtfWalk.h"

namespace VELLORA {
namespace platform {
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

// A UTF-16 file's text as UTF-8, without loss: an unpaired surrogate becomes
// the three bytes its code point would take (no UTF-8, so no name a caller
// gives matches it), which toUtf16 turns back into the same unit.
std::string fromUtf16(const unsigned char* data, std::size_t units)
{
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = data[2 * i] | (data[2 * i + 1] << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t lo = data[2 * i + 2] | (data[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                utf::appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        utf::appendUtf8(out, u);
    }
    return out;
}

// The three bytes fromUtf16 writes for an unpaired surrogate, at s[i].
bool surrogateAt(const std::string& s, std::size_t i)
{
    return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
           (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
           (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

// UTF-8 text as UTF-16 little-endian bytes: the surrogates of fromUtf16 come
// back as they were; any other broken byte becomes U+FFFD.
std::string toUtf16(const std::string& s)
{
    std::string out;
    out.reserve(2 * s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t end = i;
        while (end < s.size() && !surrogateAt(s, end))
            ++end;
        out += utf::utf8ToUtf16le(s.substr(i, end - i));
        if (end < s.size()) {
            const unsigned int u = 0xD000u | ((static_cast<unsigned char>(s[end + 1]) & 0x3Fu) << 6) |
                                   (static_cast<unsigned char>(s[end + 2]) & 0x3Fu);
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
            end += 3;
        }
        i = end;
    }
    return out;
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

std::string unquote(const std::string& v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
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
    m_utf16 = false;
    m_tail.clear();
    m_lines.clear();
    m_eol = "\n";
    if (size >= 2 && std::memcmp(data, "\xFF\xFE", 2) == 0) {
        m_bom.assign(data, 2);
        m_utf16 = true;
        const std::size_t units = (size - 2) / 2;
        m_tail.assign(data + 2 + 2 * units, size - 2 - 2 * units);
        const std::string text = fromUtf16(reinterpret_cast<const unsigned char*>(data) + 2, units);
        parseLines(text.data(), text.size());
        return;
    }
    std::size_t pos = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        m_bom.assign(data, 3);
        pos = 3;
    }
    parseLines(data + pos, size - pos);
}

void IniDocument::parseLines(const char* data, std::size_t size)
{
    std::size_t pos = 0;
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
    std::string text;
    text.reserve(total);
    for (const Line& l : m_lines) {
        text += l.text;
        text += l.eol;
    }
    if (m_utf16)
        return m_bom + toUtf16(text) + m_tail;
    return m_bom + text;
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

} // namespace ini
} // namespace platform
} // namespace VELLORA
