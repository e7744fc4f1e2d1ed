// The library's own URL parser, free of system calls. It follows the rules of
// libcurl's URL API as the Linux side calls it (any scheme, the path as
// written), so that a URL splits the same on a platform whose HTTP stack
// parses URLs differently or knows fewer schemes (WinHTTP: http and https).
#include <cstdio>
#include <cstring>

#include "platform/VLUrlSplit.h"

namespace VELLORA {
namespace platform {

namespace {

// libcurl refuses longer input.
constexpr std::size_t kMaxUrl = 8000000;
// The longest scheme libcurl reads, its colon excluded.
constexpr std::size_t kMaxScheme = 39;

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Percent-decodes text; "%" without two hex digits stays as it is. False
// when the result would hold a control character.
bool percentDecode(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        out.push_back(c);
    }
    return true;
}

struct SchemeInfo {
    const char* name;
    int port;
    bool loginOptions; // ";options" in the user part
};

// The schemes of the Linux HTTP stack's build and their default ports; any
// other scheme splits too, without a default port.
const SchemeInfo kSchemes[] = {
    {"dict", 2628, false},  {"ftp", 21, false},     {"ftps", 990, false},    {"gopher", 70, false},
    {"gophers", 70, false}, {"http", 80, false},    {"https", 443, false},   {"imap", 143, true},
    {"imaps", 993, true},   {"ldap", 389, false},   {"ldaps", 636, false},   {"mqtt", 1883, false},
    {"pop3", 110, true},    {"pop3s", 995, true},   {"rtmp", 1935, false},   {"rtmpe", 1935, false},
    {"rtmps", 443, false},  {"rtmpt", 80, false},   {"rtmpte", 80, false},   {"rtmpts", 443, false},
    {"rtsp", 554, false},   {"scp", 22, false},     {"sftp", 22, false},     {"smb", 445, false},
    {"smbs", 445, false},   {"smtp", 25, true},     {"smtps", 465, true},    {"telnet", 23, false},
    {"tftp", 69, false},
};

const SchemeInfo* knownScheme(const std::string& scheme)
{
    for (const SchemeInfo& s : kSchemes) {
        if (scheme == s.name)
            return &s;
    }
    return nullptr;
}

// --- IPv6 text ------------------------------------------------------------------------

// Dotted decimal as it ends an IPv6 text: four parts of 0 to 255, no
// leading zeros.
bool parseEmbeddedIPv4(const char* p, const char* end, unsigned char out[4])
{
    int part = 0;
    while (part < 4) {
        if (p == end || !isDigit(*p))
            return false;
        if (*p == '0' && p + 1 != end && isDigit(p[1]))
            return false;
        unsigned value = 0;
        int digits = 0;
        while (p != end && isDigit(*p) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (value > 255)
            return false;
        out[part++] = static_cast<unsigned char>(value);
        if (part < 4) {
            if (p == end || *p != '.')
                return false;
            ++p;
        }
    }
    return p == end;
}

// The sixteen bytes of IPv6 text (hex groups, one "::", a dotted IPv4 end).
bool parseIPv6(const char* p, const char* end, unsigned char out[16])
{
    unsigned char bytes[16] = {0};
    int filled = 0;
    int gap = -1;
    if (p != end && *p == ':') {
        if (p + 1 == end || p[1] != ':')
            return false;
        p += 2;
        gap = 0;
        if (p == end) {
            std::memset(out, 0, 16);
            return true;
        }
    }
    while (p != end) {
        const char* start = p;
        unsigned value = 0;
        int digits = 0;
        while (p != end && hexValue(*p) >= 0) {
            if (++digits > 4)
                return false;
            value = value << 4 | static_cast<unsigned>(hexValue(*p));
            ++p;
        }
        if (p != end && *p == '.') {
            if (filled > 12 || !parseEmbeddedIPv4(start, end, bytes + filled))
                return false;
            filled += 4;
            p = end;
            break;
        }
        if (digits == 0 || filled > 14)
            return false;
        bytes[filled++] = static_cast<unsigned char>(value >> 8);
        bytes[filled++] = static_cast<unsigned char>(value & 0xFF);
        if (p == end)
            break;
        if (*p != ':')
            return false;
        ++p;
        if (p != end && *p == ':') {
            if (gap >= 0)
                return false;
            gap = filled;
            ++p;
        } else if (p == end) {
            return false; // a single trailing colon
        }
    }
    if (gap >= 0) {
        if (filled == 16)
            return false;
        const int tail = filled - gap;
        std::memset(out, 0, 16);
        std::memcpy(out, bytes, static_cast<std::size_t>(gap));
        std::memcpy(out + 16 - tail, bytes + gap, static_cast<std::size_t>(tail));
        return true;
    }
    if (filled != 16)
        return false;
    std::memcpy(out, bytes, 16);
    return true;
}

// The short text of an IPv6 address: the longest run of two or more zero
// groups as "::", lower-case hex, and the IPv4 end of a compatible or mapped
// address in dotted form.
std::string formatIPv6(const unsigned char a[16])
{
    unsigned words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = static_cast<unsigned>(a[2 * i]) << 8 | a[2 * i + 1];
    int bestBase = -1;
    int bestLen = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && words[j] == 0)
            ++j;
        if (j - i > bestLen) {
            bestBase = i;
            bestLen = j - i;
        }
        i = j;
    }
    if (bestLen < 2)
        bestBase = -1;
    std::string text;
    char buf[24];
    for (int i = 0; i < 8; ++i) {
        if (bestBase >= 0 && i >= bestBase && i < bestBase + bestLen) {
            if (i == bestBase)
                text += ':';
            continue;
        }
        if (i != 0)
            text += ':';
        if (i == 6 && bestBase == 0 && (bestLen == 6 || (bestLen == 5 && words[5] == 0xFFFF))) {
            std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a[12], a[13], a[14], a[15]);
            text += buf;
            break;
        }
        std::snprintf(buf, sizeof buf, "%x", words[i]);
        text += buf;
    }
    if (bestBase >= 0 && bestBase + bestLen == 8)
        text += ':';
    return text;
}

