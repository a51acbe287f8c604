#pragma once
// The two clocks the thread benchmarks read: the calling thread's own CPU time, and the wall clock.

#include <chrono>
#include <ctime>

namespace tvx::bench {

inline double threadCPUSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace tvx::bench
