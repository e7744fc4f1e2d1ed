// Address helpers: URL splitting, host extraction, the domain-or-literal
// test, name resolution and IPv4 text conversions, and descriptions of this
// machine's network (local address, MAC address and mask of a local address,
// default gateway). All are free functions of the namespace, safe to call from
// any thread; they report failure by their result and never throw.
#pragma once

#include <cstdint>
#include <string>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// A URL split into its components. Path and extra information stay as they are written in
// the URL (still percent-encoded), so that path + extraInfo is the request
// target; user and password are decoded.
struct VLCOMMON_EXPORT VLUrlInfo {
    std::string scheme;   // "http" for a URL written without one
    std::string host; // an IPv6 literal without its brackets
    int port = 0;     // the URL's port, else the scheme's default (0 when unknown)
    std::string user;     // empty when the URL has none
    std::string password; // empty when the URL has none
    std::string path;      // "/" when the URL has none
    std::string extraInfo; // "?query" and "#fragment", each with its mark
};

// The same with 16-bit text.
struct VLCOMMON_EXPORT VLUrlInfoW {
    std::u16string scheme;    // "http" for a URL written without one
    std::u16string host;      // an IPv6 literal without its brackets
    int port = 0;             // the URL's port, else the scheme's default (0 when unknown)
    std::u16string user;      // decoded; empty when the URL has none
    std::u16string password;  // decoded; empty when the URL has none
    std::u16string path;      // still percent-encoded; "/" when the URL has none
    std::u16string extraInfo; // "?query" and "#fragment", each with its mark
};

// Splits url (UTF-8) into info. A URL without "://" after its first character
// is read as "http://" + url. False (info unspecified) when the text is not a
// URL: empty host, bad port, characters a URL cannot hold.
VLCOMMON_EXPORT bool VLSplitURL(const std::string& url, VLUrlInfo& info);
// The same for UTF-16 text; false also for an empty url and when a decoded
// part is not valid UTF-8.
VLCOMMON_EXPORT bool VLSplitURL(const std::u16string& url, VLUrlInfoW& info);

// The host of "host", "host:port" or "[ipv6]:port": the text inside the first
// brackets, else the text before the first ":", else addr itself. A scheme is
// not recognised ("http://h" gives "http").
VLCOMMON_EXPORT std::string getHostStr(const std::string& addr);

// True when host is a name rather than an IP literal: it holds a character
// outside the IPv4 alphabet (digits and "."), or, with two or more ":", outside
// the IPv6 alphabet (hexadecimal digits, "." and ":"). False for "".
VLCOMMON_EXPORT bool IsDomain(const std::string& host);

// Every address of name (IPv4 and IPv6, in resolver order, each once) joined
// by ";". Blocks while the system resolves. False when resolution fails; true
// with an empty ips when the name has no usable address.
VLCOMMON_EXPORT bool GetAllIpByName(const std::string& name, std::string& ips);

// The first IPv4 address of name in network byte order; 0 on failure.
VLCOMMON_EXPORT int GetIPByName(const std::string& name);

// "a.b.c.d" from an IPv4 address in network byte order (lowest byte first).
VLCOMMON_EXPORT std::string Inet_NtoA(int addr);
// The IPv4 address of the dotted text in network byte order; -1 (255.255.255.255)
// for text that is not an address or a null pointer.
VLCOMMON_EXPORT int Inet_Addr(const char* cp);

// The outputs below are buffers of 64 bytes, emptied first and always left
// terminated; longer results are cut to 63 bytes.

// This machine's first non-loopback IPv4 address of an interface that is up;
// the loopback address only when there is no other. False when there is none.
// Interfaces rather than the host name's address, which Debian maps to
// 127.0.1.1.
VLCOMMON_EXPORT bool GetLocalIP(char* ip);
// The MAC address ("00-1A-2B-3C-4D-5E", upper case) of the interface holding
// the IPv4 address ip. False with an empty output when no interface holds it.
VLCOMMON_EXPORT bool GetMacOfIP(const char* ip, char* mac);
// The subnet mask ("255.255.255.0") of the first IPv4 address of the interface
// holding ip. False with an empty output when no interface holds it.
VLCOMMON_EXPORT bool GetMaskOfIP(const char* ip, char* mask);
// The next hop ("192.168.1.1") of the best route towards the IPv4 address ip;
// empty when that route has no gateway (a directly reachable network) or ip
// is not an address.
VLCOMMON_EXPORT std::string GetDefaultGateWay(const std::string& ip);

} // namespace VELLORA
