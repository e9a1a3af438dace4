/*
 * Picks which of four stacked pages fills the middle of the chat column and keeps that choice in
 * step with the view model and the window state. The constructor builds the pages once and
 * connects three change signals to follow(), which asks choose() for the page and raises it. A
 * switch only changes the current widget, so the pages live on while hidden.
 */
#include "ui/shell/chat_content_area.h"

#include "engine/chat_view_model.h"
#include "ui/chat/empty_state_views.h"
#include "ui/shell/agent_timeline_view.h"
#include "ui/shell/main_window_ui_state.h"

namespace tolva {

ChatContentArea::Content ChatContentArea::choose(const std::optional<Conversation>& conversation,
                                                 const QString& streamingContent, bool showTimeline) {
    if (!conversation) {
        return Content::noSelection;
    }
    // Tested before the timeline flag, so a conversation with no messages and no streamed text
    // gets the empty page even when showTimeline is true.
    if (conversation->messages.isEmpty() && streamingContent.isEmpty()) {
        return Content::emptyConversation;
    }
    return showTimeline ? Content::timeline : Content::messageList;
}

ChatContentArea::ChatContentArea(MessageListDependencies dependencies, MainWindowUIState& state,
                                 QWidget* parent)
    : QStackedWidget(parent), viewModel_(dependencies.viewModel), state_(state) {
    setObjectName(QStringLiteral("ChatContentArea"));
    ThemeManager& theme = dependencies.theme;
    noSelection_ = EmptyStateViews::noSelectionEmptyState(viewModel_, theme, this);
    emptyConversation_ = EmptyStateViews::emptyStateView(theme, this);
    // A tap on a bar goes back to the messages.
    timeline_ = new AgentTimelineView(
        theme, viewModel_, dependencies.clock, [this](const Message&) { state_.setShowTimeline(false); },
        this);
    // Moved last, because the pages above still read the theme and the clock from dependencies.
    messageList_ = new MessageListView(std::move(dependencies), this);
    for (QWidget* view : {noSelection_, emptyConversation_, timeline_, static_cast<QWidget*>(messageList_)}) {
        addWidget(view);
    }

    connect(&viewModel_, &ChatViewModel::currentConversationChanged, this, &ChatContentArea::follow);
    connect(&viewModel_, &ChatViewModel::streamingContentChanged, this, &ChatContentArea::follow);
    connect(&state_, &MainWindowUIState::showTimelineChanged, this, &ChatContentArea::follow);
    // The signals report later changes only, so the first page is chosen here.
    follow();
}

QWidget* ChatContentArea::page(Content content) const {
    switch (content) {
    case Content::noSelection:
        return noSelection_;
    case Content::emptyConversation:
        return emptyConversation_;
    case Content::timeline:
        return timeline_;
    case Content::messageList:
        return messageList_;
    }
    // Reached only for a value outside the four enumerators.
    return messageList_;
}

void ChatContentArea::follow() {
    content_ = choose(viewModel_.currentConversation(), viewModel_.streamingContent(), state_.showTimeline());
    setCurrentWidget(page(content_));
}

} // namespace tolva

#include "moc_chat_content_area.cpp"
