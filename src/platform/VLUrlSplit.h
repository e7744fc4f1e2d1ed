// Not part of the public interface.
//
// The URL parser of the HTTP stack (libcurl's on Linux, so that a URL splits
// the way the transport will read it). net/ adds the rules on top: the
// default scheme, the brackets of an IPv6 host, the "/" path.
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

} // namespace platform
} // namespace VELLORA
