// Ini files: lookup rules, writes that keep the rest of the file, bad input,
// and concurrent writers in separate processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <vlcommon/storage/VLIniFile.h>

#include "VLTestSupport.h"

namespace {

// UTF-8 text as the UTF-16 little-endian bytes of a file (no byte-order mark).
std::string utf16le(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = c < 0x80 ? 1 : (c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4));
        char32_t cp = len == 1 ? c : (c & (0xFF >> (len + 1)));
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        auto unit = [&out](char32_t u) {
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        };
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

#ifdef _WIN32
// Windows: the profile functions lay out the lines they write (CR LF), a new
// file is UTF-16, and a file without a UTF-16 byte-order mark is read in the
// ANSI code page.
constexpr bool kLibraryIni = false;
#else
// Linux: the library reads and writes the file itself (UTF-8 unless the file
// is UTF-16, the file's own line ends).
constexpr bool kLibraryIni = true;
#endif

// What a new file holds after writes of the given lines.
std::string newFile(const std::string& lines)
{
    if (kLibraryIni)
        return lines;
    std::string crlf;
    for (char c : lines)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return "\xFF\xFE" + utf16le(crlf);
}

// The text with CR LF as LF.
std::string lfOnly(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    }
    return out;
}

class IniFile : public ::testing::Test {
protected:
    vltest::TempDir m_dir;
    std::string m_file = m_dir.file("test.ini");
    const char* file() const { return m_file.c_str(); }
};

TEST_F(IniFile, IntValuesAndDefaults)
{
    vltest::writeFile(m_file, "[CFG]\nnum=12\nneg=  -12xyz\nword=x\nhuge=99999999999\nempty=\n");
    EXPECT_EQ(GetIniFileInt("CFG", "num", file(), 7), 12);
    EXPECT_EQ(GetIniFileInt("CFG", "missing", file(), 7), 7);
    EXPECT_EQ(GetIniFileInt("CFG", "empty", file(), 7), 7);
    EXPECT_EQ(GetIniFileInt("CFG", "neg", file(), 7), -12);
    EXPECT_EQ(GetIniFileInt("CFG", "word", file(), 7), 0);
    EXPECT_EQ(GetIniFileInt("CFG", "huge", file(), 7), 0);
    EXPECT_EQ(GetIniFileInt("NOPE", "num", file(), 7), 7);
    EXPECT_EQ(GetIniFileInt("CFG", "num", m_dir.file("absent.ini").c_str(), 7), 7);
}

TEST_F(IniFile, SectionReadSkipsLinesWithoutKey)
{
    vltest::writeFile(m_file, "[s]\na=1\nb=2=3\nc\n=x\n; d=4\na=5\n[t]\ne=6\n");
    std::map<std::string, std::string> out{{"stale", "1"}};
    ASSERT_TRUE(GetIniFileSection(file(), "S", out));
    const std::map<std::string, std::string> expected{{"a", "5"}, {"b", "2=3"}};
    EXPECT_EQ(out, expected);

    out = {{"stale", "1"}};
    EXPECT_TRUE(GetIniFileSection(file(), "absent", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(GetIniFileSection(m_dir.file("absent.ini").c_str(), "s", out));
    EXPECT_TRUE(out.empty());
    vltest::writeFile(m_file, "");
    EXPECT_TRUE(GetIniFileSection(file(), "s", out));
    EXPECT_TRUE(out.empty());
}

TEST_F(IniFile, LookupIgnoresCaseBlanksAndOnePairOfQuotes)
{
    const std::string text = "[ General ]\r\n"
                             "  Name =  Alice  \r\n"
                             "dq=\"  spaced  \"\r\n"
                             "sq='single'\r\n"
                             "mixed=\"a'\r\n"
                             "lone=\"\r\n"
                             "twice=\"\"x\"\"\r\n"
                             "utf8=Grüße\r\n"
                             "[Other]\r\nName=Bob\r\n";
    // UTF-16 on every platform; UTF-8 with its byte-order mark where the
    // library reads the file (Windows reads it in the ANSI code page).
    std::vector<std::string> forms = {"\xFF\xFE" + utf16le(text)};
    if (kLibraryIni)
        forms.push_back("\xEF\xBB\xBF" + text);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"general", "name", "Alice"},
        {"GENERAL", "NAME", "Alice"},
        {" General ", " Name ", "Alice"},
        {"General", "dq", "  spaced  "},
        {"General", "sq", "single"},
        {"General", "mixed", "\"a'"},
        {"General", "lone", "\""},
        {"General", "twice", "\"x\""},
        {"General", "utf8", "Grüße"},
        {"other", "name", "Bob"},
        {"General", "absent", ""},
    };
    for (const std::string& form : forms) {
        vltest::writeFile(m_file, form);
        for (const Case& c : cases)
            EXPECT_EQ(GetInifileString(c.section, c.key, file()), c.value) << c.section << "/" << c.key;
    }
}

