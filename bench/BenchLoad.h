// Busy threads for the benchmarks' loaded cases: a meeting client runs its
// media threads flat out beside the library.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Busy threads at the default priority, started and stopped by the case:
// perCore per processor available to the process.
class BusyLoad {
public:
    explicit BusyLoad(int perCore)
    {
        const int n = perCore * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        for (int i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x + 1;
            });
    }
    ~BusyLoad()
    {
        m_stop.store(true);
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

