// Not part of the public interface.
//
// Pieces of the address helpers that are pure text work, kept apart so that
// tests and fuzz targets reach them without the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vlcommon/frame/VLExport.h"

// Exported only so that the test programs and fuzz targets can call them.
namespace VELLORA {
namespace netutil {

// The eight groups of a 16-byte IPv6 address in lower-case hexadecimal joined
// by ":", the first run of three or more zero groups written as "::". Needs
// at least 65 bytes of out: returns ENOSPC with out untouched otherwise, else 0.
int formatIPv6(const std::uint8_t addr[16], char* out, std::size_t outSize);

// True for a port number in decimal digits, 1 to 65535.
bool isPortText(const std::string& text);

// Picks the plain-HTTP proxy out of a space-separated list of entries
// "host:port" or "scheme=host:port": the "http=" entry if there is one, else
// the last entry without "=". False when the choice has no "host:port" form
// or its port is not a number from 1 to 65535.
bool parseProxyList(const std::string& list, std::string& host, std::string& port);

// host and port of one environment proxy value
// "[scheme://][user:password@]host:port[/...]"; false when there is no port
// or it is not a number from 1 to 65535.
bool parseEnvProxy(const std::string& value, std::string& host, std::string& port);

// The gateway of the best route to dest (network byte order) in the text of
// /proc/net/route: longest matching mask, then lowest metric, among routes
// that are up. Empty when that route has no gateway or nothing matches.
std::string bestGatewayFromRouteTable(const std::string& table, std::uint32_t dest);

// Copies src into a 64-byte output, cut to 63 bytes and terminated.
void copyOut64(char* out, const std::string& src);

} // namespace netutil
} // namespace VELLORA
