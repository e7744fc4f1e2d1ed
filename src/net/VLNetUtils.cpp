#include "vlcommon/net/VLNetUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "net/VLNetUtils_p.h"
#include "platform/VLResolver.h"
#include "platform/VLUrlSplit.h"
#include "vlcommon/core/stdstring.h"

namespace VELLORA {

namespace netutil {

int formatIPv6(const std::uint8_t addr[16], char* out, std::size_t outSize)
{
    if (!out || outSize < 65)
        return ENOSPC;
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = (static_cast<unsigned>(addr[2 * i]) << 8) | addr[2 * i + 1];

    // The first run of three or more zero groups is the one written as "::".
    int runStart = -1, runEnd = -1;
    for (int i = 0; i <= 5 && runStart < 0; ++i) {
        if (groups[i] != 0)
            continue;
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i >= 3) {
            runStart = i;
            runEnd = j;
        } else {
            i = j;
        }
    }

    std::string s;
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            s += "::";
            i = runEnd - 1;
            continue;
        }
        if (!s.empty() && s.back() != ':')
            s += ':';
        std::snprintf(buf, sizeof buf, "%x", groups[i]);
        s += buf;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

namespace {

std::vector<std::string> splitNonEmpty(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(sep, start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

bool isPortText(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(text);
    return value >= 1 && value <= 65535;
}

bool parseProxyList(const std::string& list, std::string& host, std::string& port)
{
    std::string choice;
    for (const std::string& part : splitNonEmpty(list, ' ')) {
        std::size_t eq = part.find('=');
        if (eq == std::string::npos) {
            choice = part;
        } else if (part.compare(0, eq, "http") == 0 && eq == 4) {
            choice = part.substr(eq + 1);
            break;
        }
    }
    std::vector<std::string> hp = splitNonEmpty(choice, ':');
    if (hp.size() < 2 || !isPortText(hp[1]))
        return false;
    host = hp[0];
    port = hp[1];
    return true;
}

bool parseEnvProxy(const std::string& value, std::string& host, std::string& port)
{
    std::string v = value;
    std::size_t p = v.find("://");
    if (p != std::string::npos)
        v = v.substr(p + 3);
    std::size_t slash = v.find('/');
    if (slash != std::string::npos)
        v.resize(slash);
    std::size_t at = v.rfind('@');
    if (at != std::string::npos)
        v = v.substr(at + 1);
    if (!v.empty() && v[0] == '[') {
        std::size_t close = v.find(']');
        if (close == std::string::npos || close == 1 || v.compare(close + 1, 1, ":") != 0 ||
            !isPortText(v.substr(close + 2)))
            return false;
        host = v.substr(1, close - 1);
        port = v.substr(close + 2);
        return true;
    }
    if (v.find(' ') != std::string::npos || v.find('=') != std::string::npos)
        return false;
    return parseProxyList(v, host, port);
}

std::string bestGatewayFromRouteTable(const std::string& table, std::uint32_t dest)
{
    bool found = false;
    int bestBits = -1;
    unsigned long bestMetric = 0;
    std::uint32_t bestGateway = 0;
    std::size_t start = table.find('\n'); // the first line names the columns
    while (start != std::string::npos && start < table.size()) {
        std::size_t end = table.find('\n', start + 1);
        std::string line = table.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        start = end;
        char iface[64];
        unsigned long dst = 0, gw = 0, flags = 0, refcnt = 0, use = 0, metric = 0, mask = 0;
        if (std::sscanf(line.c_str(), "%63s %lx %lx %lx %lu %lu %lu %lx", iface, &dst, &gw, &flags, &refcnt, &use,
                        &metric, &mask) != 8)
            continue;
        if (!(flags & 0x1)) // RTF_UP
            continue;
        const std::uint32_t m = static_cast<std::uint32_t>(mask);
        if ((dest & m) != (static_cast<std::uint32_t>(dst) & m))
            continue;
        const int bits = __builtin_popcount(m);
        if (!found || bits > bestBits || (bits == bestBits && metric < bestMetric)) {
            found = true;
            bestBits = bits;
            bestMetric = metric;
            bestGateway = static_cast<std::uint32_t>(gw);
        }
    }
    if (!found || bestGateway == 0)
        return std::string();
    return Inet_NtoA(static_cast<int>(bestGateway));
}

void copyOut64(char* out, const std::string& src)
{
    if (!out)
        return;
    const std::size_t n = src.size() < 63 ? src.size() : 63;
    std::memcpy(out, src.data(), n);
    out[n] = '\0';
}

} // namespace netutil

bool VLSplitURL(const std::string& url, VLUrlInfo& info)
{
    std::string full = url;
    const std::size_t mark = full.find("://");
    if (mark == std::string::npos || mark == 0)
        full.insert(0, "http://");
    // The text goes to the parser as a C string: a zero byte would hide the rest.
    if (full.find('\0') != std::string::npos)
        return false;

    // Any scheme splits (the caller decides what it accepts); dot segments
    // stay, so the path is the one the caller wrote.
    platform::UrlParts parts;
    if (!platform::splitUrl(full, parts) || parts.host.empty())
        return false;

    VLUrlInfo r;
    r.scheme = parts.scheme;
    r.host = parts.host;
    if (r.host.size() >= 2 && r.host.front() == '[' && r.host.back() == ']')
        r.host = r.host.substr(1, r.host.size() - 2);
    if (parts.hasPort)
        r.port = std::atoi(parts.port.c_str());
    r.user = parts.user;
    r.password = parts.password;
    r.path = parts.hasPath && !parts.path.empty() ? parts.path : "/";
    if (parts.hasQuery)
        r.extraInfo = "?" + parts.query;
    if (parts.hasFragment)
        r.extraInfo += "#" + parts.fragment;
    info = std::move(r);
    return true;
}

bool VLSplitURL(const std::u16string& url, VLUrlInfoW& info)
{
    VLUrlInfo narrow;
    const std::string text = UnicodeToUTF8(url);
    if (text.empty() || !VLSplitURL(text, narrow))
        return false;
    // A part that decodes to bytes that are not UTF-8 has no wide form.
    auto widen = [](const std::string& s, std::u16string& out) {
        out = UTF8ToUnicode(s);
        return s.empty() || !out.empty();
    };
    VLUrlInfoW r;
    r.port = narrow.port;
    if (!widen(narrow.scheme, r.scheme) || !widen(narrow.host, r.host) || !widen(narrow.user, r.user) ||
        !widen(narrow.password, r.password) || !widen(narrow.path, r.path) || !widen(narrow.extraInfo, r.extraInfo))
        return false;
    info = std::move(r);
    return true;
}

std::string getHostStr(const std::string& addr)
{
    const std::size_t open = addr.find('[');
    if (open != std::string::npos) {
        const std::size_t close = addr.find(']', open + 1);
        if (close != std::string::npos)
            return addr.substr(open + 1, close - open - 1);
    }
    const std::size_t colon = addr.find(':');
    if (colon != std::string::npos)
        return addr.substr(0, colon);
    return addr;
}

bool IsDomain(const std::string& host)
{
    if (host.empty())
        return false;
    int colons = 0;
    for (char c : host)
        colons += c == ':';
    const bool v6 = colons >= 2;
    for (char c : host) {
        const bool digit = c >= '0' && c <= '9';
        const bool inside = digit || c == '.' ||
                            (v6 && (c == ':' || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!inside)
            return true;
    }
    return false;
}

bool GetAllIpByName(const std::string& name, std::string& ips)
{
    std::vector<platform::ResolvedAddr> addrs;
    if (name.find('\0') != std::string::npos || !platform::resolveHost(name, platform::ResolveFamily::Any, addrs))
        return false;
    std::vector<std::string> found;
    std::set<std::string> seen;
    for (const platform::ResolvedAddr& a : addrs) {
        std::string text;
        if (a.v6) {
            char buf[65];
            if (netutil::formatIPv6(a.ipv6, buf, sizeof buf) != 0)
                continue;
            text = buf;
        } else {
            text = Inet_NtoA(static_cast<int>(a.ipv4));
        }
        if (seen.insert(text).second)
            found.push_back(text);
    }
    ips.clear();
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i)
            ips += ';';
        ips += found[i];
    }
    return true;
}

int GetIPByName(const std::string& name)
{
    std::vector<platform::ResolvedAddr> addrs;
    if (name.find('\0') != std::string::npos || !platform::resolveHost(name, platform::ResolveFamily::IPv4, addrs))
        return 0;
    for (const platform::ResolvedAddr& a : addrs) {
        if (!a.v6)
            return static_cast<int>(a.ipv4);
    }
    return 0;
}

std::string Inet_NtoA(int addr)
{
    const auto u = static_cast<std::uint32_t>(addr);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF, (u >> 24) & 0xFF);
    return buf;
}

int Inet_Addr(const char* cp)
{
    if (!cp)
        return -1;
    return static_cast<int>(platform::inetAddr(cp));
}

} // namespace VELLORA
