// Shared by the fuzz targets: a violated invariant must stop the run with a
// crash report, also in builds without assertions.
#pragma once

#include <cstdlib>

namespace fuzzcheck {

inline void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace fuzzcheck
