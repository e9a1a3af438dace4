#pragma once

// One benchmark that times our operation and its floor in turn, so both sides of
// the ratio meet the same load: on a shared machine two benchmarks run one after
// the other can see loads far enough apart that their ratio says more about the
// machine than about the code.

#include "bench_timing.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace tolva::bench {

// For a benchmark registered with UseManualTime(): its time is our operation's
// alone, and the floor's time per iteration and the ratio of the two are added
// as counters when the pair goes out of scope.
//
//   PairedTiming pair(state, "index_of", benchmark::kMicrosecond);
//   for (auto _ : state) {
//       pair.inTurn([&] { parse(text); }, [&] { text.indexOf(needle); });
//   }
class PairedTiming {
public:
    // `floorName` names the floor's counter ("<floorName>_us" for microseconds).
    PairedTiming(benchmark::State& state, std::string floorName, benchmark::TimeUnit unit)
        : state_(state), floorName_(std::move(floorName)), unit_(unit) {}
    PairedTiming(const PairedTiming&) = delete;
    PairedTiming& operator=(const PairedTiming&) = delete;

    ~PairedTiming() {
        if (state_.iterations() == 0) {
            return;
        }
        const double perIteration = 1.0 / double(state_.iterations());
        state_.counters[floorName_ + "_" + unitName(unit_)] =
            floorSeconds_ * perIteration * unitsPerSecond(unit_);
        state_.counters["ratio_to_" + floorName_] = floorSeconds_ > 0 ? oursSeconds_ / floorSeconds_ : 0;
    }

    // Both sides once, ours first in one iteration and the floor first in the
    // next, so that neither always meets the caches, the page cache or the
    // machine's load the other left behind.
    template<typename Ours, typename Floor> void inTurn(Ours&& oursSide, Floor&& floorSide) {
        if (oursFirst_) {
            ours(oursSide);
            floor(floorSide);
        } else {
            floor(floorSide);
            ours(oursSide);
        }
        oursFirst_ = !oursFirst_;
    }

    template<typename Operation> void ours(Operation&& operation) {
        const double seconds = timed(operation);
        oursSeconds_ += seconds;
        state_.SetIterationTime(seconds);
    }

    template<typename Operation> void floor(Operation&& operation) { floorSeconds_ += timed(operation); }

    // For sides that time the part of their work that counts themselves.
    void oursTook(double seconds) {
        oursSeconds_ += seconds;
        state_.SetIterationTime(seconds);
    }
    void floorTook(double seconds) { floorSeconds_ += seconds; }

private:
    template<typename Operation> static double timed(Operation& operation) {
        const auto start = std::chrono::steady_clock::now();
        operation();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    benchmark::State& state_;
    const std::string floorName_;
    const benchmark::TimeUnit unit_;
    double oursSeconds_ = 0;
    double floorSeconds_ = 0;
    bool oursFirst_ = true;
};

} // namespace tolva::bench
