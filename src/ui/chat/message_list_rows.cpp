/*
 * Turns a conversation and the state of a running answer into an ordered list of row keys, and
 * makes, updates and estimates the height of the widget behind each key. reloadMessages caches the
 * filtered messages with their keys and positions, reloadLiveRows notes which passing rows are
 * due, and keys() joins the two. makeRow and updateRow first try a key as a message, then as a
 * page of a long answer, then as one of the fixed rows. View state is kept by message id outside
 * the widgets, so a row can be dropped and made again. Long answers are cut into pages on a pool
 * thread, after which the keys are rebuilt and keysChanged is emitted.
 */
#include "ui/chat/message_list_rows.h"

#include "core/graphemes.h"
#include "engine/chat_view_model.h"
#include "engine/run/stream_failure.h"
#include "ui/chat/answer_page_row.h"
#include "ui/chat/follow_up_chips_view.h"
#include "ui/chat/intent_banner_view.h"
#include "ui/chat/message_list_placeholders.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/chat/stream_error_banner.h"
#include "ui/chat/threaded_message_view.h"
#include "ui/chat/tool_timeline.h"
#include "ui/chat/typing_indicator.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace tolva {

namespace {

// A hairline that fills its share of the divider.
class DividerLine final : public QWidget {
public:
    DividerLine(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The palette is read on each paint, so a repaint is enough to pick up a changed theme.
        QPainter(this).fillRect(
            rect(), MessageRowStyle::resolve(theme_.palette().borderCrisp().opacity(0.7F), *this));
    }

private:
    ThemeManager& theme_;
};

std::unique_ptr<QWidget> makeTodayDivider(ThemeManager& theme) {
    auto divider = std::make_unique<QWidget>();
    divider->setObjectName(QStringLiteral("TodayDivider"));
    auto* row = new QHBoxLayout(divider.get());
    row->setContentsMargins(32, 12, 32, 12);
    row->setSpacing(10);
    QFont font = Typography::captionSmallSemibold();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    QLabel* label = MessageRowStyle::label(QStringLiteral("Today"), font, divider.get());
    MessageRowStyle::setForeground(*label,
                                   MessageRowStyle::resolve(Color::textSecondary().opacity(0.7F), *label));
    // Both lines have stretch 1 and the label has none, so the label keeps its own width and the
    // lines share what is left equally.
    row->addWidget(new DividerLine(theme, divider.get()), 1, Qt::AlignVCenter);
    row->addWidget(label);
    row->addWidget(new DividerLine(theme, divider.get()), 1, Qt::AlignVCenter);
    return divider;
}

struct TextEstimate {
    // The text's own lines.
    qsizetype lines = 0;
    // In pixels, counting the lines the text is guessed to wrap to as well as its own.
    int height = 0;
};

// Lines of about seven pixels a character, as a first guess at a text's height.
// Asked for every message a conversation opens with, so it walks the text's
// lines in place, once, and counts them on the way.
TextEstimate estimatedText(QStringView text, int width, int lineHeight) {
    // A width of 760 gives (760 - 60) / 7 = 100 characters. The floor of 20 also keeps the divisor
    // below positive when the width is still zero or very small.
    const int charactersPerLine = std::max(20, (width - 60) / 7);
    TextEstimate estimate;
    int wrapped = 0;
    for (qsizetype from = 0;;) {
        const qsizetype end = text.indexOf(u'\n', from);
        const qsizetype length = (end < 0 ? text.size() : end) - from;
        // Rounds up: at 100 characters a line, 250 characters take 3 lines. An empty line would
        // come to 0 and is raised to 1, since it still takes up height.
        wrapped += std::max(1, static_cast<int>((length + charactersPerLine - 1) / charactersPerLine));
        ++estimate.lines;
        // The last line has no newline after it. An empty text therefore counts as one line, and a
        // text that ends in a newline counts an empty line after it.
        if (end < 0) {
            estimate.height = wrapped * lineHeight;
            return estimate;
        }
        from = end + 1;
    }
}

} // namespace

