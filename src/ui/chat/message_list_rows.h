#pragma once

#include "core/agent_mode.h"
#include "core/conversation.h"
#include "os/clock.h"
#include "ui/chat/finished_answer_row.h"
#include "ui/chat/markdown_block_views.h"
#include "ui/chat/message_list_column.h"
#include "ui/chat/message_pages.h"
#include "ui/chat/message_row.h"
#include "ui/chat/streaming_row_lifetime.h"
#include "ui/chat/thinking_span.h"
#include "ui/chat/tool_result_row.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>
#include <utility>

class QMenu;

namespace tolva {

class ChatViewModel;
class ThemeManager;

// What the rows of the message list draw with. The objects are not owned.
struct MessageListEnvironment {
    ChatViewModel& viewModel;
    ThemeManager& theme;
    Clock& clock;
    // The markdown of the answers; its theme is set from `theme` when unset.
    BlockViewContext blocks;
    ToolResultRowServices toolResults;
    SpeechOutput& speech = SpeechOutput::none();
    // The streaming settings the streaming row draws by.
    const UserDefaults& defaults = UserDefaults::standard();
};

// The rows of the message list, read from the chat view model: the intent
// banner, the "Today" divider, one row per visible message, the live rows of a
// running turn and the end marker. It makes and refreshes the row widgets for
// the column and keeps the rows' view state by message id, so a row that is
// dropped and made again comes back as it was.
class MessageListRows final : public QObject, public MessageListColumn::RowFactory {
    Q_OBJECT

public:
    // The rows that show no message.
    static constexpr RowKey kIntentBanner{.other = 1};
    static constexpr RowKey kTodayDivider{.other = 2};
    static constexpr RowKey kStreaming{.other = 3};
    static constexpr RowKey kToolTimeline{.other = 4};
    static constexpr RowKey kTyping{.other = 5};
    static constexpr RowKey kStreamError{.other = 6};
    static constexpr RowKey kFollowUps{.other = 7};
    static constexpr RowKey kBottom{.other = 8};
    static constexpr int kBottomHeight = 20;
    static constexpr qsizetype kArgSummaryLength = 50;

    enum class RowKind { toolResult, threaded, message };

    struct ToolResultContext {
        QString toolName;
        QString argSummary;
        bool operator==(const ToolResultContext&) const = default;
    };

    explicit MessageListRows(MessageListEnvironment environment, QObject* parent = nullptr);
    ~MessageListRows() override;

    // Reads the current conversation's messages again.
    void reloadMessages();
    // Reads which live rows stand; whether that changed the keys.
    bool reloadLiveRows();
    // Every row, in order.
    QList<RowKey> keys() const;
    // The last visible assistant message: the only one whose question is offered.
    const std::optional<QUuid>& latestAnswerId() const { return latestAnswerId_; }
    Conversation::ConversationViewMode viewMode() const { return viewMode_; }

    // When the streaming row stands.
    StreamingRowLifetime& streamingRowLifetime() { return streamingRowLifetime_; }
    // The row a long streamed answer will become, made ahead.
    FinishedAnswerRow& finishedAnswerRow() { return finishedAnswer_; }
    // Makes the row of the streamed answer ahead when it is long enough, or
    // lets one made for a text no longer streamed go.
    void followStreamedAnswer();

    // The rows' view state starts afresh, as when another conversation opens.
    void forgetRowStates();
    // The messages shown expanded in the threaded view; kept for the list's life.
    const QSet<QUuid>& expandedMessageIds() const { return expandedMessageIds_; }
    void toggleExpanded(const QUuid& messageId);
    // The two entries of a message row's context menu.
    std::unique_ptr<QMenu> contextMenu(const QUuid& messageId);

    std::unique_ptr<QWidget> makeRow(const RowKey& key) override;
    bool updateRow(QWidget& row, const RowKey& key) override;
    int estimatedHeight(const RowKey& key, int width) const override;

