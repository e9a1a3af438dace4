#pragma once

#include "os/clock.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

class ChatViewState;

// When the model's shown thinking began and ended, on the monotonic clock, as
// the view model's stream tells it: from the first piece of an answer's
// thinking to its first visible text, the end of the answer, or the failure a
// retry waits after. The wait for an answer and the wait before a retry are no
// thinking, and a new answer's thinking is a span of its own. The span outlives
// the streaming rows that show it, so a row made again shows the same count.
class ThinkingSpan final : public QObject {
    Q_OBJECT

public:
    struct Span {
        Clock::Duration start{};
        // None while the thinking goes on.
        std::optional<Clock::Duration> end;
        bool operator==(const Span&) const = default;
    };

    ThinkingSpan(ChatViewState& viewModel, Clock& clock, QObject* parent = nullptr);

    // None while no thinking is shown.
    const std::optional<Span>& span() const { return span_; }
    bool isThinking() const { return span_ && !span_->end; }

Q_SIGNALS:
    void changed();

private:
    void followThinkingText();
    void followStream();
    void end();

    ChatViewState& viewModel_;
    Clock& clock_;
    std::optional<Span> span_;
    QString text_;
    // The next thinking belongs to a new answer: a new request went out.
    bool newAnswer_ = true;
};

} // namespace tolva
