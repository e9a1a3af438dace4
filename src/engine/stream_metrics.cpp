/*
 * Measures one stream at a time and signals each property only when its value changes.
 * startStream() clears the figures and arms a repeating tick, recordTokens() feeds the total and a
 * rolling rate, and endStream() stops the tick and takes a last time reading. The tick refreshes
 * the elapsed time alone, so the rate moves only when tokens are reported and keeps its last value
 * through a pause.
 */
#include "engine/stream_metrics.h"

#include <QPointer>

namespace tolva {

namespace {
double seconds(Clock::Duration duration) {
    return std::chrono::duration<double>(duration).count();
}
} // namespace

StreamMetrics::StreamMetrics(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

StreamMetrics::~StreamMetrics() = default;

void StreamMetrics::setPhase(const StreamPhase& phase) {
    if (phase_ == phase) {
        return;
    }
    phase_ = phase;
    Q_EMIT phaseChanged();
}

// The comparisons are strict, so a rate of exactly 80 gets 0.016 and exactly 20 gets 0.033.
double StreamMetrics::recommendedUpdateInterval(double tokensPerSecond) {
    if (tokensPerSecond > 80) {
        return 0.008;
    }
    if (tokensPerSecond > 40) {
        return 0.016;
    }
    if (tokensPerSecond > 20) {
        return 0.025;
    }
    return 0.033;
}

int StreamMetrics::recommendedBatchSize(double tokensPerSecond) {
    if (tokensPerSecond > 80) {
        return 8;
    }
    if (tokensPerSecond > 40) {
        return 16;
    }
    return 32;
}

void StreamMetrics::startStream() {
    streamStartTime_ = clock_.monotonicNow();
    // With this empty, the next report moves the phase from waiting to streaming.
    firstTokenTime_.reset();
    setTotalTokens(0);
    setTokensPerSecond(0);
    setElapsedTime(0);
    recentReports_.clear();
    recentTokenCount_ = 0;
    setActive(true);
    setPhase(StreamPhase::waiting());
    // Replacing the handle cancels the previous stream's timer, so only one runs.
    scheduleTick();
}

// A negative count is ignored, while a zero count still marks the first token and starts the
// streaming phase but adds no report to the window.
void StreamMetrics::recordTokens(int count) {
    if (count < 0) {
        return;
    }
    const Clock::Duration now = clock_.monotonicNow();
    if (!firstTokenTime_) {
        firstTokenTime_ = now;
        setPhase(StreamPhase::streaming());
    }
    setTotalTokens(totalTokens_ + count);
    if (count > 0) {
        recentReports_.push_back({now, count});
        recentTokenCount_ += count;
    }
    // A report exactly one window old still counts.
    const Clock::Duration windowStart = now - kRollingWindow;
    while (!recentReports_.empty() && recentReports_.front().at < windowStart) {
        recentTokenCount_ -= recentReports_.front().count;
        recentReports_.pop_front();
    }
    if (recentTokenCount_ >= 2) {
        // At least two tokens in the window mean the queue is not empty, so front() is valid here.
        // The rate is the window's tokens over the time since its oldest report: 10, 10 and 20
        // tokens at 0, 0.5 and 1 s give 40 / 1 = 40, if all are still in the window. Too short a
        // span keeps the previous rate.
        const Clock::Duration span = now - recentReports_.front().at;
        if (span > kMinimumRateSpan) {
            setTokensPerSecond(static_cast<double>(recentTokenCount_) / seconds(span));
        }
    }
}

void StreamMetrics::endStream(const std::optional<QString>& error) {
    elapsedTimer_.reset();
    setActive(false);
    setPhase(error ? StreamPhase::error(*error) : StreamPhase::complete());
    // Ticks leave the time up to one period behind, so the final duration is read once more here.
    refreshElapsedTime();
}

void StreamMetrics::scheduleTick() {
    // The handle dies with the object and cancels the tick; the guard covers a
    // tick already under way when that happens.
    elapsedTimer_ = clock_.schedule(kElapsedTick, [self = QPointer<StreamMetrics>(this)] {
        if (!self) {
            return;
        }
        self->refreshElapsedTime();
        self->scheduleTick();
    });
}

void StreamMetrics::refreshElapsedTime() {
    if (streamStartTime_) {
        setElapsedTime(seconds(clock_.monotonicNow() - *streamStartTime_));
    }
}

void StreamMetrics::setTokensPerSecond(double value) {
    if (tokensPerSecond_ == value) {
        return;
    }
    tokensPerSecond_ = value;
    Q_EMIT tokensPerSecondChanged();
}

void StreamMetrics::setTotalTokens(qint64 value) {
    if (totalTokens_ == value) {
        return;
    }
    totalTokens_ = value;
    Q_EMIT totalTokensChanged();
}

void StreamMetrics::setElapsedTime(double value) {
    if (elapsedTime_ == value) {
        return;
    }
    elapsedTime_ = value;
    Q_EMIT elapsedTimeChanged();
}

void StreamMetrics::setActive(bool value) {
    if (isActive_ == value) {
        return;
    }
    isActive_ = value;
    Q_EMIT isActiveChanged();
}

} // namespace tolva
