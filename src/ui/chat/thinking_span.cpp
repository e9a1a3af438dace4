/*
 * Turns the view model's signals into one span: followThinkingText() opens or drops it, while
 * followStream() and the phase handler close it through end(). newAnswer_ links the two sides,
 * deciding whether changed text belongs to the present span or starts another.
 */
#include "ui/chat/thinking_span.h"

#include "engine/chat_view_state.h"

namespace tolva {

ThinkingSpan::ThinkingSpan(ChatViewState& viewModel, Clock& clock, QObject* parent)
    : QObject(parent), viewModel_(viewModel), clock_(clock) {
    connect(&viewModel_, &ChatViewState::thinkingContentChanged, this, &ThinkingSpan::followThinkingText);
    connect(&viewModel_, &ChatViewState::isThinkingChanged, this, &ThinkingSpan::followStream);
    connect(&viewModel_, &ChatViewState::retryNoteChanged, this, &ThinkingSpan::followStream);
    StreamMetrics& metrics = *viewModel_.streamMetrics();
    connect(&metrics, &StreamMetrics::phaseChanged, this, [this, &metrics] {
        // Every request waits for its answer first; whatever it thinks then is new.
        if (metrics.phase().kind() == StreamMetrics::StreamPhase::Case::waiting) {
            newAnswer_ = true;
            end();
        }
        followStream();
    });
    // Picks up thinking that was already shown before the signals were connected; its start is
    // then the present time.
    followThinkingText();
}

void ThinkingSpan::followThinkingText() {
    const QString& text = viewModel_.thinkingContent();
    if (text.isEmpty()) {
        text_.clear();
        newAnswer_ = true;
        if (span_) {
            span_.reset();
            Q_EMIT changed();
        }
        return;
    }
    if (text == text_) {
        return;
    }
    text_ = text;
    // Text growing from "a" to "ab" keeps the start taken at "a". An ended span is not reopened
    // either, until a new answer is due.
    if (span_ && !newAnswer_) {
        return;
    }
    newAnswer_ = false;
    const Clock::Duration now = clock_.monotonicNow();
    // Thinking that comes only with the end of the answer took no time of its own.
    span_ = Span{.start = now, .end = viewModel_.isThinking() ? std::nullopt : std::optional(now)};
    followStream();
    Q_EMIT changed();
}

void ThinkingSpan::followStream() {
    using Case = StreamMetrics::StreamPhase::Case;
    const Case phase = viewModel_.streamMetrics()->phase().kind();
    const bool streams = phase == Case::waiting || phase == Case::streaming;
    if (viewModel_.retryNote()) {
        // The retried request answers anew.
        newAnswer_ = true;
    }
    if (!viewModel_.isThinking() || viewModel_.retryNote() || !streams) {
        end();
    }
}

// Several signals can report the same ending; only the first sets the time, and later calls emit
// nothing.
void ThinkingSpan::end() {
    if (span_ && !span_->end) {
        span_->end = clock_.monotonicNow();
        Q_EMIT changed();
    }
}

} // namespace tolva

#include "moc_thinking_span.cpp"
