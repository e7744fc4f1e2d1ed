#include "vlcommon/sys/CCpuUsage.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "frame/VLLifecycle_p.h"
#include "platform/VLSystemInfo.h"
#include "sys/CCpuUsage_p.h"
#include "vlcommon/msg/VLTimer.h"
#include "vlcommon/sys/VLSysInfo.h"

namespace VELLORA {

namespace {

using Times = platform::CpuTimes;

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
        if (!platform::cpuTimes(now))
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

    std::mutex m_mutex;
    bool m_havePrev = false;
    Times m_prev;
};

std::atomic<int> g_samplerTimer { 0 };
std::atomic<std::uint64_t> g_samplerTicks { 0 };

void onSamplerTick(int, int, int)
{
    CCpuUsage::Sample();
    g_samplerTicks.fetch_add(1, std::memory_order_relaxed);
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

std::uint64_t cpuSamplerTicks()
{
    return g_samplerTicks.load(std::memory_order_relaxed);
}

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
