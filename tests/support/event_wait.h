#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtGlobal>
#include <chrono>
#include <functional>

namespace tolva::test {

// How many times longer than written every bound on a wait is: 1 unless the test
// command is given TOLVA_TEST_TIME_FACTOR (a whole number) for a machine so busy
// that even the generous bounds are met. The shell scripts of the tests read the
// same variable.
inline int timeFactor() {
    static const int factor = [] {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("TOLVA_TEST_TIME_FACTOR", &ok);
        return ok && given > 1 ? given : 1;
    }();
    return factor;
}

// `bound` times timeFactor(): the bound of a wait that only ends a hung test.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds bound) {
    return bound * timeFactor();
}
inline int scaledMs(int milliseconds) {
    return milliseconds * timeFactor();
}

// The bound for a wait on something that happens at once on a quiet machine (a
// child process starting and ending, a peer answering): long enough that a
// machine with several runnable processes per core meets it, and only there to
// end a hung test.
inline constexpr std::chrono::seconds kHangBound{120};
// kHangBound scaled, in milliseconds, for Qt's waits (QProcess::waitForFinished()).
inline int hangBoundMs() {
    return int(scaled(kHangBound).count());
}

// Runs the event loop until `done` holds, for peers (a child process, a bus
// service) that answer at once: the bound of thirty seconds (scaled) only keeps a
// broken run from hanging on a loaded machine, it is no time-out any test relies
// on. Work that is slow by nature (reading a page in every installed language)
// gives a longer bound.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const std::chrono::milliseconds limit = scaled(bound);
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return done();
}

// For a wait on real work (a child process) that must also move a test clock,
// for what it publishes after a delay on that clock: moves `clock` by `step` each
// time as much real time has passed, never faster. A clock moved on every turn of
// the wait would race ahead of the work on a loaded machine and run into a
// time limit on that clock (a tool's time-out) before the work could finish.
//
//   auto advance = pacedAdvance(clock, 100ms);
//   waitUntil([&] { advance(); return published(); });
template<typename TestClock> auto pacedAdvance(TestClock& clock, std::chrono::milliseconds step) {
    QElapsedTimer timer;
    timer.start();
    return [&clock, step, timer, taken = qint64(0)]() mutable {
        for (const qint64 due = timer.elapsed() / step.count(); taken < due; ++taken) {
            clock.advance(step);
        }
    };
}

} // namespace tolva::test
