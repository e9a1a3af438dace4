#pragma once

#include <chrono>

#include <time.h>

namespace tolva::bench {

// The processor time the calling thread has used, its waits left out.
inline std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace tolva::bench
