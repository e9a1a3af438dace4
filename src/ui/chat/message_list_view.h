#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"
#include "platform/speech_output.h"
#include "ui/chat/code_block_actions.h"
#include "ui/chat/message_list_column.h"
#include "ui/chat/message_list_rows.h"
#include "ui/kit/chat_display_settings.h"

#include <QUuid>
#include <QWidget>
#include <optional>

namespace tolva {

class ChatViewModel;
class ConversationSearchBar;
class ThemeManager;

struct MessageListDependencies {
    ChatViewModel& viewModel;
    ThemeManager& theme;
    Clock& clock = Clock::system();
    // "CodeFont" and "LineSpacing" for code and tool output.
    UserDefaults& defaults = UserDefaults::standard();
    CodeBlockServices codeServices = CodeBlockServices::standard();
    // Reads assistant rows aloud.
    SpeechOutput& speech = SpeechOutput::none();
};

// The transcript of the chat column: the conversation search bar over a
// column of rows built only near the viewport, read from the chat view model.
// Rows of messages that stay keep their widgets when the conversation changes,
// and the streamed answer grows inside its one row. How the list follows new
// rows is the "AutoScrollBehavior" setting: "always" follows the end while the
// user is there (scrolling up stops it; it starts again when the user returns
// to the end, sends a message, opens a conversation or a scroll to the end is
// asked for); "last-message" brings each new message into view from its top
// and does not follow its growth; "manual" moves only when asked to. A
// conversation always opens at its end.
class MessageListView final : public QWidget {
    Q_OBJECT

public:
    explicit MessageListView(MessageListDependencies dependencies, QWidget* parent = nullptr);
    ~MessageListView() override;

    MessageListColumn& column() { return *column_; }
    const MessageListColumn& column() const { return *column_; }
    MessageListRows& rows() { return rows_; }
    ConversationSearchBar* searchBar() const { return searchBar_; }
    // The row's widget while it is built, else null.
    QWidget* rowWidget(const RowKey& key) const { return column_->builtRow(key); }
    QWidget* messageRowWidget(const QUuid& messageId) const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void conversationChanged();
    void messagesChanged();
    void liveStateChanged();
    void streamingContentChanged();
    void keepRowsAboveTheAnswer();
    void restyle();
    bool hasContent() const;
    void followSettings();
    // Where the rule wants a new row shown: its top for "last-message".
    void showNewRow(const RowKey& key);

    ChatViewModel& viewModel_;
    ThemeManager& theme_;
    UserDefaults& defaults_;
    ChatDisplaySettings::AutoScroll autoScroll_ = ChatDisplaySettings::AutoScroll::always;
    MessageListRows rows_;
    MessageListColumn* column_;
    ConversationSearchBar* searchBar_;
    std::optional<QUuid> conversationId_;
    qsizetype messageCount_ = 0;
    bool shownOnce_ = false;
};

} // namespace tolva
