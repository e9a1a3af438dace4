#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <functional>

namespace tolva::test {

// Runs the event loop until `done` holds, for peers (a child process, a bus
// service) that answer at once: the bound of thirty seconds only keeps a broken
// run from hanging on a loaded machine, it is no time-out any test relies on.
// Work that is slow by nature (reading a page in every installed language)
// gives a longer bound.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < bound.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return done();
}

} // namespace tolva::test
