// Not part of the public interface.
//
// The parsers behind the system descriptions, reachable on their own for the
// tests and the fuzz targets.
#pragma once

#include <string>

#include "platform/VLSystemInfo.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {
namespace sysinfo {

// Windows language identifier of a POSIX locale name such as "zh_CN.UTF-8",
// "de_DE@euro" or "sr_RS@latin"; a known language in an unknown country gives
// the language's main identifier; "C" and "POSIX" give 1033; 0 when unknown.
unsigned int lcidForLocale(const std::string& locale);

// English name of a language identifier; "Undef" outside the table.
const char* languageName(unsigned int lcid);

// The value of KEY in os-release text (quotes and backslash escapes removed);
// empty when absent.
std::string osReleaseValue(const std::string& content, const std::string& key);

// The Windows description of GetOSDisplayString: "Microsoft ", the product
// and edition, the service pack, " (build N)" and the word size; at most 255
// bytes. Empty before Windows 2000.
std::string windowsDisplayString(const platform::WindowsVersion& v);

} // namespace sysinfo
} // namespace VELLORA
