#include "ui/shell/chat_column_view.h"

#include "engine/chat_view_model.h"
#include "platform/speech_output_service.h"
#include "ui/chat/ambient_insights_popover.h"
#include "ui/chat/conversation_search_bar.h"
#include "ui/chat/error_banner.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/running_tools_bar.h"
#include "ui/chat/suggestion_banner_view.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/plain_backdrop.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/build_toolbar.h"
#include "ui/shell/chat_content_area.h"
#include "ui/shell/chat_top_bar.h"
#include "ui/shell/composer_section.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/suggestion_receivers.h"
#include "ui/shell/view_mode_bar.h"
#include "ui/statusbar/performance_advisor.h"
#include "ui/statusbar/status_bar_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

namespace tolva {

namespace {

// The hairline between the column's regions.
class ColumnDivider final : public QWidget {
public:
    ColumnDivider(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QColor line = MessageRowStyle::resolve(theme_.palette().borderCrisp(), *this);
        line.setAlphaF(line.alphaF() * 0.7F);
        QPainter(this).fillRect(rect(), line);
    }

private:
    ThemeManager& theme_;
};

} // namespace

ChatColumnView::ChatColumnView(ChatColumnDependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)) {
    setObjectName(QStringLiteral("ChatDetailView"));
    // What updates inside the column is drawn from the column down, not from
    // the window, while its fill is opaque.
    backdrop_ = new PlainBackdrop(*this, [this] { return background(); });
    ChatViewModel& viewModel = deps_.viewModel;
    ThemeManager& theme = deps_.theme;

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    topBars_ = makeTopBars();
    stack->addWidget(topBars_);
    viewModeBar_ = new ViewModeBar(viewModel, deps_.state, theme, this);
    stack->addWidget(viewModeBar_);
    contentArea_ = new ChatContentArea(
        MessageListDependencies{
            .viewModel = viewModel,
            .theme = theme,
            .clock = deps_.clock,
            .defaults = deps_.state.defaults(),
            .codeServices = deps_.codeServices,
            .speech = deps_.speech ? *deps_.speech : SpeechOutputService::shared(),
        },
        deps_.state, this);
    stack->addWidget(contentArea_, 1);
    runningToolsBar_ =
        new RunningToolsBar(viewModel, theme, ToolCallRowFactory::live(theme, deps_.clock), this);
    runningToolsBar_->setExpanded(deps_.state.toolCallsBarExpanded());
    stack->addWidget(runningToolsBar_);
    if (deps_.suggestions) {
        makeSuggestionBanner();
        stack->addWidget(suggestionBanner_);
    }
    errorBanner_ = new ErrorBanner(viewModel, theme, this);
    stack->addWidget(errorBanner_);
    stack->addWidget(new ColumnDivider(theme, this));
    stack->addWidget(makeComposerRow());
    statusBar_ = new StatusBarView(
        viewModel, theme, deps_.performanceAdvisor ? *deps_.performanceAdvisor : PerformanceAdvisor::shared(),
        deps_.connectionMonitor ? *deps_.connectionMonitor : ConnectionMonitor::shared(), this);
    stack->addWidget(statusBar_);

    connect(runningToolsBar_, &RunningToolsBar::expandedChanged, &deps_.state,
            &MainWindowUIState::setToolCallsBarExpanded);
    connect(&deps_.state, &MainWindowUIState::toolCallsBarExpandedChanged, runningToolsBar_,
            &RunningToolsBar::setExpanded);
    connect(&deps_.layoutOptions, &LayoutOptions::zenModeChanged, this, &ChatColumnView::followLayoutOptions);
    connect(&deps_.layoutOptions, &LayoutOptions::statusBarVisibleChanged, this,
            &ChatColumnView::followLayoutOptions);
    connect(&viewModel, &ChatViewModel::errorMessageChanged, this, &ChatColumnView::errorMessageChanged);
    connect(&viewModel, &ChatViewModel::activeToolCallsChanged, this, &ChatColumnView::toolCallsChanged);
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    deps_.eventBus.observe(AppNotification::kOpenSettings, this,
                           [this](const QVariantMap&) { deps_.state.setShowSettings(true); });
    // Observed whether the search bar is shown or not, so the same notice opens and closes it.
    deps_.eventBus.observe(AppNotification::kToggleConversationSearch, this,
                           [&viewModel](const QVariantMap&) { ConversationSearchBar::toggle(viewModel); });
    toolCalls_ = viewModel.activeToolCalls();
    followLayoutOptions();
}

ChatColumnView::~ChatColumnView() = default;

MessageListView& ChatColumnView::messageList() const {
    return contentArea_->messageList();
}