MessageListRows::MessageListRows(MessageListEnvironment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), streamingRowLifetime_(environment_.viewModel),
      finishedAnswer_([this](const Message& message) {
          // The state goes along with the row and is not entered in rowStates_ yet;
          // takeFinishedAnswerRow does that once the message is known to be this answer.
          auto state = std::make_shared<MessageRowState>();
          return FinishedAnswerRow::Made{.row = newMessageRow(message, state), .state = state};
      }),
      thinkingSpan_(environment_.viewModel, environment_.clock) {
    // Block views made through this environment get the list's own theme unless the caller chose
    // another.
    if (!environment_.blocks.theme) {
        environment_.blocks.theme = &environment_.theme;
    }
    // Both parts are filled here so that keys() is complete right after construction. No row has a
    // state yet, so this first reload starts no page cutting.
    reloadMessages();
    live_ = readLiveRows();
}

MessageListRows::~MessageListRows() = default;

// Finds the tool call that a tool message answers, by comparing its toolCallId with the calls of
// every message in the list; the first match wins. Gives nothing when the message has no call id
// or no message holds that call, and the row is then made without a name and summary.
std::optional<MessageListRows::ToolResultContext>
MessageListRows::toolResultContext(const Message& message, const QList<Message>& messages) {
    if (!message.toolCallId) {
        return std::nullopt;
    }
    for (const Message& candidate : messages) {
        if (!candidate.toolCalls) {
            continue;
        }
        for (const ToolCall& call : *candidate.toolCalls) {
            if (call.id != *message.toolCallId) {
                continue;
            }
            // Measured in graphemes so that the cut never splits a visible character. Three are
            // given up for the dots, which keeps a shortened summary at kArgSummaryLength.
            const QString summary =
                Graphemes::count(call.arguments) <= kArgSummaryLength
                    ? call.arguments
                    : Graphemes::prefix(call.arguments, kArgSummaryLength - 3) + QStringLiteral("...");
            return ToolResultContext{.toolName = call.name, .argSummary = summary};
        }
    }
    return std::nullopt;
}

// A tool result gets its own kind of row in both view modes; the mode decides only for the other
// roles.
MessageListRows::RowKind MessageListRows::rowKind(const Message& message,
                                                  Conversation::ConversationViewMode mode) {
    if (message.role == Message::Role::tool) {
        return RowKind::toolResult;
    }
    return mode == Conversation::ConversationViewMode::threaded ? RowKind::threaded : RowKind::message;
}

// Once for each message of a conversation that opens, and again as it grows:
// the messages are read where they are, each key made once.
void MessageListRows::reloadMessages() {
    ChatViewModel& viewModel = environment_.viewModel;
    // visibleIndex_ holds positions in this list, so the two must be replaced together. Pointers
    // from messageFor and pagedMessageFor point into it as well and must not be kept across a
    // reload.
    filtered_ = viewModel.filteredMessages();
    viewMode_ = viewModel.currentConversation() ? viewModel.currentConversation()->viewMode
                                                : Conversation::ConversationViewMode::linear;
    visibleKeys_.clear();
    visibleKeys_.reserve(filtered_.size());
    visibleIndex_.clear();
    visibleIndex_.reserve(filtered_.size());
    latestAnswerId_.reset();
    showsTodayDivider_ = false;
    for (qsizetype i = 0; i < filtered_.size(); ++i) {
        const Message& message = filtered_.at(i);
        if (message.role == Message::Role::system) {
            // System messages stay in filtered_ but get neither key nor index, so messageFor does
            // not find them.
            continue;
        }
        visibleIndex_.insert(message.id, i);
        visibleKeys_.append(messageKey(message.id));
        // Page keys come straight after their message's key, so an answer cut in three gives the
        // message, page 1 and page 2 in reading order.
        visibleKeys_.append(pageKeys(message));
        showsTodayDivider_ = showsTodayDivider_ || message.role == Message::Role::user ||
                             message.role == Message::Role::assistant;
        if (message.role == Message::Role::assistant) {
            // Overwritten by each later assistant message, so the last one in the list remains.
            latestAnswerId_ = message.id;
        }
    }
}

