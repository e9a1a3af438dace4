#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace tolva::test {

// Watches the GUI thread with a 10 ms timer and keeps the longest stretch it
// spent busy between two ticks, counted in the thread's own CPU time. A tick that
// comes late only because the machine is loaded (other tests, other builds) is no
// block: the thread was waiting for a core, not working.
class GuiThreadProbe {
public:
    GuiThreadProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    void start() {
        lastCpu_ = threadCpuMs();
        wall_.start();
        lastWall_ = 0;
        timer_.start(kPeriodMs);
    }
    void stop() { timer_.stop(); }

    // The most CPU time the thread spent between two ticks, the period aside.
    qint64 longestBusyMs() const { return longestBusy_; }
    // The latest a tick came, for messages.
    qint64 longestGapMs() const { return longestGap_; }

private:
    static constexpr int kPeriodMs = 10;

    static qint64 threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    void tick() {
        const qint64 cpu = threadCpuMs();
        const qint64 wall = wall_.elapsed();
        longestBusy_ = std::max(longestBusy_, cpu - lastCpu_);
        longestGap_ = std::max(longestGap_, wall - lastWall_ - kPeriodMs);
        lastCpu_ = cpu;
        lastWall_ = wall;
    }

    QTimer timer_;
    QElapsedTimer wall_;
    qint64 lastCpu_ = 0;
    qint64 lastWall_ = 0;
    qint64 longestBusy_ = 0;
    qint64 longestGap_ = 0;
};

} // namespace tolva::test