// A bracketed IPv6 host: checked, its zone id dropped, and written shorter
// when that is possible.
bool checkIPv6Host(std::string& host)
{
    if (host.size() < 4 || host.back() != ']')
        return false;
    std::string inner = host.substr(1, host.size() - 2);
    const std::size_t valid = inner.find_first_not_of("0123456789abcdefABCDEF:.");
    if (valid != std::string::npos) {
        if (inner[valid] != '%')
            return false;
        std::size_t zone = valid + 1;
        if (inner.compare(zone, 2, "25") == 0 && zone + 2 < inner.size())
            zone += 2;
        const std::size_t zoneLen = inner.size() - zone;
        // libcurl keeps at most 15 bytes of a zone id and then needs the bracket.
        if (zoneLen == 0 || zoneLen > 15)
            return false;
        inner.resize(valid);
    }
    unsigned char addr[16];
    if (!parseIPv6(inner.data(), inner.data() + inner.size(), addr))
        return false;
    const std::string shorter = formatIPv6(addr);
    if (shorter.size() < inner.size())
        inner = shorter;
    host = "[" + inner + "]";
    return true;
}

// --- IPv4 shorthand -------------------------------------------------------------------

enum class HostForm { Name, IPv4 };

// Numeric hosts in the forms inet_aton reads (a, a.b, a.b.c, a.b.c.d, each
// part decimal, octal or hex) become dotted decimal.
HostForm normalizeIPv4(std::string& host)
{
    unsigned long long parts[4] = {0, 0, 0, 0};
    int n = 0;
    const char* c = host.c_str();
    for (;;) {
        if (!isDigit(*c))
            return HostForm::Name;
        unsigned long long value = 0;
        int base = 10;
        if (c[0] == '0' && (c[1] == 'x' || c[1] == 'X') && hexValue(c[2]) >= 0) {
            base = 16;
            c += 2;
        } else if (c[0] == '0') {
            base = 8;
        }
        bool overflow = false;
        for (;;) {
            const int d = hexValue(*c);
            if (d < 0 || d >= base)
                break;
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            if (value > 0xFFFFFFFFull)
                overflow = true;
            ++c;
        }
        if (overflow)
            return HostForm::Name;
        parts[n] = value;
        if (*c == '.') {
            if (n == 3)
                return HostForm::Name;
            ++n;
            ++c;
            continue;
        }
        if (*c != '\0')
            return HostForm::Name;
        break;
    }
    unsigned long long addr = 0;
    switch (n) {
    case 0:
        addr = parts[0];
        break;
    case 1:
        if (parts[0] > 0xFF || parts[1] > 0xFFFFFF)
            return HostForm::Name;
        addr = parts[0] << 24 | parts[1];
        break;
    case 2:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF)
            return HostForm::Name;
        addr = parts[0] << 24 | parts[1] << 16 | parts[2];
        break;
    default:
        if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF)
            return HostForm::Name;
        addr = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
        break;
    }
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", static_cast<unsigned>(addr >> 24 & 0xFF),
                  static_cast<unsigned>(addr >> 16 & 0xFF), static_cast<unsigned>(addr >> 8 & 0xFF),
                  static_cast<unsigned>(addr & 0xFF));
    host = buf;
    return HostForm::IPv4;
}