// Gives the error row the cut answer only while no assistant message in filtered_ holds that text
// with the note appended. Otherwise the same text would appear twice, once as a message and once
// in the error. The comparison is exact, so the separator and note built here must match what is
// stored.
std::optional<QString> MessageListRows::partialNotShown() const {
    const std::optional<QString>& partial = environment_.viewModel.streamErrorPartialContent();
    if (!partial) {
        return std::nullopt;
    }
    // Where the conversation keeps the cut answer; a message sent since leaves
    // it where it was.
    const QString stored = *partial + QStringLiteral("\n\n") + StreamFailure::kPartialResponseNote;
    for (qsizetype i = filtered_.size() - 1; i >= 0; --i) {
        if (filtered_.at(i).role == Message::Role::assistant && filtered_.at(i).content == stored) {
            return std::nullopt;
        }
    }
    // Drawn in the error row as much as a message row would draw of it.
    return MessagePages::bounded(*partial, MessageRow::kWholeTextLimit, MessageRow::kPreviewCharacters);
}

// Derives from the view model which passing rows are due, without changing anything. Typing fills
// the gap while loading has neither text nor tools to show: with one active tool call the timeline
// is due and typing is not. Follow-ups wait until loading has ended.
MessageListRows::LiveRows MessageListRows::readLiveRows() const {
    ChatViewModel& viewModel = environment_.viewModel;
    const std::optional<UserIntent>& intent = viewModel.intentContinuity().activeIntent();
    const bool streaming = streamingRowLifetime_.stands();
    const bool tools = !viewModel.activeToolCalls().isEmpty();
    return LiveRows{
        .intentBanner = intent && intent->status == IntentStatus::active,
        .streaming = streaming,
        .toolTimeline = tools,
        .typing = viewModel.isLoading() && !streaming && !tools,
        .streamError = viewModel.streamErrorMessage().has_value(),
        .followUps = !viewModel.followUpSuggestions().isEmpty() && !viewModel.isLoading(),
    };
}

// True only when a row appears or goes. A change inside a row that stays, such as more streamed
// text, leaves the keys alone and is picked up by updateRow.
bool MessageListRows::reloadLiveRows() {
    const LiveRows now = readLiveRows();
    if (now == live_) {
        return false;
    }
    live_ = now;
    return true;
}

QList<RowKey> MessageListRows::keys() const {
    QList<RowKey> keys;
    // At most eight keys join the visible ones: banner, divider, five live rows and the end
    // marker. The reserve covers them without a second allocation.
    keys.reserve(visibleKeys_.size() + 9);
    if (live_.intentBanner) {
        keys.append(kIntentBanner);
    }
    if (showsTodayDivider_) {
        keys.append(kTodayDivider);
    }
    keys.append(visibleKeys_);
    // The order of this array is the order of the rows below the messages.
    const std::pair<bool, RowKey> liveRows[] = {
        {live_.streaming, kStreaming},     {live_.toolTimeline, kToolTimeline}, {live_.typing, kTyping},
        {live_.streamError, kStreamError}, {live_.followUps, kFollowUps},
    };
    for (const auto& [shown, key] : liveRows) {
        if (shown) {
            keys.append(key);
        }
    }
    // Added without a condition, so even an empty conversation has one row and the marker is the
    // last key.
    keys.append(kBottom);
    return keys;
}

// Drops the view state by message and the answer row made ahead. The states are shared pointers,
// so one that is still held elsewhere lives on. Without a state a message no longer counts as
// shown, and the next reload gives it no page keys.
void MessageListRows::forgetRowStates() {
    rowStates_.clear();
    toolRowStates_.clear();
    finishedAnswer_.drop();
}

// Only a linear row is made ahead: the threaded view draws its own.
void MessageListRows::followStreamedAnswer() {
    if (viewMode_ == Conversation::ConversationViewMode::linear) {
        finishedAnswer_.follow(environment_.viewModel.streamingContent());
    } else {
        finishedAnswer_.drop();
    }
}

void MessageListRows::toggleExpanded(const QUuid& messageId) {
    // remove tells whether the id was in the set, so one call both collapses an expanded message
    // and detects a collapsed one. The keys stay the same, hence rowChanged and not keysChanged.
    if (!expandedMessageIds_.remove(messageId)) {
        expandedMessageIds_.insert(messageId);
    }
    Q_EMIT rowChanged(messageKey(messageId));
}

