#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include <vlcommon/vlcommon.h>

#include "VLTestSupport.h"
#include "net/VLNetUtils_p.h"
#include "platform/VLUrlSplit.h"

using namespace VELLORA;

namespace {

struct UrlCase {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* path;
    const char* extra;
};

const UrlCase kUrls[] = {
    {"www.example.com/api/list?page=2&size=10", true, "http", "www.example.com", 80, "", "", "/api/list",
     "?page=2&size=10"},
    {"https://svc.example.com/a/b", true, "https", "svc.example.com", 443, "", "", "/a/b", ""},
    {"http://user:p%40ss@host:8080/x?q=1#frag", true, "http", "host", 8080, "user", "p@ss", "/x", "?q=1#frag"},
    {"http://[::1]:8443/v6", true, "http", "::1", 8443, "", "", "/v6", ""},
    {"http://host", true, "http", "host", 80, "", "", "/", ""},
    {"http://host/a/../b?x=%26y", true, "http", "host", 80, "", "", "/a/../b", "?x=%26y"},
    {"ftp://files.example.com/pub", true, "ftp", "files.example.com", 21, "", "", "/pub", ""},
    {"127.0.0.1:9000/ping", true, "http", "127.0.0.1", 9000, "", "", "/ping", ""},
    {"://host/x", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"http://host:99999/", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"http://:8080/x", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"http://ho st/", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    // The HTTP stack's own readings, which every platform keeps.
    {"HTTP://Host.Example/p", true, "http", "Host.Example", 80, "", "", "/p", ""},
    {"http://0x7f.1:81/", true, "http", "127.0.0.1", 81, "", "", "/", ""},
    {"http://[0:0:0:0:0:0:0:1]/", true, "http", "::1", 80, "", "", "/", ""},
    {"http://[fe80::1%25eth0]/", true, "http", "fe80::1", 80, "", "", "/", ""},
    {"rtsp://cam:/live?#", true, "rtsp", "cam", 554, "", "", "/live", "?"},
    {"custom+x://h/p", true, "custom+x", "h", 0, "", "", "/p", ""},
    {"http://[::1/", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"http://h/\x7f", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

TEST(SplitUrl, TableOfUrls)
{
    for (const UrlCase& c : kUrls) {
        SCOPED_TRACE(c.url);
        VLUrlInfo info;
        ASSERT_EQ(VLSplitURL(std::string(c.url), info), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(info.scheme, c.scheme);
        EXPECT_EQ(info.host, c.host);
        EXPECT_EQ(info.port, c.port);
        EXPECT_EQ(info.user, c.user);
        EXPECT_EQ(info.password, c.password);
        EXPECT_EQ(info.path, c.path);
        EXPECT_EQ(info.extraInfo, c.extra);
    }
}

// The library's own parser (the URL split on Windows, where WinHTTP's parser
// knows http and https only) must read every URL as libcurl's does: the
// same URLs accepted, the same parts. Seeds cover each rule; mutants of them
// find the corners.
TEST(SplitUrl, OwnParserAgreesWithTheHttpStack)
{
    const char* seeds[] = {
        "http://user:p%40ss@host:8080/x?q=1#frag", "http://[::1]:8443/v6", "http://host/a/../b?x=%26y",
        "ftp://files.example.com/pub", "imap://user;AUTH=x:pw@host/", "smtp://a;b@h", "http://a;b:c@h",
        "http://a@b@c/", "http://u:@h/", "http://%41b:%zz@h/", "http://%00@h/", "http://ex%61mple.com/",
        "http://ex%25ample.com/", "http://ex%0aample.com/", "http:/host/p", "http:///host/p", "http:////host/p",
        "http://h?", "http://h#", "http://h/?a#b#c", "http://h#a?b", "http://h:/", "http://h:00080/",
        "http://h:65536/", "http://[::1]x/", "http://[::1]:/", "http://h:80:90/", "http://127.1/",
        "http://0x7f.1/", "http://2130706433/", "http://0177.0.0.1/", "http://1.2.3.4.5/", "http://256.1.1.1/",
        "http://4294967296/", "http://1.16777215/", "http://09/", "http://[fe80::1%25eth0]/",
        "http://[fe80::1%0123456789abcdef]/", "http://[::ffff:1.2.3.4]/", "http://[1:0:0:2:0:0:0:3]/",
        "http://[1::2::3]/", "http://[12345::]/", "http://[1:2:3:4:5:6:1.2.3.4]/", "http://[::]/",
        "http://h\xc3\xa9te.example:81/caf\xc3\xa9", "file:///etc/hosts", "9x-+.://h/",
        "a123456789012345678901234567890123456789://h/", "http://h!/", "http://h_x~/",
    };
    const char alphabet[] = "ab:/@?#[]%.0123456789fxX;-_ %25AZ!$&'()*+,=~\x80\xc3\xa9";
    std::mt19937 rng(20240518);
    auto agree = [](const std::string& url) {
        VELLORA::platform::UrlParts stack;
        VELLORA::platform::UrlParts own;
        const bool stackOk = VELLORA::platform::splitUrl(url, stack);
        const bool ownOk = VELLORA::platform::parseUrl(url, own);
        if (stackOk != ownOk)
            return false;
        return !ownOk
            || (own.scheme == stack.scheme && own.host == stack.host && own.hasPort == stack.hasPort
                && own.port == stack.port && own.user == stack.user && own.password == stack.password
                && own.hasPath == stack.hasPath && own.path == stack.path && own.hasQuery == stack.hasQuery
                && own.query == stack.query && own.hasFragment == stack.hasFragment
                && own.fragment == stack.fragment);
    };
    for (const char* seed : seeds)
        EXPECT_TRUE(agree(seed)) << seed;
    int disagreements = 0;
    for (int n = 0; n < 20000 && disagreements < 10; ++n) {
        std::string url = seeds[rng() % (sizeof seeds / sizeof seeds[0])];
        for (int edits = 1 + static_cast<int>(rng() % 4); edits > 0; --edits) {
            const std::size_t at = rng() % (url.size() + 1);
            const char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
            case 0:
                url.insert(url.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            case 1:
                if (at < url.size())
                    url.erase(at, 1);
                break;
            default:
                if (at < url.size())
                    url[at] = c;
                break;
            }
        }
        if (!agree(url)) {
            ++disagreements;
            ADD_FAILURE() << "parsers disagree on " << url;
        }
    }
}

TEST(SplitUrl, WideFormAgreesWithNarrowAndKeepsNonAscii)
{
    VLUrlInfoW w;
    ASSERT_TRUE(VLSplitURL(std::u16string(u"h\u00e9te.example:81/caf\u00e9?n=\u4e2d"), w));
    EXPECT_EQ(w.scheme, u"http");
    EXPECT_EQ(w.port, 81);
    EXPECT_EQ(w.path.substr(0, 4), u"/caf");
    EXPECT_FALSE(VLSplitURL(std::u16string(u"http://host:x/"), w));
    // An embedded zero never reaches the parser as a shorter URL.
    VLUrlInfo n;
    EXPECT_FALSE(VLSplitURL(std::string("http://host/\0evil", 17), n));
}

TEST(HostHelpers, GetHostStrAndIsDomain)
{
    EXPECT_EQ(getHostStr("[2001:db8::1]:443"), "2001:db8::1");
    EXPECT_EQ(getHostStr("svc.example.com:8080"), "svc.example.com");
    EXPECT_EQ(getHostStr("svc.example.com"), "svc.example.com");
    EXPECT_EQ(getHostStr("http://h"), "http");
    EXPECT_EQ(getHostStr("]x[y]"), "y");

    EXPECT_FALSE(IsDomain(""));
    EXPECT_FALSE(IsDomain("192.168.1.10"));
    EXPECT_FALSE(IsDomain("2001:DB8::abcd"));
    EXPECT_FALSE(IsDomain("::ffff:10.0.0.1"));
    EXPECT_TRUE(IsDomain("example.com"));
    EXPECT_TRUE(IsDomain("1.2.3.4:80"));
    EXPECT_TRUE(IsDomain("fe80::1%eth0"));
    EXPECT_TRUE(IsDomain("abc"));
}

TEST(HostHelpers, IPv4TextConversions)
{
    const int a = Inet_Addr("10.1.2.3");
    // Network byte order: the bytes in memory read 10, 1, 2, 3.
    const unsigned char bytes[4] = {10, 1, 2, 3};
    std::uint32_t ref = 0;
    std::memcpy(&ref, bytes, sizeof ref);
    EXPECT_EQ(static_cast<std::uint32_t>(a), ref);
    EXPECT_EQ(Inet_NtoA(a), "10.1.2.3");
    EXPECT_EQ(Inet_NtoA(-1), "255.255.255.255");
    EXPECT_EQ(Inet_Addr("not an address"), -1);
    EXPECT_EQ(Inet_Addr(nullptr), -1);
    EXPECT_EQ(Inet_NtoA(GetIPByName("localhost")), "127.0.0.1");
    EXPECT_EQ(GetIPByName("no-such-host.invalid"), 0);
}

TEST(HostHelpers, IPv6Formatter)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"::1", "::1"},
        {"::", "::"},
        {"2001:db8::1", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8:0:0:1:0:0:1"}, // runs of two stay
        {"1:0:0:0:2:0:0:0", "1::2:0:0:0"},                 // the first long run wins
        {"1:2:3:4:5:0:0:0", "1:2:3:4:5::"},
        {"fe80::abcd:ef01", "fe80::abcd:ef01"},
        {"::ffff:10.0.0.1", "::ffff:a00:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        unsigned char a[16];
        ASSERT_TRUE(vltest::parseIPv6(c.in, a));
        char buf[65];
        ASSERT_EQ(netutil::formatIPv6(a, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.out);
    }
    const unsigned char zero[16] = {};
    char small[64];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(netutil::formatIPv6(zero, small, sizeof small), ENOSPC);
    EXPECT_EQ(small[0], 'x');
}

TEST(HostHelpers, ResolvesLocalhostAndFailsOnInvalidName)
{
    std::string ips;
    ASSERT_TRUE(GetAllIpByName("localhost", ips));
    EXPECT_NE(ips.find("127.0.0.1"), std::string::npos);
    // Each address once, although the resolver lists it per socket type too.
    EXPECT_EQ(ips.find("127.0.0.1"), ips.rfind("127.0.0.1"));
    ips = "stale";
    EXPECT_FALSE(GetAllIpByName("no-such-host.invalid", ips));
    ASSERT_TRUE(GetAllIpByName("127.0.0.1", ips));
    EXPECT_EQ(ips, "127.0.0.1");
}

TEST(ProxyList, PicksTheHttpEntry)
{
    struct Case {
        const char* list;
        bool ok;
        const char* host;
        const char* port;
    } cases[] = {
        {"ftp=ftp.proxy:21 http=web.proxy:3128", true, "web.proxy", "3128"},
        {"proxy.corp:8080", true, "proxy.corp", "8080"},
        {"https=secure.proxy:443", false, "", ""},
        {"a.proxy:1  b.proxy:2", true, "b.proxy", "2"},           // the later plain entry replaces
        {"http=first:1 http=second:2", true, "first", "1"},        // the http entry ends the walk
        {"HTTP=upper:1", false, "", ""},                           // names are case-sensitive
        {"plain:9 https=s:1", true, "plain", "9"},
        {"", false, "", ""},
        {"hostonly", false, "", ""},
        {":8080", false, "", ""},
        // The port is a number from 1 to 65535, nothing else.
        {"p:abc", false, "", ""},
        {"p:-1", false, "", ""},
        {"p:0", false, "", ""},
        {"p:65536", false, "", ""},
        {"p:99999999999", false, "", ""},
        {"p:1;p2", false, "", ""},
        {"p:80x", false, "", ""},
        {"http=p:+80", false, "", ""},
        {"p:65535", true, "p", "65535"},
        {"p:00080", true, "p", "00080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::string host, port;
        ASSERT_EQ(netutil::parseProxyList(c.list, host, port), c.ok);
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

#ifndef _WIN32
// POSIX only: Linux takes the proxy from the environment (whose names are
// case-sensitive there); Windows reads the Internet Explorer setting.
TEST(ProxyList, SystemProxyFromEnvironment)
{
    vltest::EnvVar lower("http_proxy", nullptr);
    vltest::EnvVar upper("HTTP_PROXY", nullptr);
    std::string host, port;
    EXPECT_FALSE(VLNetworkProxy::GetIEHttpProxy(host, port));

    upper.set("http://alice:secret@proxy.corp:3128/");
    ASSERT_TRUE(VLNetworkProxy::GetIEHttpProxy(host, port));
    EXPECT_EQ(host, "proxy.corp");
    EXPECT_EQ(port, "3128");

    lower.set("[fd00::5]:8080"); // the lower-case name wins
    ASSERT_TRUE(VLNetworkProxy::GetIEHttpProxy(host, port));
    EXPECT_EQ(host, "fd00::5");
    EXPECT_EQ(port, "8080");

    for (const char* bad : {"proxy-without-port", "http://p:abc/", "p:-1", "p:99999999999", "p:1;p2", "[fd00::5]:0",
                            "[fd00::5]:x1", "[fd00::5]:70000"}) {
        SCOPED_TRACE(bad);
        lower.set(bad);
        EXPECT_FALSE(VLNetworkProxy::GetIEHttpProxy(host, port));
    }
}
#endif

TEST(Machine, LocalAddressMacMaskAndGateway)
{
    char ip[64];
    std::memset(ip, 'x', sizeof ip);
    ASSERT_TRUE(GetLocalIP(ip));
    ASSERT_NE(std::memchr(ip, '\0', sizeof ip), nullptr);
    EXPECT_EQ(Inet_NtoA(Inet_Addr(ip)), ip);

    char mac[64], mask[64];
    ASSERT_TRUE(GetMacOfIP(ip, mac));
    EXPECT_EQ(std::strlen(mac), 17u);
    EXPECT_EQ(mac[2], '-');
    for (const char* p = mac; *p; ++p)
        EXPECT_TRUE(*p == '-' || (*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F')) << mac;
    ASSERT_TRUE(GetMaskOfIP(ip, mask));
    EXPECT_NE(Inet_Addr(mask), 0);

    ASSERT_TRUE(GetMaskOfIP("127.0.0.1", mask));
    EXPECT_STREQ(mask, "255.0.0.0");

    std::strcpy(mac, "stale");
    EXPECT_FALSE(GetMacOfIP("203.0.113.254", mac));
    EXPECT_STREQ(mac, "");
    std::strcpy(mask, "stale");
    EXPECT_FALSE(GetMaskOfIP("not an ip", mask));
    EXPECT_STREQ(mask, "");
    EXPECT_FALSE(GetMacOfIP(nullptr, mac));
    // No interface holds the empty address, not even one that has no IPv4 address.
    EXPECT_FALSE(GetMacOfIP("", mac));
    EXPECT_FALSE(GetMaskOfIP("", mask));

    EXPECT_EQ(GetDefaultGateWay("not an ip"), "");
}

TEST(Machine, BestRouteFromRoutingTable)
{
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth1\t00000000\t010A000A\t0003\t0\t0\t50\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "tun0\t0000000A\t0500000A\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n"
        "down\t0014000A\t0900000A\t0002\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    auto dest = [](const char* ip) { return static_cast<std::uint32_t>(Inet_Addr(ip)); };
    EXPECT_EQ(netutil::bestGatewayFromRouteTable(table, dest("8.8.8.8")), "10.0.10.1"); // lower metric default
    EXPECT_EQ(netutil::bestGatewayFromRouteTable(table, dest("192.0.2.7")), "");        // on the link
    EXPECT_EQ(netutil::bestGatewayFromRouteTable(table, dest("10.20.0.3")), "10.0.0.5"); // route that is down skipped
    EXPECT_EQ(netutil::bestGatewayFromRouteTable("garbage", dest("8.8.8.8")), "");
}

TEST(Machine, OutputsAreCutAt64Bytes)
{
    char out[80];
    std::memset(out, 'x', sizeof out);
    netutil::copyOut64(out, std::string(200, 'a'));
    EXPECT_EQ(std::strlen(out), 63u);
    EXPECT_EQ(out[64], 'x');
}
