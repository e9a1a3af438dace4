#pragma once

#include "core/conversation.h"
#include "ui/chat/message_list_view.h"

#include <QStackedWidget>
#include <optional>

namespace tolva {

class ChatViewModel;
class MainWindowUIState;
class ThemeManager;

// What the middle of the chat column shows: the first that applies of no
// conversation selected, an empty conversation with nothing streaming, the
// agent timeline when asked for, and the message list. A conversation whose
// first answer is streaming in already shows the list.
class ChatContentArea final : public QStackedWidget {
    Q_OBJECT

public:
    enum class Content { noSelection, emptyConversation, timeline, messageList };

    static Content choose(const std::optional<Conversation>& conversation, const QString& streamingContent,
                          bool showTimeline);

    ChatContentArea(MessageListDependencies dependencies, MainWindowUIState& state,
                    QWidget* parent = nullptr);

    Content content() const { return content_; }
    MessageListView& messageList() const { return *messageList_; }
    // The view of `content`.
    QWidget* page(Content content) const;

private:
    void follow();

    ChatViewModel& viewModel_;
    MainWindowUIState& state_;
    QWidget* noSelection_;
    QWidget* emptyConversation_;
    QWidget* timeline_;
    MessageListView* messageList_;
    Content content_ = Content::noSelection;
};

} // namespace tolva