QWidget* ChatColumnView::makeTopBars() {
    auto* bars = new QWidget(this);
    bars->setObjectName(QStringLiteral("ChatTopBars"));
    auto* rows = new QVBoxLayout(bars);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    if (deps_.buildService) {
        buildToolbar_ =
            new BuildToolbarView(BuildToolbarDependencies{.theme = deps_.theme,
                                                          .viewModel = deps_.viewModel,
                                                          .projectStore = deps_.viewModel.projectStore(),
                                                          .buildService = *deps_.buildService,
                                                          .eventBus = deps_.eventBus,
                                                          .clock = deps_.clock},
                                 bars);
        rows->addWidget(buildToolbar_);
    }
    ConnectionMonitor& monitor =
        deps_.connectionMonitor ? *deps_.connectionMonitor : ConnectionMonitor::shared();
    topBar_ = new ChatTopBarView(ChatTopBarDependencies{.theme = deps_.theme,
                                                        .viewModel = deps_.viewModel,
                                                        .state = deps_.state,
                                                        .connectionMonitor = monitor,
                                                        .clock = deps_.clock,
                                                        .lspService = deps_.lspService,
                                                        .ambientService = deps_.ambientInsights},
                                 bars);
    rows->addWidget(topBar_);
    insightsButton_ = topBar_->insightsButton();
    rows->addWidget(new ColumnDivider(deps_.theme, bars));
    return bars;
}

QWidget* ChatColumnView::makeComposerRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ComposerRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 12);
    line->setSpacing(0);
    composerSection_ = new ComposerSection(
        ComposerSectionDependencies{
            .viewModel = deps_.viewModel,
            .theme = deps_.theme,
            .state = deps_.state,
            .defaults = deps_.state.defaults(),
            .clock = deps_.clock,
            .attachmentSources = deps_.attachmentSources,
            .haptics = &deps_.haptics,
        },
        row);
    composerSection_->setMaximumWidth(kComposerMaxWidth);
    composerSection_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    line->addStretch(0);
    line->addWidget(composerSection_, 1);
    line->addStretch(0);
    return row;
}

void ChatColumnView::followLayoutOptions() {
    const bool zen = deps_.layoutOptions.zenMode();
    topBars_->setVisible(!zen);
    statusBar_->setVisible(deps_.layoutOptions.statusBarVisible() && !zen);
}

void ChatColumnView::makeSuggestionBanner() {
    suggestionBanner_ = new SuggestionBannerView(deps_.theme, this);
    SuggestionReceivers& suggestions = *deps_.suggestions;
    suggestions.receive(
        AppNotification::kProactiveSuggestion, suggestionBanner_, [this](const QVariantMap& userInfo) {
            const auto text = [&userInfo](const QString& key) { return userInfo.value(key).toString(); };
            suggestionBanner_->present({.id = text(AppNotification::Key::kSuggestionId),
                                        .title = text(AppNotification::Key::kTitle),
                                        .detail = text(AppNotification::Key::kDetail),
                                        .icon = text(AppNotification::Key::kIcon)});
        });
    // Accept fills the composer like any request from outside the chat: the user sends.
    connect(suggestionBanner_, &SuggestionBannerView::accepted, this,
            [this, &suggestions](const QString& id) {
                if (const std::optional<QString> prompt = suggestions.promptOf(id)) {
                    deps_.viewModel.setUserInput(*prompt);
                    deps_.state.setMessageFieldFocused(true);
                }
                suggestions.respond(id, true);
            });
    connect(suggestionBanner_, &SuggestionBannerView::dismissed, this,
            [&suggestions](const QString& id) { suggestions.respond(id, false); });
}

void ChatColumnView::errorMessageChanged() {
    if (deps_.viewModel.errorMessage()) {
        deps_.haptics.error();
    }
}

bool ChatColumnView::hasNewlyCompletedCall(const QList<ToolCallStatus>& before,
                                           const QList<ToolCallStatus>& after) {
    QSet<QString> completedBefore;
    for (const ToolCallStatus& call : before) {
        if (call.status == ToolCallStatus::ToolRunStatus::completed) {
            completedBefore.insert(call.id);
        }
    }
    return std::ranges::any_of(after, [&](const ToolCallStatus& call) {
        return call.status == ToolCallStatus::ToolRunStatus::completed && !completedBefore.contains(call.id);
    });
}

void ChatColumnView::toolCallsChanged() {
    const QList<ToolCallStatus>& now = deps_.viewModel.activeToolCalls();
    if (hasNewlyCompletedCall(toolCalls_, now)) {
        deps_.haptics.success();
    }
    toolCalls_ = now;
}

QColor ChatColumnView::background() const {
    return MessageRowStyle::resolve(deps_.theme.palette().bgDark(), *this);
}

void ChatColumnView::paintEvent(QPaintEvent* /*event*/) {
    if (!backdrop_->isOpaque()) {
        QPainter(this).fillRect(rect(), background());
    }
}

} // namespace tolva

#include "moc_chat_column_view.cpp"
