// Not part of the public interface.
//
// The in-memory form of an ini file: the file's lines kept byte for byte, so
// that an edit touches only the lines it must and everything else (comments,
// blank lines, unknown lines, line ends, a byte-order mark) survives a write.
// The POSIX profile store edits files through it; the storage area checks
// names and values with its valid* rules on every platform.
//
// A file that starts with the UTF-16 little-endian byte-order mark (as the
// Windows profile functions write it) is read as UTF-16 and written back as
// UTF-16, every unit as it was (an unpaired surrogate too); the lines are
// UTF-8 in memory.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace VELLORA {
namespace platform {
namespace ini {

// Files above this size are refused by readers and writers alike.
constexpr std::size_t kMaxIniFileSize = 32u * 1024u * 1024u;
// Values are cut to this many UTF-16 code units (a buffer of 8192 characters
// with its terminator).
constexpr std::size_t kMaxValueUnits = 8191;

class IniDocument {
public:
    // Takes the file's bytes; never fails.
    void parse(const char* data, std::size_t size);
    std::string serialize() const;
    // Whether the file is UTF-16 (it started with FF FE).
    bool isUtf16() const { return m_utf16; }

    // True when the key exists in the first section of that name; value gets
    // its trimmed, unquoted and length-limited text.
    bool findValue(const std::string& section, const std::string& key, std::string& value) const;
    void sectionEntries(const std::string& section, std::map<std::string, std::string>& out) const;

    // Edits; each returns whether the document changed.
    bool setValue(const std::string& section, const std::string& key, const std::string& value);
    bool deleteKey(const std::string& section, const std::string& key);
    bool deleteSection(const std::string& section);

    // Whether the names and value can be written without changing the file's
    // structure (see SetInifileString).
    static bool validSection(const std::string& section);
    static bool validKey(const std::string& key);
    static bool validValue(const std::string& value);

private:
    struct Line {
        std::string text; // without its line end
        std::string eol;  // "\n", "\r\n", "\r" or "" for a last line without one
    };
    enum Kind { Blank, Comment, Header, Entry, Other };
    void parseLines(const char* data, std::size_t size);
    static Kind classify(const std::string& text, std::string* name, std::string* value);
    // Index of the first header line of section, or npos.
    std::size_t findSection(const std::string& section) const;
    // One past the last line of the section starting at header.
    std::size_t sectionEnd(std::size_t header) const;
    void ensureLastLineEnded();

    std::string m_bom;
    bool m_utf16 = false;
    std::string m_tail; // an odd last byte of a UTF-16 file
    std::vector<Line> m_lines;
    std::string m_eol = "\n";
};

// Case-insensitive (ASCII) equality and blank trimming, shared with tests.
bool equalsNoCase(const std::string& a, const std::string& b);
std::string trimBlanks(const std::string& s);
// Drops one pair of matching quotes ("..." or '...') around a value.
std::string unquote(const std::string& s);
// Cuts UTF-8 text to at most maxUnits UTF-16 code units, at a character boundary.
std::string cutToUtf16Units(const std::string& s, std::size_t maxUnits);

} // namespace ini
} // namespace platform
} // namespace VELLORA
