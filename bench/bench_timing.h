#pragma once

// Wall-clock helpers for the benchmarks that time a run of their own (a child
// program beside our code, a worker's whole pass) and report its median.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <time.h>
#include <vector>

namespace tolva::bench {

using Steady = std::chrono::steady_clock;

inline double millisecondsSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Processor time of `clock` (CLOCK_THREAD_CPUTIME_ID: this thread's,
// CLOCK_PROCESS_CPUTIME_ID: the process's): on a busy machine it shows what work
// costs apart from waiting for a processor.
inline double cpuMilliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The middle sample; with an even count, the mean of the two middle ones.
inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::ranges::sort(values);
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// How many of `unit` a second holds, and the unit's short name ("ms").
inline double unitsPerSecond(benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
        return 1e9;
    case benchmark::kMicrosecond:
        return 1e6;
    case benchmark::kMillisecond:
        return 1e3;
    case benchmark::kSecond:
        break;
    }
    return 1;
}
inline const char* unitName(benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
        return "ns";
    case benchmark::kMicrosecond:
        return "us";
    case benchmark::kMillisecond:
        return "ms";
    case benchmark::kSecond:
        break;
    }
    return "s";
}

} // namespace tolva::bench
