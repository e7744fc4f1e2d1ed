// Run-time choice between the portable and the SHA-extension block functions.
#include "crypto/VLShaAccel_p.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace VELLORA {
namespace shaaccel {

namespace {

// The SHA code needs all three features: SSSE3 and SSE4.1 from CPUID leaf 1 ECX, SHA from leaf 7
// subleaf 0 EBX. A leaf the processor lacks counts as unavailable.
bool detectHardware()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool sha = (ebx & bit_SHA) != 0;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

// Detected once during static initialisation; afterwards it is only read.
const bool s_available = detectHardware();
std::atomic<bool> s_allowed { true };

} // namespace

bool hardwareAvailable()
{
    return s_available;
}

bool hardwareInUse()
{
    // Relaxed ordering is enough because the flag only picks which block function runs next.
    return s_available && s_allowed.load(std::memory_order_relaxed);
}

void setHardwareAllowed(bool allowed)
{
    s_allowed.store(allowed, std::memory_order_relaxed);
}

} // namespace shaaccel
} // namespace VELLORA
