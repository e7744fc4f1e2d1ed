#include "platform/VLRandom.h"

#include <windows.h>

#include <bcrypt.h>

namespace VELLORA {
namespace platform {

bool randomBytes(void* buf, std::size_t len)
{
    auto* p = static_cast<unsigned char*>(buf);
    // The system's preferred generator needs no algorithm handle; one call
    // takes at most a ULONG of bytes.
    while (len > 0) {
        const ULONG chunk = len > 0x40000000u ? 0x40000000u : static_cast<ULONG>(len);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        p += chunk;
        len -= chunk;
    }
    return true;
}

} // namespace platform
} // namespace VELLORA
