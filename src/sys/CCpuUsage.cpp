#include "vlcommon/sys/CCpuUsage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

#include "frame/VLLifecycle_p.h"
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/sys/VLSysInfo.h"

namespace VELLORA {

namespace {

struct Times {
    std::uint64_t total = 0; // all processors, kernel + user + idle, 100 ns units
    std::uint64_t busy = 0; // total - idle
    std::uint64_t process = 0;
};

class CpuUsageState {
public:
    static CpuUsageState& instance()
    {
        static CpuUsageState s;
        return s;
    }

    std::atomic<int> m_sysLoad { -1 };
    std::atomic<int> m_appLoad { -1 };
    int m_cpuSum = 1;

    void sample()
    {
        Times now;
        if (!read(now))
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first sample only sets the base: a load "since boot" says
        // nothing about now.
        if (m_havePrev && now.total > m_prev.total) {
            const double dTotal = static_cast<double>(now.total - m_prev.total);
            const double dBusy = now.busy >= m_prev.busy ? static_cast<double>(now.busy - m_prev.busy) : 0.0;
            const double dProc
                = now.process >= m_prev.process ? static_cast<double>(now.process - m_prev.process) : 0.0;
            m_sysLoad.store(percent(dBusy, dTotal));
            m_appLoad.store(percent(dProc, dTotal));
        }
        if (!m_havePrev || now.total > m_prev.total) {
            m_prev = now;
            m_havePrev = true;
        }
    }

private:
    CpuUsageState()
    {
        std::list<t_CPU_INFO> cpus;
        GetCpuInfo(cpus);
        m_cpuSum = std::max(1, static_cast<int>(cpus.size()));
    }

    static int percent(double part, double whole)
    {
        // The process's times and the system's are read a moment apart, so
        // the share can overshoot by a tick.
        int p = static_cast<int>(part / whole * 100.0 + 0.5);
        return std::min(100, std::max(0, p));
    }

    static bool read(Times& t)
    {
        FILE* f = std::fopen("/proc/stat", "r");
        if (!f)
            return false;
        unsigned long long v[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
        int n = std::fscanf(
            f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
        std::fclose(f);
        if (n < 4)
            return false;
        long hz = ::sysconf(_SC_CLK_TCK);
        if (hz <= 0)
            hz = 100;
        const std::uint64_t unit = 10000000ull / static_cast<std::uint64_t>(hz);
        std::uint64_t total = 0;
        for (unsigned long long x : v)
            total += x; // guest time is already part of user time
        const std::uint64_t idle = v[3] + v[4];
        t.total = total * unit;
        t.busy = (total - idle) * unit;
        rusage ru {};
        if (::getrusage(RUSAGE_SELF, &ru) != 0)
            return false;
        const std::uint64_t us = static_cast<std::uint64_t>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000ull
            + static_cast<std::uint64_t>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
        t.process = us * 10;
        return true;
    }

    std::mutex m_mutex;
    bool m_havePrev = false;
    Times m_prev;
};

std::atomic<int> g_samplerTimer { 0 };

void onSamplerTick(int, int, int)
{
    CCpuUsage::Sample();
}

void startSampler()
{
    // Create the instance (and count the processors) here rather than on the
    // timer thread, whose callbacks must stay short.
    CCpuUsage::GetCpuSum();
    const int id = MakeTimerID();
    if (StartVLTimer(id, 1000, false, &onSamplerTick, 0, 0))
        g_samplerTimer.store(id);
}

void stopSampler()
{
    const int id = g_samplerTimer.exchange(0);
    if (id != 0)
        StopVLTimer(id);
}

VL_LIFECYCLE_SERVICE(lifecycle::RankCpuSampler, "CPU-usage sampler", startSampler, stopSampler);

} // namespace

int CCpuUsage::GetSysCpuUsage()
{
    return CpuUsageState::instance().m_sysLoad.load(std::memory_order_relaxed);
}

int CCpuUsage::GetAppCpuUsage()
{
    return CpuUsageState::instance().m_appLoad.load(std::memory_order_relaxed);
}

int CCpuUsage::GetCpuTemperature()
{
    return 0;
}

int CCpuUsage::GetCpuSum()
{
    return CpuUsageState::instance().m_cpuSum;
}

void CCpuUsage::Sample()
{
    CpuUsageState::instance().sample();
}

} // namespace VELLORA
