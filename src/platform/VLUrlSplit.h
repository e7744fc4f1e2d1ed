// Not part of the public interface.
//
// The URL parser of the HTTP stack (libcurl's on Linux, so that a URL splits
// the way the transport will read it; on Windows the library's own parser
// with libcurl's rules, as WinHTTP's knows http and https only). net/ adds the
// rules on top: the default scheme, the brackets of an IPv6 host, the "/" path.
#pragma once

#include <string>

namespace VELLORA {
namespace platform {

struct UrlParts {
    std::string scheme, host, port, user, password, path, query, fragment;
    bool hasPort = false, hasPath = false, hasQuery = false, hasFragment = false;
};

// Splits an absolute URL of any scheme, dot segments kept. port is the URL's
// or the scheme's default; user and password are percent-decoded, the other
// parts stay encoded. False when the text is not a URL or has no scheme or host.
bool splitUrl(const std::string& url, UrlParts& parts);

// The library's own parser with libcurl's rules and results: the host is
// checked (no blanks, controls or delimiters), an IPv6 host keeps its
// brackets and is written short, numeric IPv4 shorthand ("127.1", "0x7f.1")
// becomes dotted decimal, a percent-encoded host is decoded, and the schemes
// of libcurl's build get their default port. splitUrl on Windows.
bool parseUrl(const std::string& url, UrlParts& parts);

} // namespace platform
} // namespace VELLORA
