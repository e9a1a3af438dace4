/*
 * Builds the settings window, with the sidebar at the left and one scrolling page at the right. A
 * selection goes into state_, whose selectedTabChanged leads to showTab; that deletes the old page
 * and lets buildTab make the new one. A tab requested through the router reaches state_ by way of
 * takePendingTab. Pages exist only while selected, so they take their inputs from deps_ anew each
 * time, and what must outlast them is kept in state_.
 */
#include "ui/settings/settings_window.h"

#include "engine/chat_view_model.h"
#include "ui/kit/scroll_area_content.h"
#include "ui/settings/account_tab.h"
#include "ui/settings/appearance_tab.h"
#include "ui/settings/behavior_tab.h"
#include "ui/settings/brain_settings_view.h"
#include "ui/settings/general_tabs.h"
#include "ui/settings/mcp_servers_tab.h"
#include "ui/settings/memory_tab.h"
#include "ui/settings/presets_tab.h"
#include "ui/settings/privacy_dashboard_view.h"
#include "ui/settings/project_tab.h"
#include "ui/settings/providers_tab.h"
#include "ui/settings/settings_sidebar.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/skills_tab.h"
#include "ui/settings/soul_editor.h"
#include "ui/settings/streaming_tabs.h"
#include "ui/settings/tools_tab.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

