// Not part of the public interface.
//
// Conversion between GBK (code page 936) and UTF-16 in the host's byte order:
// the C library's iconv on POSIX, MultiByteToWideChar/WideCharToMultiByte on
// Windows. Safe from any thread (each thread converts with its own state).
#pragma once

#include <string>

namespace VELLORA {
namespace platform {

enum class Conversion {
    Done,
    Refused, // the input has bytes or characters without a form in the target
    Unavailable, // the system has no GBK converter
};

Conversion gbkToUtf16(const std::string& gbk, std::u16string& out);
Conversion utf16ToGbk(const std::u16string& text, std::string& out);

// Why the converter is unavailable to this thread ("iconv: <reason>"), for
// the log; empty while it works.
std::string codePageError();

} // namespace platform
} // namespace VELLORA
