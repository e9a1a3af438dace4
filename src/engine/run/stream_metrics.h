#pragma once

#include "os/clock.h"
#include "providers/token_usage.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace tolva {

// Measures the model's answer stream while it arrives: the token rate over a
// short rolling window, the tokens so far, the time since the stream started
// and the stream's phase. The tokens of each answer are the provider's own
// count once one came, the estimate of its text until then (and for good
// where none comes). The chat view model owns one for its whole life; the
// agent loop drives it and the streaming views bind to its properties. Times
// are taken from the clock's monotonic time so a wall-clock change never skews
// a rate or a duration. GUI thread only.
class StreamMetrics : public QObject {
    Q_OBJECT
    Q_PROPERTY(double tokensPerSecond READ tokensPerSecond NOTIFY tokensPerSecondChanged)
    Q_PROPERTY(qint64 totalTokens READ totalTokens NOTIFY totalTokensChanged)
    Q_PROPERTY(bool totalTokensEstimated READ totalTokensEstimated NOTIFY usageChanged)
    Q_PROPERTY(double elapsedTime READ elapsedTime NOTIFY elapsedTimeChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(tolva::StreamMetrics::StreamPhase phase READ phase WRITE setPhase NOTIFY phaseChanged)
    // Derived from the rate; they change only when it does.
    Q_PROPERTY(double recommendedUpdateInterval READ recommendedUpdateInterval NOTIFY tokensPerSecondChanged)
    Q_PROPERTY(int recommendedBatchSize READ recommendedBatchSize NOTIFY tokensPerSecondChanged)

public:
    // The phase of the stream. Two phases are equal when their cases are, and
    // for an error when their messages are too.
    class StreamPhase {
    public:
        // toolUse is set by the agent loop while a turn's calls run; nothing in
        // this class sets it.
        enum class Case { idle, waiting, streaming, toolUse, complete, error };

        StreamPhase() = default;
        static StreamPhase idle() { return StreamPhase(Case::idle); }
        static StreamPhase waiting() { return StreamPhase(Case::waiting); }
        static StreamPhase streaming() { return StreamPhase(Case::streaming); }
        static StreamPhase toolUse() { return StreamPhase(Case::toolUse); }
        static StreamPhase complete() { return StreamPhase(Case::complete); }
        static StreamPhase error(QString message) { return StreamPhase(Case::error, std::move(message)); }

        Case kind() const { return case_; }
        bool isError() const { return case_ == Case::error; }
        // Empty unless the phase is an error.
        const QString& errorMessage() const { return message_; }

        friend bool operator==(const StreamPhase&, const StreamPhase&) = default;

    private:
        explicit StreamPhase(Case kind, QString message = {}) : case_(kind), message_(std::move(message)) {}

        Case case_ = Case::idle;
        QString message_;
    };

    static constexpr Clock::Duration kRollingWindow = std::chrono::seconds(2);
    static constexpr Clock::Duration kElapsedTick = std::chrono::milliseconds(100);
    // A window no longer than this gives no rate: a burst of tokens at one
    // instant would read as an absurd speed.
    static constexpr Clock::Duration kMinimumRateSpan = std::chrono::milliseconds(50);

    explicit StreamMetrics(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~StreamMetrics() override;

    // Tokens per second over the last two seconds; 0 until two reports span
    // more than 0.05 s, and kept as it was while the window cannot give a rate.
    double tokensPerSecond() const { return tokensPerSecond_; }
    // The output of the stream's answers, thinking included.
    qint64 totalTokens() const { return totalTokens_; }
    // Some answer of the stream counts by the estimate: its provider gave no figure.
    bool totalTokensEstimated() const { return estimatedBefore_ || answerIsEstimated(); }
    // The provider's count of the latest request's input (history, prompt and
    // tools); no value until a provider gave one in this stream.
    const std::optional<qint64>& inputTokens() const { return inputTokens_; }
    // Seconds since the stream started, refreshed every 0.1 s while it runs and
    // once more when it ends.
    double elapsedTime() const { return elapsedTime_; }
    bool isActive() const { return isActive_; }
    const StreamPhase& phase() const { return phase_; }
    // The agent loop marks turn starts (waiting), visible text (streaming) and
    // tool calls (toolUse) itself.
    void setPhase(const StreamPhase& phase);

    // How often, in seconds, and in how many tokens a streaming view should
    // refresh: the faster the stream, the shorter the interval and the smaller
    // the batch. The static forms serve callers that pace by a rate of their own.
    double recommendedUpdateInterval() const { return recommendedUpdateInterval(tokensPerSecond_); }
    int recommendedBatchSize() const { return recommendedBatchSize(tokensPerSecond_); }
    static double recommendedUpdateInterval(double tokensPerSecond);
    static int recommendedBatchSize(double tokensPerSecond);

    // Begins a fresh measurement from any phase, replacing a running one.
    void startStream();
    // Begins the count of one answer, for every request of a stream.
    void startAnswer();
    // The estimate of tokens that just arrived; a negative count is ignored,
    // and so is every estimate of an answer its provider has counted.
    void recordTokens(int count);
    // The provider's running count of the current request and answer: its
    // output figure replaces what the answer counted so far, and the growth of
    // later figures counts in the rate.
    void recordUsage(const TokenUsage& usage);
    // Stops the timer and settles the phase: complete, or error with `error`.
    // The rate, the total and the window keep their last values.
    void endStream(const std::optional<QString>& error = std::nullopt);

Q_SIGNALS:
    void tokensPerSecondChanged();
    void totalTokensChanged();
    void usageChanged();
    void elapsedTimeChanged();
    void isActiveChanged();
    void phaseChanged();

private:
    // All tokens of one report share one instant, so the window keeps one entry
    // per report: the same rate as one entry per token, in bounded memory.
    struct Report {
        Clock::Duration at;
        qint64 count;
    };

    // Tokens counted now: the phase, the total and the rate window; a negative
    // correction lowers only the total.
    void addTokens(qint64 count);
    bool answerIsEstimated() const { return answerEstimate_ > 0 && !answerReported_; }
    void scheduleTick();
    void refreshElapsedTime();
    void setTokensPerSecond(double value);
    void setTotalTokens(qint64 value);
    void setElapsedTime(double value);
    void setActive(bool value);

    Clock& clock_;
    double tokensPerSecond_ = 0;
    qint64 totalTokens_ = 0;
    double elapsedTime_ = 0;
    bool isActive_ = false;
    StreamPhase phase_;
    std::optional<Clock::Duration> streamStartTime_;
    std::optional<Clock::Duration> firstTokenTime_;
    std::deque<Report> recentReports_;
    qint64 recentTokenCount_ = 0;
    // The current answer: its estimates so far, and the provider's figure.
    qint64 answerEstimate_ = 0;
    std::optional<qint64> answerReported_;
    // An earlier answer of the stream counts by the estimate.
    bool estimatedBefore_ = false;
    std::optional<qint64> inputTokens_;
    // Present only between startStream() and endStream().
    std::unique_ptr<ClockTimer> elapsedTimer_;
};

} // namespace tolva

Q_DECLARE_METATYPE(tolva::StreamMetrics::StreamPhase)
