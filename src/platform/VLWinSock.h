// Not part of the public interface; Windows only.
//
// Winsock is started once per process, on first use, and stays up until the
// process ends (the library has no point at which every caller is done).
#pragma once

#include <winsock2.h>

namespace VELLORA {
namespace platform {
namespace win {

inline bool winsockReady()
{
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

} // namespace win
} // namespace platform
} // namespace VELLORA
