#pragma once

#include <QCoreApplication>
#include <QThread>

#include <functional>

namespace tolva::test {

// Runs the event loop until `done` holds, for peers (a child process, a bus
// service) that answer at once: the bound of about ten seconds only keeps a
// broken run from hanging, it is no time-out any test relies on.
inline bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return done();
}

} // namespace tolva::test
