// Not part of the public interface.
#pragma once

#include <cstdint>

namespace VELLORA {

// Ticks of the library's periodic CPU-usage sampler so far in this process,
// for the tests that check that the sampler runs after every start.
std::uint64_t cpuSamplerTicks();

} // namespace VELLORA
