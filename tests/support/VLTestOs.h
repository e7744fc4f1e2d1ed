// Operating-system helpers for the tests and for the helper programs they
// start (which link this part only, not the library's internals or
// GoogleTest). POSIX side in VLTestOs_posix.cpp, Windows side in
// VLTestOs_win32.cpp: tests include no OS header where one of these does.
#pragma once

#include <string>

namespace vltest {

// The operating system's id of the calling process.
unsigned long processId();

// The directory that holds the running program, without a trailing separator.
std::string executableDir();

// Whether the text names a descriptor (POSIX) or handle (Windows) that is open
// in the calling process and, on Windows, refers to a file made by
// InheritableFile (a stray handle with the same value does not count).
bool inheritedHandleOpen(const std::string& id);

// The show state (SW_*) the process was started with, -1 when none was
// given; always -1 on POSIX, which has no windows.
int startupShowState();

// Whether the C runtime's descriptor fd is open.
bool crtDescriptorOpen(int fd);

// Ends the process with exitCode after seconds unless it ended before: a
// helper that hangs shows as that code instead of blocking its test.
void exitAfter(int seconds, int exitCode);

} // namespace vltest
