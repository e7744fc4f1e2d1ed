// Processor load of the machine and of this process, as last measured.
//
// One process-wide instance, created on first use. Each call of Sample()
// measures the load over the time since the previous call; the library's
// periodic sampler calls it once a second while the library is started. The
// getters only read the last results and may be called from any thread.
#pragma once

#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// Processor load of the machine and of this process, as last sampled.
class VLCOMMON_EXPORT CCpuUsage {
public:
    // Load of all processors together, percent 0..100; -1 until two samples
    // have been taken (the first is only the baseline of the interval, so the
    // sampler's first tick still gives -1).
    static int GetSysCpuUsage();

    // This process's share of all processors together (a process that keeps
    // one of four processors busy shows 25), percent 0..100; -1 until two
    // samples have been taken.
    static int GetAppCpuUsage();

    // Always 0: no temperature sensor is read.
    static int GetCpuTemperature();

    // Number of processors (the length of GetCpuInfo's list), at least 1.
    static int GetCpuSum();

    // Takes one sample (/proc/stat and this process's times) and, from the
    // second sample on, updates both loads. Any thread; concurrent calls are
    // serialised. An interval in which no time passed leaves the loads as
    // they were.
    static void Sample();

private:
    CCpuUsage() = delete;
};

} // namespace VELLORA