    static RowKey messageKey(const QUuid& id) { return RowKey{.message = id}; }
    // The call a tool message answers, found by its id in `messages` (first
    // match), with its arguments cut to 47 characters and "..." past 50.
    static std::optional<ToolResultContext> toolResultContext(const Message& message,
                                                              const QList<Message>& messages);
    static RowKind rowKind(const Message& message, Conversation::ConversationViewMode mode);

    // The key of page `page` (from 1) of a long answer shown in full.
    static RowKey pageKey(const QUuid& id, int page) { return RowKey{.message = id, .other = page}; }
    // The pages a long answer shown in full is drawn in, once they are cut;
    // empty before that and for every other message.
    QList<MessagePages::Page> pagesOf(const QUuid& messageId) const;

Q_SIGNALS:
    // The row's content changed without a change in the view model.
    void rowChanged(const RowKey& key);
    // The rows changed without a change in the view model: a long answer was
    // opened in full or closed again, or its pages were cut.
    void keysChanged();

private:
    struct LiveRows {
        bool intentBanner = false;
        bool streaming = false;
        bool toolTimeline = false;
        bool typing = false;
        bool streamError = false;
        bool followUps = false;
        bool operator==(const LiveRows&) const = default;
    };

    const Message* messageFor(const RowKey& key) const;
    // The message a page key belongs to, and the page, while the page is shown.
    const Message* pagedMessageFor(const RowKey& key, MessagePages::Page* page) const;
    // The page keys of `message` when it shows in pages; cuts its pages on the
    // pool first, and the keys follow with keysChanged().
    QList<RowKey> pageKeys(const Message& message);
    std::unique_ptr<QWidget> makeMessageRow(const Message& message);
    std::unique_ptr<MessageRow> newMessageRow(const Message& message, std::shared_ptr<MessageRowState> state);
    // The finished answer's row made ahead, showing `message`; null when none was made for it.
    std::unique_ptr<MessageRow> takeFinishedAnswerRow(const Message& message);
    bool updateMessageRow(QWidget& row, const Message& message);
    std::shared_ptr<MessageRowState> rowState(const QUuid& id);
    // How the calls of `message` ended, from the visible messages of its turn.
    ToolCallEnds toolCallEndsOf(const Message& message) const;
    std::shared_ptr<ToolResultRowState> toolRowState(const QUuid& id);
    LiveRows readLiveRows() const;
    // The partial answer of the failed stream for its error row: none when a
    // message row draws it already, so it is drawn once.
    std::optional<QString> partialNotShown() const;

    MessageListEnvironment environment_;
    StreamingRowLifetime streamingRowLifetime_;
    FinishedAnswerRow finishedAnswer_;
    // The thinking the streaming row shows, kept while that row is made again.
    ThinkingSpan thinkingSpan_;
    // Shares the view model's messages where their order needs no sorting.
    QList<Message> filtered_;
    // The keys of the messages shown (all but the system ones), in order, and
    // where each of those messages stands in filtered_.
    QList<RowKey> visibleKeys_;
    QHash<QUuid, qsizetype> visibleIndex_;
    // At least one user or assistant message is shown.
    bool showsTodayDivider_ = false;
    std::optional<QUuid> latestAnswerId_;
    Conversation::ConversationViewMode viewMode_ = Conversation::ConversationViewMode::linear;
    LiveRows live_;
    QHash<QUuid, std::shared_ptr<MessageRowState>> rowStates_;
    QHash<QUuid, std::shared_ptr<ToolResultRowState>> toolRowStates_;
    QSet<QUuid> expandedMessageIds_;
    // The pages of the long answers shown in full, by message id, with the text
    // they were cut from; the texts whose pages are being cut.
    struct Paged {
        QString content;
        QList<MessagePages::Page> pages;
    };
    QHash<QUuid, Paged> paged_;
    QHash<QUuid, QString> cutting_;
    // What the stream error row was made with.
    std::optional<std::pair<QString, std::optional<QString>>> shownStreamError_;
};

} // namespace tolva