// The caller owns the menu. The id is captured by value because the actions run after this call
// has returned.
std::unique_ptr<QMenu> MessageListRows::contextMenu(const QUuid& messageId) {
    auto menu = std::make_unique<QMenu>();
    ChatViewModel& viewModel = environment_.viewModel;
    menu->addAction(QStringLiteral("Create Thread"), &viewModel,
                    [&viewModel, messageId] { viewModel.createThread(messageId, std::nullopt); });
    menu->addAction(QStringLiteral("Create Branch"), &viewModel,
                    [&viewModel, messageId] { viewModel.createBranch(messageId, QStringLiteral("Branch")); });
    return menu;
}

// Returns the keys of the pages below the message's own row. Only a message that has a row state,
// and is shown in pages according to it, has such keys. Pages already cut from the same text are
// used at once; otherwise a cut is started and none are returned until it ends and reloadMessages
// asks again.
QList<RowKey> MessageListRows::pageKeys(const Message& message) {
    const auto state = rowStates_.constFind(message.id);
    if (state == rowStates_.constEnd() || !MessageRow::showsInPages(message, **state)) {
        // Collapsing an answer also throws its pages away; opening it again cuts them anew.
        paged_.remove(message.id);
        return {};
    }
    // The text is compared as well as the id, because pages are offsets into one exact text and
    // would not fit a changed one.
    if (const auto found = paged_.constFind(message.id);
        found != paged_.constEnd() && found->content == message.content) {
        QList<RowKey> keys;
        // Page 0 is drawn by the message's own row, so three pages give the keys 1 and 2.
        for (int page = 1; page < found->pages.size(); ++page) {
            keys.append(pageKey(message.id, page));
        }
        return keys;
    }
    // A cut of this very text is already running, so repeated reloads do not start another. An id
    // without an entry yields an empty string, so an empty text is never cut either.
    if (cutting_.value(message.id) == message.content) {
        return {};
    }
    // Cut on the pool, however long the text: until the pages come, the row
    // shows the first of them alone.
    cutting_.insert(message.id, message.content);
    // The watcher is a child of this object and reports on its thread, so the maps are touched
    // there alone and need no lock.
    auto* watcher = new QFutureWatcher<QList<MessagePages::Page>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, id = message.id, content = message.content] {
                watcher->deleteLater();
                // If the text changed during the cut, a newer cut has replaced the entry, and this
                // result belongs to the old text and is dropped.
                if (cutting_.value(id) != content) {
                    return;
                }
                cutting_.remove(id);
                // Stored before the reload, so that pageKeys finds the pages there and does not
                // start the same cut again.
                paged_.insert(id, Paged{content, watcher->result()});
                reloadMessages();
                Q_EMIT keysChanged();
            });
    // Set only after the connection is made, so that even a cut that ends at once is reported. The
    // worker has its own copy of the text and touches no member.
    watcher->setFuture(QtConcurrent::run(
        [content = message.content] { return MessagePages::cut(content, MessageRow::kPageCharacters); }));
    return {};
}

QList<MessagePages::Page> MessageListRows::pagesOf(const QUuid& messageId) const {
    return paged_.value(messageId).pages;
}

// Finds the message a page key belongs to and copies the page into *page, which is written only
// when the result is not null. The upper bound matters for a key kept from an earlier cut that had
// more pages.
const Message* MessageListRows::pagedMessageFor(const RowKey& key, MessagePages::Page* page) const {
    if (key.other <= 0 || key.message.isNull()) {
        return nullptr;
    }
    const auto found = visibleIndex_.constFind(key.message);
    const auto pages = paged_.constFind(key.message);
    if (found == visibleIndex_.constEnd() || pages == paged_.constEnd() || key.other >= pages->pages.size()) {
        return nullptr;
    }
    *page = pages->pages.at(key.other);
    return &filtered_.at(*found);
}

