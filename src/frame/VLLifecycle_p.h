// Not part of the public interface.
//
// The services that InitVLCommon starts register themselves here, each with a
// rank; the first InitVLCommon starts them by rising rank and the last
// UninitVLCommon stops them by falling rank. This keeps the frame free of
// knowledge of the services while pinning their order in one table.
#pragma once

namespace VELLORA {
namespace lifecycle {

enum Rank {
    RankMainThreadQueue = 10, // the main-thread queue on the calling thread
    RankTimerThread = 20,     // the one timer thread
    RankHttpManagers = 30,    // the default, then the meeting HTTP manager
    RankCpuSampler = 40,      // the once-a-second CPU-usage sample
};

using Step = void (*)();

// Registers a service. Call it from a static initialiser of the service's own
// source file (see VL_LIFECYCLE_SERVICE) so that linking the service in is
// enough to have it started.
void registerService(int rank, const char* name, Step start, Step stop);

struct Registrar {
    Registrar(int rank, const char* name, Step start, Step stop) { registerService(rank, name, start, stop); }
};

} // namespace lifecycle
} // namespace VELLORA

#define VL_LIFECYCLE_CAT2(a, b) a##b
#define VL_LIFECYCLE_CAT(a, b) VL_LIFECYCLE_CAT2(a, b)
#define VL_LIFECYCLE_SERVICE(rank, name, start, stop)                                               \
    static const ::VELLORA::lifecycle::Registrar VL_LIFECYCLE_CAT(vlLifecycleRegistrar_, __LINE__)( \
        rank, name, start, stop)
