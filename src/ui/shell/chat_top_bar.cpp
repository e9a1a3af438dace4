/*
 * Builds the bar above the conversation and keeps it current: an editable title, badges, the
 * agent's progress, the timeline switch and the model picker. build() creates the widgets once;
 * refresh() then rewrites their text, colour and visibility from the view model, the model
 * registry, the window state and the optional services. User actions go the other way, as calls on
 * the view model or writes to the state and defaults, whose change signals lead back to refresh().
 * The model menu works differently, being refilled when it is about to open.
 */
#include "ui/shell/chat_top_bar.h"

#include "brain/ambient_code_awareness_service.h"
#include "devservices/lsp_service.h"
#include "engine/chat_view_model.h"
#include "providers/ai_model_registry.h"
#include "ui/chat/agent_progress_ring.h"
#include "ui/chat/ambient_insights_popover.h"
#include "ui/chat/connection_status_dot.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/elided_text.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/shown_as_typed.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shell/main_window_ui_state.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <algorithm>

namespace tolva {

namespace {

// Button may name a QToolButton subclass, as the title does. Qt::TabFocus keeps the button
// reachable from the keyboard, while a click leaves the focus where it was.
template<typename Button = QToolButton> Button* plainButton(const QString& name, QWidget* parent) {
    auto* button = new Button(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// Escape in the title field ends editing without renaming.
class TitleField final : public QLineEdit {
public:
    TitleField(std::function<void()> onEscape, QWidget* parent)
        : QLineEdit(parent), onEscape_(std::move(onEscape)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            onEscape_();
            // Returning without the base call leaves the event accepted, so Escape is not passed
            // on to the parent widget.
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    std::function<void()> onEscape_;
};

} // namespace

// The chat's title gives way to the rest of the bar: it asks for room for the
// whole title and, given less, shows the whole words that fit (the whole
// title in its tooltip), so the model picker and the badges beside it are
// never pushed out of the bar. Its text stays the whole title.
class TopBarTitleButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

    // title_ keeps the raw title for eliding and comparing, while the button's text is what
    // shownAsTyped() makes of it. The tooltip is redone because a new title may fit where the old
    // one did not.
    void setTitle(const QString& title) {
        title_ = title;
        setText(shownAsTyped(title));
        fitToolTip();
    }
    QString shownTitle() const {
        // The size hint less the bare text width is the room the style puts around the text. With
        // a hint of 120, a text of 100 and a button 90 wide, the padding is 20 and 70 pixels are
        // left for words. Both measures must be of the same string, which holds because text()
        // stays the whole title.
        const int padding = sizeHint().width() - fontMetrics().size(Qt::TextShowMnemonic, text()).width();
        return elidedAtWord(title_, fontMetrics(), width() - padding);
    }
    // Lets the layout squeeze the title to 60 pixels, or to its size hint when that is smaller: a
    // hint of 200 gives 60, a hint of 45 gives 45.
    QSize minimumSizeHint() const override {
        return {std::min(sizeHint().width(), kMinimumWidth), sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QToolButton::resizeEvent(event);
        fitToolTip();
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Only the style option gets the shortened text. Storing it with setText() would shrink
        // the size hint as well, and the button would not ask for its full width again when room
        // returned.
        option.text = shownAsTyped(shownTitle());
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }

private:
    static constexpr int kMinimumWidth = 60;

    // Shown text equal to the title means that nothing was cut, so the hint stands alone;
    // otherwise the whole title goes on a line above it. It depends on both title and width, so
    // setTitle() and resizeEvent() each call it.
    void fitToolTip() {
        const QString help = QStringLiteral("Click to rename");
        setToolTip(shownTitle() == title_ ? help : title_ + u'\n' + help);
    }

    QString title_;
};

QToolButton* ChatTopBarView::titleButton() const {
    return title_;
}

QString ChatTopBarView::shownTitle() const {
    return title_->shownTitle();
}

ChatTopBarView::ChatTopBarView(ChatTopBarDependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(dependencies) {
    setObjectName(QStringLiteral("ChatTopBarView"));
    build();
    ChatViewModel& model = deps_.viewModel;
    // A signal added to this list must have the same signature as the others, or the braced list
    // has no common type to deduce.
    for (auto signal : {&ChatViewModel::currentConversationChanged, &ChatViewModel::isLoadingChanged,
                        &ChatViewModel::isPausedChanged, &ChatViewModel::currentAgentStepChanged,
                        &ChatViewModel::currentAgentStepMaxChanged, &ChatViewModel::activeToolCallsChanged}) {
        connect(&model, signal, this, &ChatTopBarView::refresh);
    }
    connect(model.aiService(), &MultiProviderAIService::currentModelChanged, this, &ChatTopBarView::refresh);
    connect(model.aiService(), &MultiProviderAIService::selectionNoteChanged, this, &ChatTopBarView::refresh);
    connect(&model.modelRegistry(), &AIModelRegistry::providerConfigurationChanged, this,
            &ChatTopBarView::refresh);
    connect(&deps_.state, &MainWindowUIState::showTimelineChanged, this, &ChatTopBarView::refresh);
    // The signal carries the key that changed, and keys other than the badge preference do not
    // refresh the bar.
    connect(&deps_.state.defaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1StringView(kShowPrivacyBadgeKey)) {
            refresh();
        }
    });
    if (deps_.lspService) {
        connect(deps_.lspService, &LSPService::diagnosticsChanged, this, &ChatTopBarView::refresh);
        connect(deps_.lspService, &LSPService::runningChanged, this, &ChatTopBarView::refresh);
    }
    if (deps_.ambientService) {
        for (auto signal :
             {&AmbientCodeAwarenessService::insightsChanged, &AmbientCodeAwarenessService::isEnabledChanged,
              &AmbientCodeAwarenessService::isAnalyzingChanged}) {
            connect(deps_.ambientService, signal, this, &ChatTopBarView::refresh);
        }
    }
    connect(&deps_.theme, &ThemeManager::changed, this, &ChatTopBarView::refresh);
    // Fills in the state that already held before the signals were connected.
    refresh();
}

ChatTopBarView::~ChatTopBarView() = default;

// A step is named only when both numbers are known and the maximum is at least 2: step 3 of 10
// gives "Step 3 of 10", while step 1 of 1 or a missing maximum gives "Thinking…".
QString ChatTopBarView::progressHelp(std::optional<int> step, std::optional<int> maximum) {
    if (step && maximum && *maximum >= 2) {
        return QStringLiteral("Step %1 of %2").arg(*step).arg(*maximum);
    }
    return QStringLiteral("Thinking…");
}

QString ChatTopBarView::issueHelp(const QString& server, int errors, int warnings) {
    return QStringLiteral("%1: %2 errors, %3 warnings — open Issues").arg(server).arg(errors).arg(warnings);
}

// Only a count of 1 goes without the plural ending, so 0 gives "0 ambient insights".
QString ChatTopBarView::insightHelp(qint64 count) {
    return QString::number(count) + QStringLiteral(" ambient insight") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// Adds the widgets in the order they stand from left to right. It must run before the first
// refresh(), which uses nearly all of them without a null test.
void ChatTopBarView::build() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);

    title_ = plainButton<TopBarTitleButton>(QStringLiteral("ChatTopBarTitle"), this);
    title_->setFont(Typography::bodySemibold());
    // Shrinks before anything else of the bar has to.
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(title_, &QToolButton::clicked, this, &ChatTopBarView::beginEditingTitle);
    titleField_ = new TitleField([this] { cancelTitle(); }, this);
    titleField_->setObjectName(QStringLiteral("ChatTopBarTitleField"));
    titleField_->setPlaceholderText(QStringLiteral("Title"));
    titleField_->setFont(Typography::bodySemibold());
    titleField_->setFrame(false);
    titleField_->setMaximumWidth(300);
    // Whether this field is hidden is the editing state itself: isEditingTitle() reads it, and no
    // separate flag is kept.
    titleField_->hide();
    connect(titleField_, &QLineEdit::returnPressed, this, &ChatTopBarView::commitTitle);
    row->addWidget(title_);
    row->addWidget(titleField_);

    // The symbols are drawn as icons: the fonts a desktop has often lack the
    // pictographs, which then show as empty boxes.
    badge_ = new QToolButton(this);
    badge_->setObjectName(QStringLiteral("ChatTopBarOnDevice"));
    badge_->setText(QStringLiteral("On-Device"));
    badge_->setAutoRaise(true);
    badge_->setFocusPolicy(Qt::NoFocus);
    // Mouse events pass through and focus is refused, so this tool button serves as a label that
    // can carry an icon.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    badge_->setFont(Typography::micro());
    row->addWidget(badge_);

    dot_ = new ConnectionStatusDot(deps_.theme, deps_.viewModel, deps_.connectionMonitor, this);
    row->addWidget(dot_);

    issues_ = plainButton(QStringLiteral("ChatTopBarIssues"), this);
    issues_->setFont(Typography::micro());
    connect(issues_, &QToolButton::clicked, this, &ChatTopBarView::openIssues);
    row->addWidget(issues_);
    // The stretch takes the spare width and pushes everything added after it to the right edge.
    row->addStretch(1);

    ring_ = new AgentProgressRing(deps_.theme, this);
    ring_->setObjectName(QStringLiteral("ChatTopBarProgress"));
    row->addWidget(ring_);
    // The label and the Resume button share one container, so refresh() shows or hides them
    // together.
    paused_ = new QWidget(this);
    auto* pausedRow = new QHBoxLayout(paused_);
    pausedRow->setContentsMargins(0, 0, 0, 0);
    pausedRow->setSpacing(8);
    auto* pausedText = new QLabel(QStringLiteral("Paused"), paused_);
    pausedText->setFont(Typography::captionSmallMedium());
    resume_ = plainButton(QStringLiteral("ChatTopBarResume"), paused_);
    resume_->setText(QStringLiteral("\u25B6 Resume"));
    // The visible text starts with a symbol; the accessible name gives a screen reader plain words
    // instead.
    resume_->setAccessibleName(QStringLiteral("Resume agent"));
    resume_->setFont(Typography::captionSmallSemibold());
    connect(resume_, &QToolButton::clicked, this, [this] { deps_.viewModel.resumeAgent(); });
    pausedRow->addWidget(pausedText);
    pausedRow->addWidget(resume_);
    row->addWidget(paused_);

    // The view model is captured by reference and so must outlive the button. A request from the
    // insights is only handed to setUserInput(); the bar does not send it.
    if (deps_.ambientService) {
        insights_ = new AmbientInsightsButton(
            *deps_.ambientService, deps_.theme,
            [&viewModel = deps_.viewModel](const QString& request) { viewModel.setUserInput(request); },
            this);
        row->addWidget(insights_);
        analyzing_ = new Spinner(Spinner::kSmallSide, this);
        analyzing_->setObjectName(QStringLiteral("ChatTopBarAnalyzing"));
        analyzing_->setToolTip(QStringLiteral("Analyzing project…"));
        row->addWidget(analyzing_);
    }

    timeline_ = plainButton(QStringLiteral("ChatTopBarTimeline"), this);
    timeline_->setFont(Typography::bodySmall());
    // Changes the state only. The button's own look follows when showTimelineChanged calls
    // refresh().
    connect(timeline_, &QToolButton::clicked, this,
            [this] { deps_.state.setShowTimeline(!deps_.state.showTimeline()); });
    row->addWidget(timeline_);

    modelNote_ = new QLabel(this);
    modelNote_->setObjectName(QStringLiteral("ChatTopBarModelNote"));
    // With the default automatic format, a note that looks like markup would be rendered as rich
    // text.
    modelNote_->setTextFormat(Qt::PlainText);
    modelNote_->setFont(Typography::captionSmall());
    modelNote_->hide();
    row->addWidget(modelNote_);

    modelMenu_ = new QMenu(this);
    // aboutToShow fires just before the menu appears, so the rows reflect the registry and the
    // chosen model at that moment.
    connect(modelMenu_, &QMenu::aboutToShow, this, &ChatTopBarView::fillModelMenu);
    picker_ = plainButton(QStringLiteral("ChatTopBarModelPicker"), this);
    picker_->setPopupMode(QToolButton::InstantPopup);
    picker_->setMenu(modelMenu_);
    picker_->setToolTip(QStringLiteral("Switch model"));
    picker_->setFont(Typography::captionSmallSemibold());
    picker_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(picker_);
}

bool ChatTopBarView::isEditingTitle() const {
    // isHidden() rather than !isVisible(), since a widget also counts as not visible while its
    // window is not shown, even in the middle of an edit.
    return !titleField_->isHidden();
}

// Starts from the stored title, or from an empty field when no conversation is selected. A
// refresh() during the edit updates only the hidden button, so it does not overwrite what is being
// typed.
void ChatTopBarView::beginEditingTitle() {
    const std::optional<Conversation>& conversation = deps_.viewModel.currentConversation();
    titleField_->setText(conversation ? conversation->title : QString());
    title_->hide();
    titleField_->show();
}

// Surrounding spaces are dropped, so "  Plan " renames to "Plan". A blank title or a missing
// conversation renames nothing, but the edit still ends.
void ChatTopBarView::commitTitle() {
    const QString title = titleField_->text().trimmed();
    if (const std::optional<Conversation>& conversation = deps_.viewModel.currentConversation();
        conversation && !title.isEmpty()) {
        deps_.viewModel.renameConversation(*conversation, title);
    }
    cancelTitle();
}

// Both ways out of an edit finish here. The field is hidden rather than deleted, which matters
// because Escape calls this from inside the field's own key handler.
void ChatTopBarView::cancelTitle() {
    titleField_->hide();
    title_->show();
    refresh();
}

// The tab and the panel are written before the right panel is uncollapsed, so a listener on the
// last key finds both already chosen.
void ChatTopBarView::openIssues() {
    UserDefaults& defaults = deps_.state.defaults();
    defaults.set(QStringLiteral("BuildConsoleTab"), QStringLiteral("issues"));
    defaults.set(QStringLiteral("SelectedPanel"), QStringLiteral("build"));
    defaults.set(QStringLiteral("RightPanelCollapsed"), false);
}

// Looks at the provider alone and is false when no model is chosen. isOnDevice() asks the
// provider's configuration instead, so the two can differ.
bool ChatTopBarView::isLocalProvider() const {
    const std::optional<EnhancedAIModel>& current = deps_.viewModel.aiService()->currentModel();
    return current && current->provider == AIProvider::ollama;
}

bool ChatTopBarView::isOnDevice() const {
    const std::optional<EnhancedAIModel>& current = deps_.viewModel.aiService()->currentModel();
    if (!current) {
        return false;
    }
    const std::optional<ProviderConfiguration> configuration =
        deps_.viewModel.modelRegistry().getProviderConfig(current->provider);
    // A provider without a configuration counts as not on this computer, so the badge appears only
    // on a positive answer.
    return configuration && configuration->staysOnThisComputer();
}

// Recomputes the whole bar instead of tracking what changed, so its signals may arrive in any
// order and a repeated call gives the same result.
void ChatTopBarView::refresh() {
    const ThemePalette palette = deps_.theme.palette();
    const auto color = [this](const ThemeColor& token) { return MessageRowStyle::resolve(token, *this); };
    ChatViewModel& model = deps_.viewModel;

    const std::optional<Conversation>& conversation = model.currentConversation();
    title_->setTitle(conversation ? conversation->title : QStringLiteral("New Chat"));
    MessageRowStyle::setForeground(*title_, color(Color::textPrimary()));

    // Affects only the picker below. The badge depends on isOnDevice() and on its preference,
    // which counts as on while unset.
    const bool local = isLocalProvider();
    // Only where what the chat and its side requests carry stays on this computer.
    badge_->setVisible(
        isOnDevice() &&
        deps_.state.defaults().boolean(QLatin1StringView(kShowPrivacyBadgeKey)).value_or(true));
    const QColor green = color(Color::accentGreen());
    MessageRowStyle::setForeground(*badge_, green);
    const int badgeSide = QFontMetrics(badge_->font()).height();
    // The icon is as tall as the badge's font, and the pixel ratio is part of the request, so the
    // first refresh after a move to a screen with another scale asks for a new one.
    showTinted(*badge_, badgeIcon_, {QStringLiteral("lock.fill"), green, badgeSide, devicePixelRatioF()});

    const int errors = deps_.lspService ? deps_.lspService->errorCount() : 0;
    const int warnings = deps_.lspService ? deps_.lspService->warningCount() : 0;
    // Needs a running server as well as an issue, so counts kept by a stopped server are not
    // shown.
    issues_->setVisible(deps_.lspService && deps_.lspService->isRunning() && (errors > 0 || warnings > 0));
    // A zero count is left out: 2 errors and no warnings show the error part alone, and with both
    // present two spaces separate them.
    QStringList parts;
    if (errors > 0) {
        parts.append(QStringLiteral("\u2716 %1").arg(errors));
    }
    if (warnings > 0) {
        parts.append(QStringLiteral("\u26A0 %1").arg(warnings));
    }
    issues_->setText(parts.join(QStringLiteral("  ")));
    issues_->setToolTip(
        issueHelp(deps_.lspService ? deps_.lspService->serverName() : QString(), errors, warnings));
    // Records the same choice as the foreground colour below: a single error is enough for red,
    // and orange is left for warnings alone.
    issues_->setProperty("tint", errors > 0 ? QStringLiteral("red") : QStringLiteral("orange"));
    MessageRowStyle::setForeground(*issues_, errors > 0 ? SystemColor::red() : SystemColor::orange());

    ring_->setVisible(model.isLoading());
    ring_->setSteps(model.currentAgentStep(), model.currentAgentStepMax());
    ring_->setToolTip(progressHelp(model.currentAgentStep(), model.currentAgentStepMax()));
    // Loading wins over paused: when both are set, the ring shows and the Resume row stays hidden.
    paused_->setVisible(!model.isLoading() && model.isPaused());

    // build() creates analyzing_ and insights_ together and only with the service, so this one
    // test covers all three pointers.
    if (analyzing_) {
        const AmbientCodeAwarenessService& ambient = *deps_.ambientService;
        const bool button = ambient.isEnabled() && ambient.activeInsightCount() > 0;
        // The spinner gives way to active insights: with 3 of them and an analysis running it
        // stays hidden, and with none it shows.
        analyzing_->setVisible(!button && ambient.isAnalyzing());
        insights_->setToolTip(insightHelp(ambient.activeInsightCount()));
    }

    const bool showTimeline = deps_.state.showTimeline();
    // Stays visible while the timeline is shown even when no tool calls are active, so the button
    // that leads back to the messages does not vanish.
    timeline_->setVisible(showTimeline || !model.activeToolCalls().isEmpty());
    // The symbol and the tooltip stand for the view a click leads to, not for the one on show.
    timeline_->setText(showTimeline ? QStringLiteral("\u2630") : QStringLiteral("\u2581\u2583\u2586"));
    timeline_->setProperty("iconKey",
                           showTimeline ? QStringLiteral("list.bullet") : QStringLiteral("chart.bar.xaxis"));
    timeline_->setToolTip(showTimeline ? QStringLiteral("Show messages") : QStringLiteral("Show timeline"));
    MessageRowStyle::setForeground(*timeline_,
                                   color(showTimeline ? palette.effectiveAccent() : palette.textMuted()));

    const std::optional<EnhancedAIModel>& current = model.aiService()->currentModel();
    // With no current model in the service, the picker names the view model's effective model.
    const QString name = current ? current->displayName : model.effectiveModel().displayName;
    picker_->setText(shownAsTyped(name) + (local ? QStringLiteral("  LOCAL") : QString()) +
                     QStringLiteral("  \u2304"));
    const QString pickerSymbol = local ? QStringLiteral("desktopcomputer") : QStringLiteral("sparkles");
    picker_->setProperty("iconKey", pickerSymbol);
    const QColor secondary = color(Color::textSecondary());
    MessageRowStyle::setForeground(*picker_, secondary);
    const int pickerSide = QFontMetrics(picker_->font()).height();
    showTinted(*picker_, pickerIcon_, {pickerSymbol, secondary, pickerSide, devicePixelRatioF()});

    // The whole note on hover; the bar keeps room for the rest.
    constexpr int kNoteWidth = 320;
    const std::optional<QString>& note = model.aiService()->selectionNote();
    modelNote_->setVisible(note.has_value());
    // Without a note, the text, tooltip and accessible name are all emptied, so an earlier note
    // does not linger in any of them.
    modelNote_->setText(note ? elidedAtWord(*note, modelNote_->fontMetrics(), kNoteWidth) : QString());
    modelNote_->setToolTip(note.value_or(QString()));
    modelNote_->setAccessibleName(note.value_or(QString()));
    MessageRowStyle::setForeground(*modelNote_, SystemColor::orange());
    // paintEvent() draws the bar's own fill and edge from the palette, so a theme change needs
    // this repaint besides the children's updates.
    update();
}

// shown holds the request last drawn on this button. An equal request returns before an icon is
// rendered, which spares that work on the many signals that lead to refresh().
void ChatTopBarView::showTinted(QToolButton& button, TintedIcon& shown, TintedIcon wanted) {
    if (wanted == shown) {
        return;
    }
    button.setIconSize(QSize(wanted.side, wanted.side));
    button.setIcon(QIcon(IconMap::tinted(wanted.symbol, wanted.side, wanted.color, wanted.ratio)));
    // Recorded last, because the move may empty wanted and the lines above still read it.
    shown = std::move(wanted);
}

// Fills the menu first, since a caller may read its rows without opening it, and then aboutToShow
// has not fired.
QMenu* ChatTopBarView::modelMenu() {
    fillModelMenu();
    return modelMenu_;
}

void ChatTopBarView::fillModelMenu() {
    // Clearing deletes the actions the menu owns, and their connections with them, so repeated
    // filling piles up neither rows nor handlers.
    modelMenu_->clear();
    const std::optional<EnhancedAIModel>& current = deps_.viewModel.aiService()->currentModel();
    // This list fixes the order of the sections, and a provider left out of it gets no rows.
    for (const AIProvider provider : {AIProvider::anthropic, AIProvider::openAI, AIProvider::google,
                                      AIProvider::openRouter, AIProvider::ollama}) {
        const QList<EnhancedAIModel> models = deps_.viewModel.modelRegistry().getModels(provider);
        // Skipped before the heading is added, so no section stands empty.
        if (models.isEmpty()) {
            continue;
        }
        modelMenu_->addSection(displayName(provider));
        for (const EnhancedAIModel& model : models) {
            QAction* row = modelMenu_->addAction(shownAsTyped(model.displayName));
            // Only the chosen row is made checkable, so a click on another row triggers the
            // selection without toggling a mark of its own.
            const bool chosen = current && current->id == model.id;
            row->setCheckable(chosen);
            row->setChecked(chosen);
            // The provider and the model are captured by value, because the loop's variables and
            // the list are gone by the time a row is clicked.
            connect(row, &QAction::triggered, this,
                    [this, provider, model] { deps_.viewModel.selectProviderAndModel(provider, model); });
        }
    }
    modelMenu_->addSeparator();
    // A single ampersand in an action's text marks a shortcut letter and is not drawn; doubled, it
    // shows as one.
    connect(modelMenu_->addAction(
                QStringLiteral("\u2699 All models & settings…").replace(u'&', QStringLiteral("&&"))),
            &QAction::triggered, this, [this] {
                // The tab is set before the settings are shown, so it is already in the state when
                // showing them is announced.
                deps_.state.setSettingsInitialTab(QStringLiteral("providers"));
                deps_.state.setShowSettings(true);
            });
}

// The edge is drawn over the fill as a line one pixel high along the bottom: in a bar 48 high it
// covers row 47.
void ChatTopBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ThemePalette palette = deps_.theme.palette();
    painter.fillRect(rect(), MessageRowStyle::resolve(palette.bgCard(), *this));
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     MessageRowStyle::resolve(palette.borderCrisp(), *this));
}

} // namespace tolva

#include "moc_chat_top_bar.cpp"
