/*
 * Turns token estimates and provider counts into a total, a rate and an elapsed time, and signals
 * each change. startStream() clears everything and starts a repeating tick, startAnswer() opens
 * the count of one answer, recordTokens() and recordUsage() feed it, and endStream() stops the
 * tick. Both feeds can reach addTokens(), the one place that fills the rate window. The setters
 * signal only on a real change, so bound views are not woken for equal values.
 */
#include "engine/run/stream_metrics.h"

#include <QPointer>

namespace tolva {

namespace {
double seconds(Clock::Duration duration) {
    // A floating-point duration keeps the fraction: 1500 ms gives 1.5, where whole seconds would
    // give 1.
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

double StreamMetrics::recommendedUpdateInterval(double tokensPerSecond) {
    // The bounds are exclusive: exactly 80 tokens per second gives 0.016, and a rate still at 0
    // gives the slowest interval.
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
    firstTokenTime_.reset();
    setTotalTokens(0);
    setTokensPerSecond(0);
    setElapsedTime(0);
    recentReports_.clear();
    recentTokenCount_ = 0;
    // Both are read before the fields are cleared, so that usageChanged is sent only when the
    // reset alters what the views see.
    const bool wasEstimated = totalTokensEstimated();
    const bool hadInput = inputTokens_.has_value();
    answerEstimate_ = 0;
    answerReported_.reset();
    estimatedBefore_ = false;
    inputTokens_.reset();
    if (wasEstimated || hadInput) {
        Q_EMIT usageChanged();
    }
    setActive(true);
    setPhase(StreamPhase::waiting());
    // Replacing the handle cancels the previous stream's timer, so only one runs.
    scheduleTick();
}

void StreamMetrics::startAnswer() {
    // Folds the finished answer into the flag before its counters are cleared. The overall
    // estimated state is the same before and after, so no signal is needed; once true, the flag
    // stays so until the next startStream().
    estimatedBefore_ = totalTokensEstimated();
    answerEstimate_ = 0;
    answerReported_.reset();
}

void StreamMetrics::recordTokens(int count) {
    // Once the provider has given a figure, its growth covers the same text, and adding estimates
    // would count it twice.
    if (count < 0 || answerReported_) {
        return;
    }
    const bool wasEstimated = totalTokensEstimated();
    answerEstimate_ += count;
    addTokens(count);
    if (totalTokensEstimated() != wasEstimated) {
        Q_EMIT usageChanged();
    }
}

void StreamMetrics::recordUsage(const TokenUsage& usage) {
    const bool wasEstimated = totalTokensEstimated();
    const std::optional<qint64> input = inputTokens_;
    if (usage.inputTokens) {
        inputTokens_ = usage.inputTokens;
    }
    if (usage.outputTokens) {
        if (answerReported_) {
            // A running count: its growth arrived just now.
            addTokens(*usage.outputTokens - *answerReported_);
        } else {
            // The first figure corrects what the estimates counted over the
            // whole answer so far; it is no burst of the moment, so the rate
            // is left to the reports around it.
            setTotalTokens(totalTokens_ + *usage.outputTokens - answerEstimate_);
        }
        // Set after the branch above, which needs the previous figure. If estimates had reached 30
        // and the first figure is 25, the total drops by 5.
        answerReported_ = usage.outputTokens;
    }
    if (totalTokensEstimated() != wasEstimated || inputTokens_ != input) {
        Q_EMIT usageChanged();
    }
}

void StreamMetrics::addTokens(qint64 count) {
    if (count < 0) {
        setTotalTokens(totalTokens_ + count);
        return;
    }
    const Clock::Duration now = clock_.monotonicNow();
    // Only the first count after startStream() moves the phase to streaming, so a phase set later
    // by the caller is not overridden by further tokens.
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
        // A positive token count means the window is not empty, so front() is valid. Reports of 10
        // tokens at 0 s and 10 at 0.5 s give 20 / 0.5 = 40 per second; a lone report spans no time
        // and leaves the old rate standing.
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
    // The last tick may be up to a tick's length old, so the time is measured once more; without a
    // started stream it stays as it was.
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
        // Each tick arms the next one, which keeps the time moving even when no tokens arrive.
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
    // Stored before the signal, so a slot that reads the property gets the new value; the setters
    // below do the same.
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

#include "moc_stream_metrics.cpp"
