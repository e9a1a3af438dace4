#include "ui/chat/message_list_view.h"

#include "engine/chat_view_model.h"
#include "ui/chat/conversation_search_bar.h"
#include "ui/chat/message_list_placeholders.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"

#include <QEvent>
#include <QVBoxLayout>

namespace tolva {

namespace {

MessageListEnvironment environmentOf(MessageListDependencies& dependencies) {
    return MessageListEnvironment{
        .viewModel = dependencies.viewModel,
        .theme = dependencies.theme,
        .clock = dependencies.clock,
        .blocks = BlockViewContext{.theme = &dependencies.theme, .codeServices = dependencies.codeServices},
        .toolResults = ToolResultRowServices{.clock = dependencies.clock, .defaults = dependencies.defaults},
        .speech = dependencies.speech,
        .defaults = dependencies.defaults,
    };
}

} // namespace

MessageListView::MessageListView(MessageListDependencies dependencies, QWidget* parent)
    : QWidget(parent), viewModel_(dependencies.viewModel), theme_(dependencies.theme),
      defaults_(dependencies.defaults), rows_(environmentOf(dependencies)),
      column_(new MessageListColumn(rows_, this)),
      searchBar_(new ConversationSearchBar(viewModel_, theme_, this)) {
    setObjectName(QStringLiteral("MessageListView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(searchBar_);
    stack->addWidget(column_, 1);
    rows_.finishedAnswerRow().setViewport(column_->viewport());

    if (viewModel_.currentConversation()) {
        conversationId_ = viewModel_.currentConversation()->id;
        messageCount_ = viewModel_.currentConversation()->messages.size();
    }
    column_->setRows(rows_.keys());

    connect(&viewModel_, &ChatViewModel::currentConversationChanged, this,
            &MessageListView::conversationChanged);
    connect(&viewModel_, &ChatViewModel::streamingContentChanged, this,
            &MessageListView::streamingContentChanged);
    for (const auto signal :
         {&ChatViewModel::isLoadingChanged, &ChatViewModel::activeToolCallsChanged,
          &ChatViewModel::streamErrorMessageChanged, &ChatViewModel::streamErrorPartialContentChanged,
          &ChatViewModel::followUpSuggestionsChanged, &ChatViewModel::currentAgentStepChanged,
          &ChatViewModel::currentAgentStepMaxChanged}) {
        connect(&viewModel_, signal, this, &MessageListView::liveStateChanged);
    }
    connect(&rows_.streamingRowLifetime(), &StreamingRowLifetime::changed, this,
            &MessageListView::liveStateChanged);
    // The banner leaves as soon as its intent is paused, not at the next
    // change of the view model.
    connect(&viewModel_.intentContinuity(), &IntentContinuityService::intentsChanged, this,
            &MessageListView::liveStateChanged);
    connect(&viewModel_, &ChatViewModel::agentModeChanged, column_, &MessageListColumn::refreshAllRows);
    connect(&viewModel_, &ChatViewModel::scrollToBottomTriggerChanged, column_,
            [this] { column_->scrollToEnd(true); });
    connect(&rows_, &MessageListRows::rowChanged, column_, &MessageListColumn::refreshRow);
    connect(&rows_.finishedAnswerRow(), &FinishedAnswerRow::ready, this,
            &MessageListView::keepRowsAboveTheAnswer);
    connect(&rows_, &MessageListRows::keysChanged, column_, [this] { column_->setRows(rows_.keys()); });
    connect(&theme_, &ThemeManager::changed, this, &MessageListView::restyle);
    connect(&defaults_, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == ChatDisplaySettings::kAutoScrollKey) {
            followSettings();
        }
    });
    followSettings();
    restyle();
}

void MessageListView::followSettings() {
    autoScroll_ = ChatDisplaySettings::read(defaults_).autoScroll;
    column_->setFollowsEnd(autoScroll_ == ChatDisplaySettings::AutoScroll::always);
}

void MessageListView::showNewRow(const RowKey& key) {
    if (autoScroll_ == ChatDisplaySettings::AutoScroll::lastMessage) {
        column_->scrollToRow(key);
    }
}

MessageListView::~MessageListView() {
    // The rows reach rows_ and the view model while they go.
    delete column_;
}

QWidget* MessageListView::messageRowWidget(const QUuid& messageId) const {
    return column_->builtRow(MessageListRows::messageKey(messageId));
}

bool MessageListView::hasContent() const {
    const std::optional<Conversation>& conversation = viewModel_.currentConversation();
    return (conversation && !conversation->messages.isEmpty()) || !viewModel_.streamingContent().isEmpty();
}

void MessageListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (hasContent()) {
            column_->scrollToEnd(true);
        }
    }
}

void MessageListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void MessageListView::conversationChanged() {
    const std::optional<Conversation>& conversation = viewModel_.currentConversation();
    const std::optional<QUuid> id = conversation ? std::optional(conversation->id) : std::nullopt;
    if (id == conversationId_) {
        messagesChanged();
        return;
    }
    // Another conversation: its rows start afresh, widgets and view state, and
    // so come on screen together.
    conversationId_ = id;
    messageCount_ = conversation ? conversation->messages.size() : 0;
    rows_.forgetRowStates();
    rows_.reloadMessages();
    rows_.reloadLiveRows();
    column_->replaceRows(rows_.keys());
    if (hasContent()) {
        column_->scrollToEnd(true);
    }
}

void MessageListView::messagesChanged() {
    const QList<Message>& messages = viewModel_.currentConversation()->messages;
    const bool messageCountGrew = messages.size() > messageCount_;
    const bool userSent = messageCountGrew && messages.last().role == Message::Role::user;
    messageCount_ = messages.size();
    rows_.reloadMessages();
    rows_.reloadLiveRows();
    column_->setRows(rows_.keys());
    // The user's own message brings the end back even when they had scrolled
    // away (unless the list is moved by hand only); any other change leaves a
    // reader where they are.
    if (userSent && autoScroll_ != ChatDisplaySettings::AutoScroll::manual) {
        column_->scrollToEnd(true);
    } else if (messageCountGrew && !messages.isEmpty()) {
        showNewRow(MessageListRows::messageKey(messages.last().id));
    }
}

void MessageListView::liveStateChanged() {
    if (rows_.reloadLiveRows()) {
        column_->setRows(rows_.keys());
        return;
    }
    column_->refreshRows({MessageListRows::kToolTimeline, MessageListRows::kStreamError,
                          MessageListRows::kFollowUps, MessageListRows::kIntentBanner});
}

// Only the streaming row hears of the new text; the rows above it are not
// touched.
void MessageListView::streamingContentChanged() {
    if (rows_.reloadLiveRows()) {
        const bool streamingAppeared = !column_->rows().contains(MessageListRows::kStreaming);
        column_->setRows(rows_.keys());
        if (streamingAppeared && column_->rows().contains(MessageListRows::kStreaming)) {
            showNewRow(MessageListRows::kStreaming);
        }
    } else {
        column_->refreshRow(MessageListRows::kStreaming);
    }
    if (viewModel_.streamingContent().isEmpty() && column_->isFollowing()) {
        column_->scrollToEnd(true);
    }
    // After the rows were laid out: a finished answer that came near the
    // viewport in that took the row made for it.
    rows_.followStreamedAnswer();
    keepRowsAboveTheAnswer();
}

// Once the row made ahead stands, the streamed answer will shrink to it at
// once and bring the rows above into view: they are made while it streams,
// rather than in the frame it ends in.
void MessageListView::keepRowsAboveTheAnswer() {
    column_->keepBuiltAbove(rows_.finishedAnswerRow().isReady() ? std::optional(MessageListRows::kStreaming)
                                                                : std::nullopt);
}

void MessageListView::restyle() {
    QWidget* viewport = column_->viewport();
    QPalette background = viewport->palette();
    const QColor colour = MessageRowStyle::resolve(theme_.palette().bgDark(), *this);
    // A scroll area's viewport fills with its base colour.
    background.setColor(QPalette::Base, colour);
    background.setColor(QPalette::Window, colour);
    viewport->setPalette(background);
}

} // namespace tolva

#include "moc_message_list_view.cpp"
