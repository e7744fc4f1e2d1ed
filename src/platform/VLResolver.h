// Not part of the public interface.
//
// Name resolution and the system's readers of IPv4 text. Addresses cross as
// bytes in network order; the text forms are written by net/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VELLORA {
namespace platform {

struct ResolvedAddr {
    bool v6 = false;
    std::uint32_t ipv4 = 0;             // network byte order, when !v6
    std::uint8_t ipv6[16] = {0};        // when v6
};

enum class ResolveFamily { Any, IPv4 };

// The stream addresses of name in resolver order (duplicates included).
// False when the name does not resolve; out is then empty.
bool resolveHost(const std::string& name, ResolveFamily family, std::vector<ResolvedAddr>& out);

// The address of strict dotted text "a.b.c.d"; false for anything else.
bool parseDottedIPv4(const std::string& text, std::uint32_t& addr);

// The system's lenient reading of IPv4 text (short and hexadecimal forms
// included); 0xFFFFFFFF when it is not an address.
std::uint32_t inetAddr(const char* text);

} // namespace platform
} // namespace VELLORA
