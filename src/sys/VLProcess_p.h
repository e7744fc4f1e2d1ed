// Not part of the public interface.
//
// The command-line splitters behind RunExe and RunAsAdmin, reachable on
// their own for the tests and the fuzz target.
#pragma once

#include <string>
#include <vector>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {
namespace process {

// Splits a whole command line the way a Windows program receives it
// (CommandLineToArgvW): the first argument (the program) runs from the first
// character to the next blank, or to the closing quote when it begins with a
// quote, and takes backslashes literally, so a line that begins with a blank
// has an empty program name; an empty line gives no arguments. The others
// follow the Microsoft C runtime's rules (2n backslashes + quote give n backslashes
// and open or close a quoted part, 2n+1 backslashes + quote give n backslashes
// and a literal quote, "" inside a quoted part gives a literal quote).
std::vector<std::string> splitCommandLine(const std::string& line);

// The argument part of those rules alone (no program in front).
std::vector<std::string> splitArguments(const std::string& params);

// The program/parameters split of RunAsAdmin. False when the line opens a
// quote that it does not close.
bool splitAdminCommandLine(const std::string& line, std::string& program, std::string& params);

} // namespace process
} // namespace VELLORA