TEST_F(IniFile, WritesKeepCommentsUnknownLinesAndLineEnds)
{
    const std::string before = "\xEF\xBB\xBF; top comment\r\n"
                                "[A]\r\n"
                                "; about x\r\n"
                                "X = old\r\n"
                                "garbage line\r\n"
                                "y=1\r\n"
                                "\r\n"
                                "[B]\r\n"
                                "z=2";
    vltest::writeFile(m_file, before);
    ASSERT_TRUE(SetInifileString("a", "x", "new", file()));
    ASSERT_TRUE(SetInifileString("A", "added", "3", file()));
    ASSERT_TRUE(SetInifileString("B", "w", "4", file()));
    ASSERT_TRUE(SetInifileString("C", "v", "5", file()));
    const std::string after = "\xEF\xBB\xBF; top comment\r\n"
                              "[A]\r\n"
                              "; about x\r\n"
                              "X=new\r\n"
                              "garbage line\r\n"
                              "y=1\r\n"
                              "added=3\r\n"
                              "\r\n"
                              "[B]\r\n"
                              "z=2\r\n"
                              "w=4\r\n"
                              "[C]\r\n"
                              "v=5\r\n";
    // Where the profile functions write, the lines are theirs to lay out
    // (blanks, blank lines); comments and unknown lines stay all the same.
    const auto kept = [this](const std::vector<std::string>& lines) {
        const std::string text = vltest::readFile(m_file);
        for (const std::string& line : lines)
            EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line;
    };
    if (kLibraryIni) {
        EXPECT_EQ(vltest::readFile(m_file), after);
    }
    kept({"; top comment", "; about x", "garbage line"});
    EXPECT_EQ(GetInifileString("A", "added", file()), "3");
    EXPECT_EQ(GetInifileString("B", "w", file()), "4");
    EXPECT_EQ(GetInifileString("C", "v", file()), "5");

    ASSERT_TRUE(DelInifileKey("A", "Y", file()));
    ASSERT_TRUE(DelInifileSection("b", file()));
    if (kLibraryIni) {
        EXPECT_EQ(vltest::readFile(m_file), "\xEF\xBB\xBF; top comment\r\n"
                                    "[A]\r\n"
                                    "; about x\r\n"
                                    "X=new\r\n"
                                    "garbage line\r\n"
                                    "added=3\r\n"
                                    "\r\n"
                                    "[C]\r\n"
                                    "v=5\r\n");
    }
    kept({"; top comment", "; about x", "garbage line"});
    EXPECT_EQ(GetInifileString("A", "x", file()), "new");
    EXPECT_EQ(GetInifileString("A", "y", file()), "");
    EXPECT_EQ(GetInifileString("B", "z", file()), "");
    EXPECT_EQ(GetInifileString("C", "v", file()), "5");
}