// --- the parts ------------------------------------------------------------------------

// "user[:password][;options]" before the '@' of the authority.
void splitLogin(const std::string& login, bool withOptions, UrlParts& r)
{
    const std::size_t colon = login.find(':');
    const std::size_t semi = withOptions ? login.find(';') : std::string::npos;
    std::size_t userEnd = login.size();
    if (colon != std::string::npos)
        userEnd = semi != std::string::npos && semi < colon ? semi : colon;
    else if (semi != std::string::npos)
        userEnd = semi;
    std::string user = login.substr(0, userEnd);
    std::string password;
    if (colon != std::string::npos) {
        const std::size_t end = semi != std::string::npos && semi > colon ? semi : login.size();
        password = login.substr(colon + 1, end - colon - 1);
    }
    // A part that decodes to a control character is left out.
    if (!percentDecode(user, r.user))
        r.user.clear();
    if (!percentDecode(password, r.password))
        r.password.clear();
}

// The port behind the host; the host is cut before it. False for a port that
// is not a decimal number up to 65535.
bool splitPort(std::string& host, UrlParts& r)
{
    std::size_t colon;
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        if (close + 1 == host.size())
            return true;
        if (host[close + 1] != ':')
            return false;
        colon = close + 1;
    } else {
        colon = host.find(':');
        if (colon == std::string::npos)
            return true;
    }
    const std::string port = host.substr(colon + 1);
    host.resize(colon);
    // "host:" is the default port, as browsers read it.
    if (port.empty())
        return true;
    if (!isDigit(port[0]))
        return false;
    unsigned long value = 0;
    for (char c : port) {
        if (!isDigit(c))
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 0xFFFF)
            return false;
    }
    r.port = std::to_string(value);
    r.hasPort = true;
    return true;
}

bool checkHost(std::string& host)
{
    if (host.empty())
        return false;
    if (host[0] == '[')
        return checkIPv6Host(host);
    if (normalizeIPv4(host) == HostForm::IPv4)
        return true;
    if (host.find('%') != std::string::npos) {
        std::string decoded;
        if (!percentDecode(host, decoded))
            return false;
        host = decoded;
    }
    return !host.empty() && host.find_first_of(" \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()") == std::string::npos;
}

} // namespace

bool parseUrl(const std::string& url, UrlParts& parts)
{
    if (url.size() > kMaxUrl)
        return false;
    for (char c : url) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F)
            return false;
    }

    // scheme ":" and one to three slashes
    std::size_t i = 0;
    for (; i < url.size() && i < kMaxScheme + 1; ++i) {
        const char c = url[i];
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'))
            break;
    }
    if (i == 0 || i >= url.size() || url[i] != ':')
        return false;
    UrlParts r;
    for (std::size_t k = 0; k < i; ++k)
        r.scheme.push_back(lower(url[k]));
    // A file URL names no host.
    if (r.scheme == "file")
        return false;
    std::size_t pos = i + 1;
    int slashes = 0;
    while (pos < url.size() && url[pos] == '/' && slashes < 4) {
        ++pos;
        ++slashes;
    }
    if (slashes < 1 || slashes > 3)
        return false;

    // authority: up to the path, query or fragment
    const std::size_t authEnd = url.find_first_of("/?#", pos);
    std::string authority = url.substr(pos, authEnd == std::string::npos ? std::string::npos : authEnd - pos);
    if (authority.empty())
        return false;
    const SchemeInfo* known = knownScheme(r.scheme);
    const std::size_t at = authority.find('@');
    if (at != std::string::npos) {
        splitLogin(authority.substr(0, at), known && known->loginOptions, r);
        authority.erase(0, at + 1);
    }
    if (!splitPort(authority, r) || !checkHost(authority))
        return false;
    r.host = authority;
    if (!r.hasPort && known) {
        r.port = std::to_string(known->port);
        r.hasPort = true;
    }

    // path, query, fragment
    const std::string rest = authEnd == std::string::npos ? std::string() : url.substr(authEnd);
    const std::size_t hash = rest.find('#');
    std::size_t pathEnd = hash == std::string::npos ? rest.size() : hash;
    if (hash != std::string::npos && rest.size() - hash > 1) {
        r.fragment = rest.substr(hash + 1);
        r.hasFragment = true;
    }
    const std::size_t question = rest.find('?');
    if (question != std::string::npos && question < pathEnd) {
        r.query = rest.substr(question + 1, pathEnd - question - 1);
        r.hasQuery = true;
        pathEnd = question;
    }
    r.path = rest.substr(0, pathEnd);
    if (r.path.empty())
        r.path = "/";
    r.hasPath = true;
    parts = std::move(r);
    return true;
}

} // namespace platform
} // namespace VELLORA
