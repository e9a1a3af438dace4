#pragma once

#include <QObject>
#include <QUuid>
#include <optional>

namespace tolva {

class ChatViewState;

// When the message list shows the streaming row. The row stands while an
// answer streams; it stands too while the turn's model has so far only thought
// aloud, and, once anything streamed, for the rest of the turn: past the moment
// the finished answer becomes a message, through its tools and on with its
// final "Done in ..." line, until the next turn starts, the stream fails (the
// stream error row tells of that) or another conversation opens. It stands
// while a failed request waits to be tried again, whose line says so.
class StreamingRowLifetime final : public QObject {
    Q_OBJECT

public:
    explicit StreamingRowLifetime(ChatViewState& viewModel, QObject* parent = nullptr);

    bool stands() const;

Q_SIGNALS:
    // stands() may have changed for another reason than a change of the
    // streamed text, which the list follows itself.
    void changed();

private:
    void noteStreamed();
    void phaseChanged();
    void conversationChanged();

    ChatViewState& viewModel_;
    // Something of this turn has streamed.
    bool turnStreamed_ = false;
    std::optional<QUuid> conversationId_;
};

} // namespace tolva