const Message* MessageListRows::messageFor(const RowKey& key) const {
    // A key with a page number is left to pagedMessageFor, although its message id is known here
    // too.
    if (key.other != 0) {
        return nullptr;
    }
    const auto found = visibleIndex_.constFind(key.message);
    return found == visibleIndex_.constEnd() ? nullptr : &filtered_.at(*found);
}

std::shared_ptr<MessageRowState> MessageListRows::rowState(const QUuid& id) {
    // operator[] adds an empty pointer for a new id, which is filled on first use. The entry has a
    // second meaning: takeFinishedAnswerRow takes it as a sign that the message has been shown, so
    // do not call this just to look.
    std::shared_ptr<MessageRowState>& state = rowStates_[id];
    if (!state) {
        state = std::make_shared<MessageRowState>();
    }
    return state;
}

// Looks up the message's position in filtered_, since the ends are worked out from the whole list.
// A message without tool calls, or one that is not visible, gets an empty result.
ToolCallEnds MessageListRows::toolCallEndsOf(const Message& message) const {
    if (!message.toolCalls || message.toolCalls->isEmpty()) {
        return {};
    }
    const auto found = visibleIndex_.constFind(message.id);
    return found == visibleIndex_.constEnd() ? ToolCallEnds() : toolCallEnds(filtered_, *found);
}

std::shared_ptr<ToolResultRowState> MessageListRows::toolRowState(const QUuid& id) {
    std::shared_ptr<ToolResultRowState>& state = toolRowStates_[id];
    if (!state) {
        state = std::make_shared<ToolResultRowState>();
    }
    return state;
}

// The caller owns the new row. Message and page keys are tried before the fixed ones. The result
// is null when nothing matches, or when the error or intent behind a key has been cleared since
// the keys were read.
std::unique_ptr<QWidget> MessageListRows::makeRow(const RowKey& key) {
    ChatViewModel& viewModel = environment_.viewModel;
    ThemeManager& theme = environment_.theme;
    if (const Message* message = messageFor(key)) {
        return makeMessageRow(*message);
    }
    MessagePages::Page page;
    if (const Message* message = pagedMessageFor(key, &page)) {
        return std::make_unique<AnswerPageRow>(MessagePages::pageText(message->content, page),
                                               viewModel.agentMode(), environment_.blocks,
                                               environment_.clock);
    }
    if (key == kTodayDivider) {
        return makeTodayDivider(theme);
    }
    if (key == kBottom) {
        auto marker = std::make_unique<QWidget>();
        marker->setObjectName(QStringLiteral("BottomMarker"));
        marker->setFixedHeight(kBottomHeight);
        return marker;
    }
    if (key == kStreaming) {
        auto streaming = std::make_unique<PremiumStreamingRow>(
            theme, viewModel, environment_.blocks, viewModel.streamingContent(), viewModel.agentMode(),
            *viewModel.streamMetrics(), environment_.clock, &thinkingSpan_);
        streaming->setDisplay(ChatDisplaySettings::read(environment_.defaults));
        return streaming;
    }
    if (key == kToolTimeline) {
        auto timeline = std::make_unique<ToolTimelineView>(theme, environment_.clock);
        timeline->setCalls(viewModel.activeToolCalls(), viewModel.currentAgentStep(),
                           viewModel.currentAgentStepMax());
        return timeline;
    }
    if (key == kTyping) {
        return std::make_unique<EnhancedTypingIndicator>(theme, nullptr, environment_.clock);
    }
    if (key == kStreamError && viewModel.streamErrorMessage()) {
        // What the row shows is remembered here, so that updateRow can later tell whether the
        // error or its partial text has changed.
        shownStreamError_ = {*viewModel.streamErrorMessage(), partialNotShown()};
        auto error = std::make_unique<StreamErrorView>(
            theme, shownStreamError_->first, shownStreamError_->second, nullptr, environment_.clock);
        error->setTitle(viewModel.streamErrorTitle());
        const auto clearError = [&viewModel] {
            viewModel.setStreamErrorMessage(std::nullopt);
            viewModel.setStreamErrorPartialContent(std::nullopt);
            viewModel.setErrorMessage(std::nullopt);
        };
        connect(error.get(), &StreamErrorView::retryRequested, &viewModel, [&viewModel, clearError] {
            // Cleared before the retry, so that an error reported while it starts is not wiped out
            // again.
            clearError();
            viewModel.retryLastMessage();
        });
        connect(error.get(), &StreamErrorView::dismissRequested, &viewModel, clearError);
        return error;
    }
    if (key == kFollowUps) {
        auto chips = std::make_unique<FollowUpChipsView>(theme, viewModel.followUpSuggestions());
        connect(chips.get(), &FollowUpChipsView::suggestionChosen, &viewModel,
                [&viewModel](const FollowUpSuggestion& suggestion) {
                    viewModel.setFollowUpSuggestions({});
                    // sendMessage takes no text, so the prompt has to be set as the user's input
                    // first.
                    viewModel.setUserInput(suggestion.prompt);
                    viewModel.sendMessage();
                });
        return chips;
    }
    if (key == kIntentBanner && viewModel.intentContinuity().activeIntent()) {
        Clock& clock = environment_.clock;
        auto banner = std::make_unique<IntentBannerView>(theme, *viewModel.intentContinuity().activeIntent(),
                                                         clock.now());
        // Pause and dismiss do the same thing. The clock is read at the click; the time given to
        // the banner above is that of its making.
        const auto pause = [&viewModel, &clock] {
            viewModel.intentContinuity().pauseActiveIntent(clock.now());
        };
        connect(banner.get(), &IntentBannerView::pauseRequested, &viewModel, pause);
        connect(banner.get(), &IntentBannerView::dismissRequested, &viewModel, pause);
        return banner;
    }
    return nullptr;
}

