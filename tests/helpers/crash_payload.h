// Self-describing contents for the crash-safety test: version n of every store
// is a text or block that can be rebuilt from n alone, so a reader can tell a
// complete version from a damaged one.
#pragma once

#include <cstdint>
#include <string>

namespace crashpayload {

// "<n>:" followed by len pseudo-random letters derived from n.
inline std::string make(std::uint64_t n, std::size_t len)
{
    std::string s = std::to_string(n) + ":";
    std::uint64_t x = n * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < len; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s.push_back(static_cast<char>('a' + x % 26));
    }
    return s;
}

// The version a content claims to be, or -1 when it is not exactly make(n, len).
inline long long check(const std::string& s, std::size_t len)
{
    const std::size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 19)
        return -1;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    return s == make(n, len) ? static_cast<long long>(n) : -1;
}

// Sizes: the ini and registry values stay below the ini reader's 8191-unit
// cut; the scrambled file spans several of the device's 64 KiB blocks.
constexpr std::size_t kIniLen = 4000;
constexpr std::size_t kRegLen = 4000;
constexpr std::size_t kCryptLen = 200000;

} // namespace crashpayload
