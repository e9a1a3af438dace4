/*
 * Works out whether the streaming row is shown, from the streamed text, the retry note, the
 * stream's phase and one flag, turnStreamed_. Signals of the view state and its metrics set or
 * clear the flag first and then emit changed(), so a listener that calls stands() at once gets the
 * new answer. stands() itself only reads.
 */
#include "ui/chat/streaming_row_lifetime.h"

#include "engine/chat_view_state.h"

namespace tolva {

namespace {

std::optional<QUuid> conversationIdOf(const ChatViewState& viewModel) {
    const std::optional<Conversation>& conversation = viewModel.currentConversation();
    return conversation ? std::optional(conversation->id) : std::nullopt;
}

} // namespace

StreamingRowLifetime::StreamingRowLifetime(ChatViewState& viewModel, QObject* parent)
    : QObject(parent), viewModel_(viewModel), conversationId_(conversationIdOf(viewModel)) {
    // The list hears of the streamed text itself; thinking changes only this.
    connect(&viewModel_, &ChatViewState::streamingContentChanged, this, &StreamingRowLifetime::noteStreamed);
    connect(&viewModel_, &ChatViewState::thinkingContentChanged, this, [this] {
        noteStreamed();
        Q_EMIT changed();
    });
    connect(viewModel_.streamMetrics(), &StreamMetrics::phaseChanged, this,
            &StreamingRowLifetime::phaseChanged);
    connect(&viewModel_, &ChatViewState::currentConversationChanged, this,
            &StreamingRowLifetime::conversationChanged);
    connect(&viewModel_, &ChatViewState::retryNoteChanged, this, &StreamingRowLifetime::changed);
    // Text or thinking that arrived before the connections were made sent its signals to no one
    // here, so the flag is brought up to date by hand.
    noteStreamed();
}

bool StreamingRowLifetime::stands() const {
    // A failed request waiting to be tried again is told of on the row's line.
    if (!viewModel_.streamingContent().isEmpty() || viewModel_.retryNote()) {
        return true;
    }
    using Case = StreamMetrics::StreamPhase::Case;
    switch (viewModel_.streamMetrics()->phase().kind()) {
    case Case::streaming:
    case Case::toolUse:
    case Case::complete:
        // With thinking alone the streamed text is still empty, so the check above fails and the
        // flag is what keeps the row.
        return turnStreamed_;
    case Case::idle:
    case Case::waiting:
    case Case::error:
        return false;
    }
    return false;
}

// Sets the flag but never clears it: text emptied later in the turn leaves the row standing.
void StreamingRowLifetime::noteStreamed() {
    if (!viewModel_.streamingContent().isEmpty() || !viewModel_.thinkingContent().isEmpty()) {
        turnStreamed_ = true;
    }
}

void StreamingRowLifetime::phaseChanged() {
    if (viewModel_.streamMetrics()->phase().kind() == StreamMetrics::StreamPhase::Case::waiting) {
        turnStreamed_ = false;
    }
    Q_EMIT changed();
}

// The finished line of one conversation's turn is no news in another.
void StreamingRowLifetime::conversationChanged() {
    const std::optional<QUuid> id = conversationIdOf(viewModel_);
    // The signal can come with the id unchanged, or with no conversation before and after;
    // clearing the flag then would drop the row of a running turn.
    if (id == conversationId_) {
        return;
    }
    conversationId_ = id;
    turnStreamed_ = false;
    Q_EMIT changed();
}

} // namespace tolva

#include "moc_streaming_row_lifetime.cpp"
