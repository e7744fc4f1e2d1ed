// Ini (profile) files: sections of key=value lines, read and written with the
// rules callers know from the Windows profile API. On Windows the profile
// functions themselves do the reading and editing; on Linux the library does,
// with their rules.
//
// - Section and key names match without regard to ASCII case; blanks around
//   names and values are ignored.
// - A value loses its surrounding blanks and then one pair of matching quotes
//   ("..." or '...').
// - Lines starting with ';' are comments. Comments and lines the reader does
//   not understand are kept when the file is written.
// - Linux: files are UTF-8 (a leading byte-order mark is accepted and kept)
//   or UTF-16 with its byte-order mark, which stays UTF-16. Line ends may be
//   LF, CR LF or a lone CR; new lines follow the file's first line end; blank
//   lines are kept. A new section is appended right after the last line (no
//   blank line). A new file is UTF-8.
// - Windows: a new file is UTF-16 (with its byte-order mark), so that every
//   character comes back; an existing file keeps its form (UTF-16 or the
//   ANSI code page), and text that its code page cannot hold is refused
//   (false). The lines written are laid out by the profile functions.
// - Every write replaces the whole file atomically (temporary file in the same
//   directory, flushed to disk, renamed over the file) while holding a lock
//   on the hidden file ".<name>.lock" next to it, so concurrent writers from
//   any process or thread never lose each other's changes and a crash never
//   leaves a half written file. The lock file stays in place; a temporary
//   file ".<name>.tmp.XXXXXX" left by a crashed writer is removed by the next
//   write. Readers take no lock; they always see a complete file.
// - Paths accept '\' and '/' as separators; a relative path counts from the
//   working directory. A symbolic link is followed and its target replaced.
// - Files that are not regular files (directories, devices, pipes) or larger
//   than 32 MiB are refused.
//
// All arguments are UTF-8 C strings; a null pointer counts as a failure. An
// empty file name (or one ending in a separator) names no file: the writers
// refuse it (false) and create nothing, not even the lock file; the readers
// find nothing. On Windows a section or key name that is not UTF-8 is
// refused. The functions keep no state and may be called from any thread.
#pragma once

#include <map>
#include <string>

#include "vlcommon/frame/VLExport.h"

// The value of key in section, or an empty string when the file, the section
// or the key is missing or the file cannot be read. Values longer than 8191
// UTF-16 code units are cut there (at a character boundary).
VLCOMMON_EXPORT std::string GetInifileString(const char* section, const char* key, const char* file);

// GetInifileString converted to int: an empty value gives defaultValue,
// otherwise the leading decimal number (leading white space skipped, optional
// sign); text without a leading number, or a number outside the 32-bit range,
// gives 0.
VLCOMMON_EXPORT int GetIniFileInt(const char* section, const char* key, const char* file, int defaultValue);

// Writes key=value into section, replacing the key's line in place when the
// key exists, otherwise adding it after the section's last entry; a missing
// section is added at the end and a missing file is created (its directory
// must exist). A null value deletes the key, as DelInifileKey does.
// Returns false when the file cannot be read or written, or when a name or
// the value would change the file's structure: an empty key, a line break in
// any argument, '=' in the key, a key starting with ';' or '[', or ']' in the
// section name.
VLCOMMON_EXPORT bool SetInifileString(const char* section, const char* key, const char* value, const char* file);

// Writes every key=value of values into section in one rewrite of the file
// (one lock, one atomic replace, instead of one per key): each key as
// SetInifileString would write it, in the map's order. All or nothing: false,
// with the file untouched, when any name or value would be refused by
// SetInifileString or the file cannot be read or written. An empty map writes
// nothing and returns true. Any thread.
VLCOMMON_EXPORT bool SetInifileStrings(const char* section, const std::map<std::string, std::string>& values,
                                       const char* file);

// Removes every line of key in section. True also when there was nothing to
// remove (the file is then left as it is, and a missing file stays missing).
VLCOMMON_EXPORT bool DelInifileKey(const char* section, const char* key, const char* file);

// Removes the section: its header and every line up to the next section. True
// also when there was nothing to remove.
VLCOMMON_EXPORT bool DelInifileSection(const char* section, const char* file);

// Empties out, then fills it with the section's entries: key -> value, with
// the same value rules as GetInifileString (a later duplicate key wins; lines
// without '=' or with an empty key are skipped). A missing or empty file or an
// absent section gives an empty map and true. False only when the file exists
// but cannot be read (not a regular file, too large, read error).
VLCOMMON_EXPORT bool GetIniFileSection(const char* file, const char* section, std::map<std::string, std::string>& out);
