#pragma once

// The first call of an operation in the process: what a user meets at a start
// (the first search, the first parse, the first paint), with code and data not
// yet in the caches and tables still to be built. Google Benchmark runs each
// benchmark several times to settle its iteration count, so the first call is
// timed once per process under the operation's name and then reported in every
// run as the counter first_call_<unit>, beside the warm figures of the loop.
// A benchmark run after others that use the same code meets it warm already:
// run it alone (--benchmark_filter) for the first call of a fresh process.
//
//   bench::reportFirstCall(state, "memory_search", benchmark::kMillisecond, [&] { search(); });
//   for (auto _ : state) { ... }

#include "bench_timing.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <string>

namespace tolva::bench {

namespace detail {

inline std::map<std::string, double>& firstCallSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

} // namespace detail

// For a benchmark that times part of each iteration itself: keeps `seconds` as
// the first call's time when nothing ran under this name in the process yet, and
// reports the first call's time either way.
inline void reportFirstCallTime(benchmark::State& state, const std::string& name, benchmark::TimeUnit unit,
                                double seconds) {
    const auto kept = detail::firstCallSeconds().emplace(name, seconds).first;
    state.counters[std::string("first_call_") + unitName(unit)] = kept->second * unitsPerSecond(unit);
}

// Runs `operation` once and times it when nothing ran under this name in the
// process yet; reports the first call's time either way.
template<typename Operation>
void reportFirstCall(benchmark::State& state, const std::string& name, benchmark::TimeUnit unit,
                     Operation&& operation) {
    if (!detail::firstCallSeconds().contains(name)) {
        const auto start = std::chrono::steady_clock::now();
        operation();
        detail::firstCallSeconds().emplace(
            name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    reportFirstCallTime(state, name, unit, 0);
}

} // namespace tolva::bench