namespace tolva {

SettingsWindow::SettingsWindow(SettingsWindowDependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window), deps_(std::move(dependencies)) {
    setObjectName(QStringLiteral("SettingsWindow"));
    setMinimumSize(kMinimumSize);
    resize(kIdealSize);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    // Dragging the handle stops at a side's minimum width instead of folding it away.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    layout->addWidget(splitter_);

    auto* sidebarColumn = new RoundedPanel(deps_.theme, &ThemePalette::bgDark, {}, 0, splitter_);
    auto* sidebarLayout = new QVBoxLayout(sidebarColumn);
    sidebarLayout->setContentsMargins(8, 10, 8, 10);
    sidebar_ = new SettingsSidebar(deps_.theme, state_, sidebarColumn);
    sidebarLayout->addWidget(sidebar_);
    // The width limits belong to the column, which includes the margins, and are lifted from the
    // tree inside it. At 200 pixels the column leaves the tree 200 - 8 - 8 = 184, so a minimum of
    // 200 on the tree itself would not fit.
    sidebarColumn->setMinimumWidth(SettingsSidebar::kMinimumWidth);
    sidebarColumn->setMaximumWidth(SettingsSidebar::kMaximumWidth);
    sidebar_->setMinimumWidth(0);
    sidebar_->setMaximumWidth(QWIDGETSIZE_MAX);
    splitter_->addWidget(sidebarColumn);

    scroll_ = new QScrollArea(splitter_);
    scroll_->setObjectName(QStringLiteral("SettingsDetail"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, which is why the horizontal scroll bar can be
    // off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget below makes the scroll area its owner.
    auto* detail = new RoundedPanel(deps_.theme, &ThemePalette::bgDark, {}, 0);
    auto* detailRow = new QHBoxLayout(detail);
    detailRow->setContentsMargins(0, 0, 0, 0);
    detailRow->setSpacing(0);
    column_ = new QWidget(detail);
    column_->setObjectName(QStringLiteral("SettingsContentColumn"));
    column_->setMaximumWidth(kContentMaximumWidth);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(kContentPadding, kContentPadding, kContentPadding, kContentPadding);
    columnLayout->setSpacing(0);
    // This stretch stays the last item. showTab inserts the page above it, and it takes the spare
    // height, so a short page sits at the top.
    columnLayout->addStretch();
    // With stretch 1 against the spacer's 0, the column takes all the extra width until it reaches
    // its maximum.
    detailRow->addWidget(column_, 1);
    // Past 720 pixels the space at the right stays empty.
    detailRow->addStretch(0);
    scroll_->setWidget(detail);
    // Tabs fill in rows after they are shown (servers and skills read from disk).
    followContentSize(*scroll_);
    splitter_->addWidget(scroll_);
    // The indexes follow the order of the addWidget calls: 0 is the sidebar column, 1 the scroll
    // area. When the window grows, the extra width goes to the page.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({SettingsSidebar::kIdealWidth, kIdealSize.width() - SettingsSidebar::kIdealWidth});

    connect(&state_, &SettingsViewState::selectedTabChanged, this, &SettingsWindow::showTab);
    connect(&deps_.router, &SettingsRouter::pendingTabChanged, this, &SettingsWindow::takePendingTab);
    connect(&deps_.theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    if (deps_.initialTab) {
        state_.setSelectedTab(*deps_.initialTab);
    }
    // Called directly because setSelectedTab emits nothing for the tab already selected. With no
    // initial tab, or with account, which is the default, no signal would bring up the first page.
    showTab(state_.selectedTab());
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Only a show by the program picks up a tab requested before the window was visible.
    if (!event->spontaneous()) {
        takePendingTab();
    }
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A close that was refused leaves the window open, so `closed` is not emitted for it.
    if (event->isAccepted()) {
        Q_EMIT closed();
    }
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    // The temporary painter ends with this statement, so it is finished before paintEvent returns.
    QPainter(this).fillRect(rect(), SettingsStyle::resolve(&ThemePalette::bgDark, deps_.theme));
}

void SettingsWindow::takePendingTab() {
    // Select, then clear, in one step: no request is lost between the two.
    if (const std::optional<SettingsTab> tab = deps_.router.pendingTab()) {
        state_.setSelectedTab(*tab);
        deps_.router.setPendingTab(std::nullopt);
    }
}

// The callback runs before the window closes, and an unset one is skipped. close() goes through
// closeEvent, so `closed` is emitted just as when the user closes the window.
void SettingsWindow::restartOnboarding() {
    if (deps_.restartOnboarding) {
        deps_.restartOnboarding();
    }
    // This window, whichever window is active.
    close();
}

// Replaces the page at once rather than through deleteLater, so it must not be called from code
// still running inside the old page. std::exchange clears tabContent_ before the delete, so
// nothing that runs during the destruction can find the dying page through it.
void SettingsWindow::showTab(SettingsTab tab) {
    setWindowTitle(label(tab));
    auto* columnLayout = static_cast<QVBoxLayout*>(column_->layout());
    // The tab before goes with everything it built.
    delete std::exchange(tabContent_, nullptr);
    tabContent_ = buildTab(tab, column_);
    // Records on the page itself which tab it shows, by raw value.
    tabContent_->setProperty(kTabProperty, rawValue(tab));
    columnLayout->insertWidget(0, tabContent_);
    // Shown now, not at the next turn of the event loop: its appear actions run
    // as part of the selection.
    tabContent_->show();
    // The scroll bar is shared by all pages; without this a new page could open at the position of
    // the last one.
    scroll_->verticalScrollBar()->setValue(0);
}

// Returns a new widget owned by `parent`, never null, since showTab uses the result unchecked. The
// pages given state_ can keep their edits there when they are deleted.
QWidget* SettingsWindow::buildTab(SettingsTab tab, QWidget* parent) {
    switch (tab) {
    case SettingsTab::account:
        return new AccountTab(deps_.theme, parent);
    case SettingsTab::providers:
        return new ProvidersTab(state_,
                                ProviderSettingsServices{.registry = deps_.registry,
                                                         .localModels = deps_.localModels,
                                                         .keyCheckTimeout = deps_.keyCheckTimeout},
                                deps_.theme, parent);
    case SettingsTab::behavior:
        return new BehaviorTab(deps_.viewModel, deps_.defaults, deps_.theme, parent);
    case SettingsTab::streaming:
        return new StreamingTab(deps_.defaults, deps_.theme, parent);
    case SettingsTab::advanced:
        return new AdvancedTab(deps_.defaults, deps_.theme, parent);
    case SettingsTab::appearance:
        return new AppearanceTab(deps_.theme, deps_.defaults, parent);
    case SettingsTab::tools:
        return new ToolsTab(deps_.defaults, deps_.theme, state_, parent);
    case SettingsTab::presets:
        return new PresetsTab(deps_.viewModel, deps_.defaults, deps_.registry, deps_.theme, parent);
    case SettingsTab::project:
        return new ProjectTab(deps_.viewModel, deps_.pickFolder, deps_.theme, parent);
    case SettingsTab::skills:
        return new SkillsTab(deps_.viewModel, deps_.defaults, deps_.kelpo, deps_.theme, parent);
    case SettingsTab::mcp:
        return new MCPServersTab(state_,
                                 MCPTestServices{deps_.mcp, deps_.clock, deps_.mcpTestLimit, deps_.mcpServers,
                                                 deps_.localMCPServer},
                                 deps_.theme, parent);
    case SettingsTab::security:
        return new SecurityTab(deps_.viewModel, ExecApprovalsStorage::fileURL(), deps_.secureEnclave,
                               deps_.theme, parent);
    case SettingsTab::memory:
        return new MemoryTab(deps_.viewModel, deps_.defaults, deps_.theme, parent);
    case SettingsTab::notifications:
        // The callback is optional, and an unset one counts as false. It is asked once, when the
        // page is built, so selecting the tab again asks anew.
        return new NotificationsTab(deps_.defaults, deps_.isFocusModeActive && deps_.isFocusModeActive(),
                                    deps_.theme, parent);
    case SettingsTab::shortcuts:
        return new ShortcutsTab(deps_.theme, parent);
    case SettingsTab::updates:
        return new UpdatesTab(deps_.theme, parent);
    case SettingsTab::data: {
        // Capturing this reference by reference binds the lambdas to the view model itself, not to
        // the local name, so they remain valid after buildTab returns.
        ChatViewModel& chat = deps_.viewModel;
        return new DataTab({.exportJSON = [&chat] { chat.runExportJSONPanel(); },
                            .exportMarkdown = [&chat] { chat.runExportMarkdownPanel(false); },
                            .importJSON = [&chat] { chat.runImportPanel(); }},
                           deps_.theme, parent);
    }
    case SettingsTab::about:
        // Without a restart callback the page gets an empty function instead of a lambda, so it
        // can tell that no restart is available.
        return new AboutTab(deps_.website.value_or(QUrl(QStringLiteral(TOLVA_WEBSITE_URL))),
                            deps_.restartOnboarding ? std::function<void()>([this] { restartOnboarding(); })
                                                    : std::function<void()>(),
                            deps_.theme, parent);
    case SettingsTab::soul:
        // The working directory is read when the page is built, as it is for the brain page below.
        return new SoulSettingsView(deps_.theme, deps_.viewModel.workingDirectory(), deps_.chooseSoulFile,
                                    parent);
    case SettingsTab::brain:
        return new BrainSettingsView(deps_.brain, deps_.viewModel.workingDirectory(), deps_.theme, parent);
    case SettingsTab::privacy:
        // The hardware is read again each time this page is selected.
        return new PrivacyDashboardView(deps_.viewModel, deps_.registry, deps_.defaults, deps_.theme, {},
                                        MachineHardware::read(), parent);
    // All 21 tabs have a case above. A tab added later ends up here, and because of this default
    // the compiler may not point out the missing case.
    default:
        break;
    }
    if (deps_.placeholder) {
        // The factory must return a widget, as the result is used without a null check.
        QWidget* standIn = deps_.placeholder(label(tab), parent);
        standIn->setMinimumHeight(240);
        return standIn;
    }
    // An empty page still gives showTab something to name, insert and show.
    return new QWidget(parent);
}

} // namespace tolva

#include "moc_settings_window.cpp"