std::unique_ptr<QWidget> MessageListRows::makeMessageRow(const Message& message) {
    ThemeManager& theme = environment_.theme;
    switch (rowKind(message, viewMode_)) {
    case RowKind::toolResult: {
        // The tool's name and arguments are in the message that made the call, not in this one, so
        // they are looked up across the list.
        const std::optional<ToolResultContext> context = toolResultContext(message, filtered_);
        return std::make_unique<ToolResultRow>(theme, message,
                                               context ? std::optional(context->toolName) : std::nullopt,
                                               context ? std::optional(context->argSummary) : std::nullopt,
                                               toolRowState(message.id), environment_.toolResults);
    }
    case RowKind::threaded: {
        auto row = std::make_unique<ThreadedMessageView>(environment_.viewModel, theme, environment_.blocks,
                                                         message, expandedMessageIds_.contains(message.id),
                                                         environment_.clock);
        ChatViewModel& viewModel = environment_.viewModel;
        // Expansion is kept in this object, so the signal comes here; the thread and branch
        // signals go straight to the view model.
        connect(row.get(), &ThreadedMessageView::toggleExpandRequested, this,
                [this, id = message.id] { toggleExpanded(id); });
        connect(row.get(), &ThreadedMessageView::createThreadRequested, &viewModel,
                [&viewModel](const QUuid& id) { viewModel.createThread(id, std::nullopt); });
        connect(row.get(), &ThreadedMessageView::createBranchRequested, &viewModel,
                [&viewModel](const QUuid& id, const QString& name) { viewModel.createBranch(id, name); });
        connect(row.get(), &ThreadedMessageView::selectThreadRequested, &viewModel,
                [&viewModel](const std::optional<QUuid>& thread) { viewModel.setActiveThread(thread); });
        return row;
    }
    case RowKind::message: {
        // Must be tried before rowState, which adds an entry for the message and would make
        // takeFinishedAnswerRow refuse it.
        std::unique_ptr<MessageRow> row = takeFinishedAnswerRow(message);
        if (!row) {
            row = newMessageRow(message, rowState(message.id));
        }
        row->setLatestAnswer(latestAnswerId_ == message.id);
        row->setToolCallEnds(toolCallEndsOf(message));
        // Later: the button that asked for it is still in its click.
        connect(
            row.get(), &MessageRow::collapsedChanged, this,
            [this] {
                // Collapsing or opening a long answer can remove or add page keys, so the keys are
                // built again before anyone is told.
                reloadMessages();
                Q_EMIT keysChanged();
            },
            Qt::QueuedConnection);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        MessageRow* shown = row.get();
        connect(shown, &QWidget::customContextMenuRequested, this, [this, shown](const QPoint& at) {
            // The id is read from the row when the menu is asked for, because updateMessageRow may
            // have given the row another message since it was made.
            const std::unique_ptr<QMenu> menu = contextMenu(shown->message().id);
            menu->exec(shown->mapToGlobal(at));
        });
        return row;
    }
    }
    return nullptr;
}