// The form in which the Windows profile functions keep every character: a
// UTF-16 file is read, and written back as UTF-16.
TEST_F(IniFile, Utf16FilesAreReadAndStayUtf16)
{
    const std::string bom = "\xFF\xFE";
    const std::string before = "; \xE4\xB8\xAD\r\n[S\xC3\xA9]\r\nk=Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80\r\nq=\"a b\"\r\n";
    vltest::writeFile(m_file, bom + utf16le(before));
    EXPECT_EQ(GetInifileString("s\xC3\xA9", "K", file()), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    std::map<std::string, std::string> out;
    ASSERT_TRUE(GetIniFileSection(file(), "S\xC3\xA9", out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"k", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"}, {"q", "a b"}}));

    ASSERT_TRUE(SetInifileString("S\xC3\xA9", "new", "\xE4\xB8\xAD", file()));
    EXPECT_EQ(vltest::readFile(m_file), bom + utf16le(before + "new=\xE4\xB8\xAD\r\n"));
    EXPECT_EQ(GetInifileString("S\xC3\xA9", "new", file()), "\xE4\xB8\xAD");

    if (kLibraryIni) {
        // An unpaired surrogate (and an odd last byte) stay as they were.
        const std::string broken = bom + utf16le("[S]\r\nk=") + std::string("\x00\xD8", 2) + utf16le("\r\n") + "x";
        vltest::writeFile(m_file, broken);
        ASSERT_TRUE(SetInifileString("S", "n", "1", file()));
        EXPECT_EQ(vltest::readFile(m_file), broken.substr(0, broken.size() - 1) + utf16le("n=1\r\n") + "x");
    }
}

TEST_F(IniFile, LineEndsOfEveryStyleAreReadAndKept)
{
    // LF, CR LF and a lone CR; a new section follows the last line directly.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        vltest::writeFile(m_file, "[s]" + eol + "k=v" + eol + "j = w");
        EXPECT_EQ(GetInifileString("s", "k", file()), "v");
        EXPECT_EQ(GetInifileString("s", "j", file()), "w");
        std::map<std::string, std::string> out;
        ASSERT_TRUE(GetIniFileSection(file(), "s", out));
        EXPECT_EQ(out, (std::map<std::string, std::string>{{"k", "v"}, {"j", "w"}}));
        ASSERT_TRUE(SetInifileString("s", "k2", "x", file()));
        ASSERT_TRUE(SetInifileString("t", "k", "1", file()));
        if (kLibraryIni) {
            EXPECT_EQ(vltest::readFile(m_file),
                      "[s]" + eol + "k=v" + eol + "j = w" + eol + "k2=x" + eol + "[t]" + eol + "k=1" + eol);
        }
        EXPECT_EQ(GetInifileString("s", "j", file()), "w");
        EXPECT_EQ(GetInifileString("s", "k2", file()), "x");
        EXPECT_EQ(GetInifileString("t", "k", file()), "1");
    }
    std::filesystem::remove(m_file);
    ASSERT_TRUE(SetInifileString("A", "k", "1", file()));
    ASSERT_TRUE(SetInifileString("B", "k", "2", file()));
    EXPECT_EQ(vltest::readFile(m_file), newFile("[A]\nk=1\n[B]\nk=2\n"));
}

TEST_F(IniFile, EmptyFileNameIsRefusedAndCreatesNothing)
{
    // Relative names resolve against the working directory: run in an empty one.
    const std::string dir = m_dir.file("cwd");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_FALSE(SetInifileString("App", "key", "v", ""));
    EXPECT_FALSE(DelInifileKey("App", "key", ""));
    EXPECT_FALSE(DelInifileSection("App", ""));
    EXPECT_EQ(GetInifileString("App", "key", ""), "");
    std::map<std::string, std::string> out;
    GetIniFileSection("", "App", out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(SetInifileString("App", "key", "v", "sub/"));
    std::filesystem::current_path(saved);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(IniFile, WriteCreatesFileAndSectionReadsBack)
{
    ASSERT_TRUE(SetInifileString("CFG", "UsrID", "12345", file()));
    EXPECT_EQ(vltest::readFile(m_file), newFile("[CFG]\nUsrID=12345\n"));
    ASSERT_TRUE(SetInifileString("CFG", "quoted", "\"a b\"", file()));
    ASSERT_TRUE(SetInifileString("Net", "host", "  example  ", file()));
    EXPECT_EQ(GetInifileString("CFG", "UsrID", file()), "12345");
    EXPECT_EQ(GetInifileString("CFG", "quoted", file()), "a b");
    EXPECT_EQ(GetInifileString("Net", "host", file()), "example");
    // Writing the same value again leaves the file alone.
    const std::string stamp = vltest::fileStamp(m_file);
    ASSERT_FALSE(stamp.empty());
    ASSERT_TRUE(SetInifileString("cfg", "usrid", "12345", file()));
    EXPECT_EQ(vltest::fileStamp(m_file), stamp);

    // A null value deletes, as the platform call does.
    ASSERT_TRUE(SetInifileString("CFG", "UsrID", nullptr, file()));
    EXPECT_EQ(GetInifileString("CFG", "UsrID", file()), "");
}

TEST_F(IniFile, DeletesOnMissingThingsSucceedWithoutWriting)
{
    const std::string absent = m_dir.file("absent.ini");
    EXPECT_TRUE(DelInifileKey("S", "k", absent.c_str()));
    EXPECT_TRUE(DelInifileSection("S", absent.c_str()));
    EXPECT_FALSE(std::filesystem::exists(absent));

    vltest::writeFile(m_file, "[S]\nk=1\n");
    EXPECT_TRUE(DelInifileKey("S", "other", file()));
    EXPECT_TRUE(DelInifileKey("T", "k", file()));
    EXPECT_TRUE(DelInifileSection("T", file()));
    EXPECT_EQ(vltest::readFile(m_file), "[S]\nk=1\n");
}

TEST_F(IniFile, RefusesWritesThatWouldChangeTheFileStructure)
{
    vltest::writeFile(m_file, "[S]\nk=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "k", "1\n[Evil]\nx=y"}, {"S", "k", "a\rb"}, {"S", "a=b", "1"},    {"S", "", "1"},
        {"S", "   ", "1"},            {"S", ";c", "1"},   {"S", "[x", "1"},     {"S]x", "k", "1"},
        {"S\n", "k", "1"},            {nullptr, "k", "1"}, {"S", nullptr, "1"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SetInifileString(c.section, c.key, c.value, file())) << (c.key ? c.key : "(null)");
    EXPECT_FALSE(SetInifileString("S", "k", "1", nullptr));
    EXPECT_EQ(vltest::readFile(m_file), "[S]\nk=1\n");
}

TEST_F(IniFile, BadFilesGiveFailureResults)
{
    // A directory in place of the file.
    const std::string dir = m_dir.file("dir.ini");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    std::map<std::string, std::string> out;
    EXPECT_EQ(GetInifileString("S", "k", dir.c_str()), "");
    EXPECT_EQ(GetIniFileInt("S", "k", dir.c_str(), 9), 9);
    EXPECT_FALSE(SetInifileString("S", "k", "v", dir.c_str()));
    EXPECT_FALSE(DelInifileKey("S", "k", dir.c_str()));
    EXPECT_FALSE(DelInifileSection("S", dir.c_str()));
    EXPECT_FALSE(GetIniFileSection(dir.c_str(), "S", out));
    EXPECT_TRUE(std::filesystem::is_directory(dir));

    // Random bytes, NULs included: read without harm, writes keep them (the
    // profile functions rewrite what they read).
    std::mt19937 rng(42);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage)
        c = static_cast<char>(rng());
    vltest::writeFile(m_file, garbage);
    EXPECT_EQ(GetInifileString("S", "k", file()), "");
    EXPECT_TRUE(GetIniFileSection(file(), "S", out));
    ASSERT_TRUE(SetInifileString("Fresh", "k", "v", file()));
    EXPECT_EQ(GetInifileString("Fresh", "k", file()), "v");
    if (kLibraryIni) {
        EXPECT_EQ(vltest::readFile(m_file).compare(0, garbage.size(), garbage), 0);
    }

    // One endless line: a value cut to 8191 UTF-16 units, at a character.
    std::string longValue(8190, 'a');
    longValue += "\xF0\x9F\x98\x80"; // two UTF-16 units, does not fit
    longValue += std::string(10 * 1024 * 1024, 'b');
    // (A UTF-16 file holds the character on every platform.)
    vltest::writeFile(m_file, "\xFF\xFE" + utf16le("[S]\r\nk=" + longValue));
    EXPECT_EQ(GetInifileString("S", "k", file()), std::string(8190, 'a'));
    vltest::writeFile(m_file, "[S]\nk=" + std::string(8191, 'c') + "d\n");
    EXPECT_EQ(GetInifileString("S", "k", file()), std::string(8191, 'c'));
    if (kLibraryIni) {
        vltest::writeFile(m_file, "[S]\nk=" + longValue);
        EXPECT_EQ(GetInifileString("S", "k", file()), std::string(8190, 'a'));
        // A broken sequence (here an overlong form) counts one unit per byte,
        // as the conversion of every store replaces each such byte.
        vltest::writeFile(m_file, "[S]\nk=" + std::string(8190, 'c') + "\xE0\x80\x80\n");
        EXPECT_EQ(GetInifileString("S", "k", file()), std::string(8190, 'c') + "\xE0");
    }

    // Beyond the size limit the file is refused and left alone.
    vltest::writeFile(m_file, "[S]\nk=1\n;" + std::string(33 * 1024 * 1024, 'x'));
    EXPECT_EQ(GetInifileString("S", "k", file()), "");
    EXPECT_FALSE(GetIniFileSection(file(), "S", out));
    EXPECT_FALSE(SetInifileString("S", "k", "2", file()));
    EXPECT_EQ(std::filesystem::file_size(m_file), 8u + 1 + 33 * 1024 * 1024);
}

#ifndef _WIN32
// A new file appears under its name only with its content (by the rename of
// the written temporary file), so that a writer killed half way never leaves
// an empty file behind; it gets the mode the umask gives. POSIX only: watched
// with inotify; Windows writes through the profile functions.
TEST_F(IniFile, NewFileAppearsOnlyWholeWithTheUmaskMode)
{
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        std::filesystem::remove(m_file);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, m_dir.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
        const mode_t old = umask(mask);
        const bool written = SetInifileString("S", "k", "v", file());
        umask(old);
        ASSERT_TRUE(written);

        bool createdEmpty = false;
        bool renamedIn = false;
        alignas(inotify_event) char buf[8192];
        const ssize_t n = read(watch, buf, sizeof buf);
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            if (ev->len > 0 && std::string(ev->name) == "test.ini") {
                createdEmpty = createdEmpty || (ev->mask & IN_CREATE) != 0;
                renamedIn = renamedIn || (ev->mask & IN_MOVED_TO) != 0;
            }
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
        close(watch);
        EXPECT_FALSE(createdEmpty) << "the file was made before its content";
        EXPECT_TRUE(renamedIn);
        EXPECT_EQ(vltest::readFile(m_file), "[S]\nk=v\n");
        struct stat st;
        ASSERT_EQ(stat(file(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
}
#endif

TEST_F(IniFile, PathsSymlinksAndPermissions)
{
    // Backslashes work as separators.
    const std::string winPath = m_dir.path() + "\\sub\\x.ini";
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.file("sub")));
    ASSERT_TRUE(SetInifileString("S", "k", "v", winPath.c_str()));
    EXPECT_EQ(GetInifileString("S", "k", m_dir.file("sub/x.ini").c_str()), "v");
    // No directory is created for the file.
    EXPECT_FALSE(SetInifileString("S", "k", "v", m_dir.file("nodir/x.ini").c_str()));

#ifndef _WIN32
    // A link stays a link; its target is replaced and keeps its mode (POSIX
    // modes and links; Windows writes through the profile functions).
    vltest::writeFile(m_file, "[S]\nk=1\n");
    ASSERT_EQ(chmod(file(), 0640), 0);
    const std::string link = m_dir.file("link.ini");
    std::filesystem::create_symlink(m_file, link);
    ASSERT_TRUE(SetInifileString("S", "k", "2", link.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(GetInifileString("S", "k", file()), "2");
    struct stat st;
    ASSERT_EQ(stat(file(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing but the files we made is left in the directory.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".test.ini.lock", "link.ini", "sub", "test.ini"}));
#endif
}

// Two processes and two threads write different keys of one file; a lost
// update would drop keys.
TEST_F(IniFile, BatchWritesSeveralKeysInOneRewriteOrNothing)
{
    vltest::writeFile(m_file, "; keep\r\n[Other]\r\nx=1\r\n[S]\r\nold = 1 ; note\r\n");
    const std::map<std::string, std::string> values = {{"OLD", "2"}, {"new", "a b"}, {"z", ""}};
    ASSERT_TRUE(SetInifileStrings("s", values, file()));
    EXPECT_EQ(vltest::readFile(m_file),
              "; keep\r\n[Other]\r\nx=1\r\n[S]\r\nold=2\r\nnew=a b\r\nz=\r\n")
        << "each key as SetInifileString writes it";
    std::map<std::string, std::string> out;
    ASSERT_TRUE(GetIniFileSection(file(), "S", out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"old", "2"}, {"new", "a b"}, {"z", ""}}));

    // One bad entry refuses the whole batch.
    const std::string kept = vltest::readFile(m_file);
    EXPECT_FALSE(SetInifileStrings("S", {{"good", "1"}, {"bad=key", "1"}}, file()));
    EXPECT_FALSE(SetInifileStrings("S", {{"good", "1\n[Evil]"}}, file()));
    EXPECT_FALSE(SetInifileStrings("S]", {{"good", "1"}}, file()));
    EXPECT_FALSE(SetInifileStrings(nullptr, {{"good", "1"}}, file()));
    EXPECT_FALSE(SetInifileStrings("S", {{"good", "1"}}, nullptr));
    EXPECT_EQ(vltest::readFile(m_file), kept);

    // Nothing to write: no file is made.
    const std::string fresh = m_dir.file("fresh.ini");
    EXPECT_TRUE(SetInifileStrings("S", {}, fresh.c_str()));
    EXPECT_FALSE(std::filesystem::exists(fresh));
    ASSERT_TRUE(SetInifileStrings("S", {{"a", "1"}, {"b", "2"}}, fresh.c_str()));
    EXPECT_EQ(vltest::readFile(fresh), newFile("[S]\na=1\nb=2\n"));
    // A directory in the way: failure.
    EXPECT_FALSE(SetInifileStrings("S", {{"a", "1"}}, m_dir.path().c_str()));
}

TEST_F(IniFile, ConcurrentWritersLoseNothing)
{
    const int perWriter = 1000;
    vltest::writeFile(m_file, "; shared file\n[S]\n");
    std::thread a([&] {
        EXPECT_EQ(vltest::runProcess(vltest::helperPath("ini_writer"), {m_file, "a", std::to_string(perWriter)}), 0);
    });
    std::thread b([&] {
        EXPECT_EQ(vltest::runProcess(vltest::helperPath("ini_writer"), {m_file, "b", std::to_string(perWriter)}), 0);
    });
    std::thread c([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_TRUE(SetInifileString("S", ("c" + std::to_string(i)).c_str(), "x", file()));
    });
    // Readers meanwhile always see a whole file.
    for (int i = 0; i < 200; ++i) {
        // (The profile functions may write the lines they keep with CR LF.)
        const std::string text = lfOnly(vltest::readFile(m_file));
        ASSERT_EQ(text.rfind("; shared file\n[S]\n", 0), 0u);
        ASSERT_TRUE(text.back() == '\n');
    }
    a.join();
    b.join();
    c.join();
    std::map<std::string, std::string> out;
    ASSERT_TRUE(GetIniFileSection(file(), "S", out));
    EXPECT_EQ(out.size(), 2u * perWriter + 200);
    for (int i = 0; i < perWriter; ++i) {
        ASSERT_EQ(out["a" + std::to_string(i)], std::to_string(i));
        ASSERT_EQ(out["b" + std::to_string(i)], std::to_string(i));
    }
    // The file and its lock file, no temporary files.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 2);
}

} // namespace
