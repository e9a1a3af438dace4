#pragma once

// What the benchmarks of widgets share: a GUI application on the offscreen
// platform, and the calling thread's own CPU time, which the other builds and
// benchmarks running beside this one on the machine do not inflate.

#include <QApplication>
#include <chrono>
#include <ctime>

namespace tolva::bench {

// Widgets need a GUI application, and a plain core application made first (the
// view model benchmarks make one) could not be replaced by it.
inline bool makeGuiApplication() {
    if (!QCoreApplication::instance()) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "tolva_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Made before main, ahead of every benchmark.
inline const bool kGuiApplication = makeGuiApplication();

inline std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Runs `work` and gives the calling thread's CPU seconds it took.
template<typename Work> double threadCpuSeconds(Work&& work) {
    const auto start = threadCpuTime();
    work();
    return std::chrono::duration<double>(threadCpuTime() - start).count();
}

} // namespace tolva::bench
