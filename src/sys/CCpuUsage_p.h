// Not part of the public interface.
#pragma once

#include <cstdint>

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Ticks of the library's periodic CPU-usage sampler so far in this process,
// for the tests that check that the sampler runs after every start.
VLCOMMON_EXPORT std::uint64_t cpuSamplerTicks();

} // namespace VELLORA