// Used for ordinary rows and for the one made ahead; they differ only in whether the state comes
// from rowStates_ or is new.
std::unique_ptr<MessageRow> MessageListRows::newMessageRow(const Message& message,
                                                           std::shared_ptr<MessageRowState> state) {
    return std::make_unique<MessageRow>(message, environment_.viewModel.agentMode(),
                                        MessageRowEnvironment{.theme = environment_.theme,
                                                              .viewModel = environment_.viewModel,
                                                              .blocks = environment_.blocks,
                                                              .clock = environment_.clock,
                                                              .speech = environment_.speech},
                                        std::move(state));
}

// A row shown before keeps its view state and is made anew.
std::unique_ptr<MessageRow> MessageListRows::takeFinishedAnswerRow(const Message& message) {
    if (rowStates_.contains(message.id)) {
        return nullptr;
    }
    FinishedAnswerRow::Made made = finishedAnswer_.take(message);
    if (!made.row) {
        return nullptr;
    }
    // From here on the message counts as shown, and later rows for it share the state that this
    // row was made with.
    rowStates_.insert(message.id, made.state);
    // The row was made ahead, so it is given the message as the conversation holds it and the
    // present agent mode.
    made.row->setMessage(message);
    made.row->setAgentMode(environment_.viewModel.agentMode());
    // The move must be written out: made.row is a member of a local, which a return statement does
    // not move by itself.
    return std::move(made.row);
}

// Brings an existing widget up to date for its key. False means that it cannot show the present
// content, because it is of another type or its content is fixed when made, and that a new row is
// needed from makeRow.
bool MessageListRows::updateRow(QWidget& row, const RowKey& key) {
    ChatViewModel& viewModel = environment_.viewModel;
    if (const Message* message = messageFor(key)) {
        return updateMessageRow(row, *message);
    }
    MessagePages::Page page;
    if (const Message* message = pagedMessageFor(key, &page)) {
        auto* pageRow = qobject_cast<AnswerPageRow*>(&row);
        // A page row's text is not replaced in place; if the page now covers other text, the row
        // is refused. Only the agent mode is updated.
        if (!pageRow || pageRow->text() != MessagePages::pageText(message->content, page)) {
            return false;
        }
        pageRow->setAgentMode(viewModel.agentMode());
        return true;
    }
    if (key == kStreaming) {
        auto* streaming = qobject_cast<PremiumStreamingRow*>(&row);
        if (streaming) {
            streaming->setContent(viewModel.streamingContent());
            streaming->setAgentMode(viewModel.agentMode());
        }
        return streaming != nullptr;
    }
    if (key == kToolTimeline) {
        auto* timeline = qobject_cast<ToolTimelineView*>(&row);
        if (timeline) {
            timeline->setCalls(viewModel.activeToolCalls(), viewModel.currentAgentStep(),
                               viewModel.currentAgentStepMax());
        }
        return timeline != nullptr;
    }
    if (key == kStreamError) {
        // The partial text counts too: once the conversation holds the cut answer, partialNotShown
        // turns empty and the row is made again without it.
        return qobject_cast<StreamErrorView*>(&row) && shownStreamError_ && viewModel.streamErrorMessage() &&
               *shownStreamError_ == std::pair(*viewModel.streamErrorMessage(), partialNotShown());
    }
    if (key == kFollowUps) {
        const auto* chips = qobject_cast<FollowUpChipsView*>(&row);
        return chips && chips->suggestions() == viewModel.followUpSuggestions();
    }
    if (key == kIntentBanner) {
        const auto* banner = qobject_cast<IntentBannerView*>(&row);
        return banner && viewModel.intentContinuity().activeIntent() == banner->intent();
    }
    // The divider, the typing indicator and the end marker have no content.
    return true;
}

