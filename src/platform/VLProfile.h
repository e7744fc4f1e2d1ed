// Not part of the public interface.
//
// Ini (profile) files as the system reads and writes them: on Windows the
// profile functions (GetPrivateProfileStringW, GetPrivateProfileSectionW,
// WritePrivateProfileStringW), on POSIX our own reader and writer with their
// rules (platform/VLIniDocument.h). Section and key names match without
// regard to ASCII case; a value loses its surrounding blanks and one pair of
// quotes and is cut at 8191 UTF-16 units, at a character.
//
// The storage area checks names and values first (IniDocument::valid*), so
// that no write changes the file's structure, and never passes an empty file
// name. Paths are the caller's, with either separator; a relative one counts
// from the working directory. A file that is not a regular file, or is
// larger than 32 MiB, is refused.
//
// Every write holds an exclusive lock (platform::FileLock) on the file
// ".<name>.lock" next to the file and replaces the file at once
// (platform::replaceFile): a reader sees the old or the new content, a writer
// killed half way leaves no mix, and a new file appears only with its
// content. A failure worth a warning leaves its text in `failure`.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace VELLORA {
namespace platform {
namespace profile {

enum class ReadResult { Ok, Missing, Failed };

// The value of key in section; empty when the file, the section or the key
// is missing, or the file cannot be read.
std::string readString(const std::string& file, const std::string& section, const std::string& key);

// The section's entries, key -> value (a later duplicate wins; lines without
// '=' or with an empty key are skipped). Missing: no such file (out empty).
ReadResult readSection(const std::string& file, const std::string& section, std::map<std::string, std::string>& out);

// Writes every key=value into section in one replacement of the file: an
// existing key's line is replaced, a new key follows the section's last
// entry, a missing section goes to the end, a missing file is created (not
// its directory). All or nothing.
bool writeValues(const std::string& file, const std::string& section, const std::map<std::string, std::string>& values,
                 std::string& failure);

// Removes every line of key in section; true also when there was nothing to
// remove (a missing file stays missing).
bool deleteKey(const std::string& file, const std::string& section, const std::string& key, std::string& failure);

// Removes the section's header and every line up to the next section; true
// also when there was nothing to remove.
bool deleteSection(const std::string& file, const std::string& section, std::string& failure);

// ---- shared by both sides (VLProfile.cpp) ----
namespace detail {

// The text of the last failed system call, for failure texts (per side).
std::string errorText();

// Reads the whole file: Missing when it does not exist, Failed when it is
// no regular file, is too large or cannot be read.
ReadResult loadFile(const std::string& file, std::string& bytes);

// Turns a file's content into the new one. fresh: the file does not exist
// yet (before is empty). False on failure, with its text in failure.
using Edit = std::function<bool(const std::string& before, bool fresh, std::string& after, std::string& failure)>;

// Runs edit under the file's lock and replaces the file when the content
// changed. create: a missing file is created; otherwise it stays missing.
bool rewrite(const std::string& file, bool create, const Edit& edit, std::string& failure);

} // namespace detail

} // namespace profile
} // namespace platform
} // namespace VELLORA