// Applies the same choice of kind as makeMessageRow to a widget that exists. After a switch to
// threaded mode, an ordinary row fails the cast and is refused.
bool MessageListRows::updateMessageRow(QWidget& row, const Message& message) {
    switch (rowKind(message, viewMode_)) {
    case RowKind::toolResult: {
        const auto* tool = qobject_cast<ToolResultRow*>(&row);
        if (!tool || tool->message() != message) {
            return false;
        }
        // The message may be unchanged while the call it answers, held in another message, is not,
        // so name and summary are compared as well.
        const std::optional<ToolResultContext> context = toolResultContext(message, filtered_);
        return tool->toolName() == (context ? std::optional(context->toolName) : std::nullopt) &&
               tool->argSummary() == (context ? std::optional(context->argSummary) : std::nullopt);
    }
    case RowKind::threaded: {
        const auto* threaded = qobject_cast<ThreadedMessageView*>(&row);
        return threaded && threaded->shows(message, expandedMessageIds_.contains(message.id));
    }
    case RowKind::message: {
        auto* messageRow = qobject_cast<MessageRow*>(&row);
        if (!messageRow) {
            return false;
        }
        // An ordinary row takes every change in place and so keeps its widget as the message
        // grows. These setters match what makeMessageRow hands a new row.
        messageRow->setMessage(message);
        messageRow->setToolCallEnds(toolCallEndsOf(message));
        messageRow->setLatestAnswer(latestAnswerId_ == message.id);
        messageRow->setAgentMode(environment_.viewModel.agentMode());
        return true;
    }
    }
    return false;
}

// A guess in pixels made without building the row, using the same choice of what is shown as the
// row itself. A one-line user message gives 18 + 20 = 38.
int MessageListRows::estimatedHeight(const RowKey& key, int width) const {
    if (const Message* message = messageFor(key)) {
        if (message->role == Message::Role::tool) {
            return 30;
        }
        const int header = message->role == Message::Role::user ? 18 : 24;
        // A text too long to be laid out whole shows a part of it: its preview
        // or its first page.
        if (message->role != Message::Role::user && message->content.size() > MessageRow::kWholeTextLimit) {
            const auto state = rowStates_.constFind(message->id);
            // Without a state the row has not been made yet, and the preview is assumed. Taking
            // the first page relies on kPageCharacters being no larger than kWholeTextLimit, since
            // first() must not reach past the end.
            const bool paged = state != rowStates_.constEnd() && MessageRow::showsInPages(*message, **state);
            return header +
                   estimatedText(paged ? QStringView(message->content).first(MessageRow::kPageCharacters)
                                       : QStringView(MessageRow::collapsedPreview(message->content)),
                                 width, 20)
                       .height;
        }
        const TextEstimate whole = estimatedText(message->content, width, 20);
        // Only a text longer than the limit can be shown collapsed, and only
        // such a rare one is read again.
        if (whole.lines > MessageRow::kCollapseLineLimit && MessageRow::shouldAutoCollapse(*message)) {
            return header + estimatedText(MessageRow::collapsedPreview(message->content), width, 20).height;
        }
        return header + whole.height;
    }
    MessagePages::Page page;
    if (pagedMessageFor(key, &page)) {
        // messageFor cannot be null here, as pagedMessageFor has just found the same id in
        // visibleIndex_. Start and end are offsets into the message's text, and a page has no
        // header to add.
        return estimatedText(QStringView(messageFor(messageKey(key.message))->content)
                                 .sliced(page.start, page.end - page.start),
                             width, 20)
            .height;
    }
    if (key == kBottom) {
        return kBottomHeight;
    }
    if (key == kStreaming) {
        // The same 24 as above an assistant message; before any text has come this gives 24 + 20 =
        // 44.
        return 24 + estimatedText(environment_.viewModel.streamingContent(), width, 20).height;
    }
    // One rough figure for the remaining rows: divider, banner, timeline, typing, error and
    // follow-ups.
    return 40;
}

} // namespace tolva

#include "moc_message_list_rows.cpp"
