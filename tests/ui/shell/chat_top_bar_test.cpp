#include "engine/chat_view_model_harness.h"
#include "support/font_coverage.h"
#include "support/qt_printers.h"
#include "ui/chat/agent_progress_ring.h"
#include "ui/chat/connection_status_dot.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/chat_top_bar.h"
#include "ui/shell/main_window_ui_state.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class ChatTopBarTest : public testing::Test {
protected:
    std::unique_ptr<ChatTopBarView> bar() {
        auto view =
            std::make_unique<ChatTopBarView>(ChatTopBarDependencies{.theme = theme,
                                                                    .viewModel = viewModel,
                                                                    .state = state,
                                                                    .connectionMonitor = harness.connection,
                                                                    .clock = harness.clock});
        view->resize(900, 44);
        view->show();
        return view;
    }

    Conversation open(const QString& title) {
        Conversation conversation = Conversation::make(title);
        conversation.messages = {Message::make(Message::Role::user, u"hi"_qs)};
        viewModel.setConversations({conversation});
        viewModel.setCurrentConversation(conversation);
        return conversation;
    }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
};

TEST_F(ChatTopBarTest, TheTitleRenamesTrimmedAndBlankOrEscapeKeepsTheName) {
    viewModel.setCurrentConversation(std::nullopt);
    const auto top = bar();
    EXPECT_EQ(top->titleButton()->text(), u"New Chat"_qs);
    top->titleButton()->click();
    EXPECT_TRUE(top->isEditingTitle());
    EXPECT_EQ(top->titleField()->text(), QString());
    top->commitTitle();
    EXPECT_FALSE(top->isEditingTitle()) << "no conversation: committing only ends editing";

    open(u"Old & new"_qs);
    EXPECT_EQ(top->titleButton()->text(), u"Old && new"_qs) << "shown as typed";
    top->titleButton()->click();
    EXPECT_EQ(top->titleField()->text(), u"Old & new"_qs);
    top->titleField()->setText(u"   \n"_qs);
    top->commitTitle();
    EXPECT_EQ(viewModel.currentConversation()->title, u"Old & new"_qs);

    top->titleButton()->click();
    top->titleField()->setText(u"Renamed"_qs);
    QTest::keyClick(top->titleField(), Qt::Key_Escape);
    EXPECT_FALSE(top->isEditingTitle());
    EXPECT_EQ(viewModel.currentConversation()->title, u"Old & new"_qs);

    top->titleButton()->click();
    top->titleField()->setText(u"  Release notes\n"_qs);
    QTest::keyClick(top->titleField(), Qt::Key_Return);
    EXPECT_EQ(viewModel.currentConversation()->title, u"Release notes"_qs);
    EXPECT_EQ(top->titleButton()->text(), u"Release notes"_qs);
}

// A long title gives way to the rest of the bar: cut after a whole word at a
// narrow width, whole at a wide one, and nothing is pushed out of the bar.
TEST_F(ChatTopBarTest, ALongTitleIsCutAtAWordAndLeavesTheModelPickerInTheBar) {
    const QString title = u"Refactoring the streaming parser & its many tests, one module at a time"_qs;
    open(title);
    const auto top = bar();
    for (const int width : {620, 1600}) {
        SCOPED_TRACE(width);
        top->resize(width, 44);
        QCoreApplication::processEvents();
        for (const QWidget* child : top->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) {
                EXPECT_LE(child->geometry().right(), top->rect().right())
                    << child->objectName().toStdString();
            }
        }
        EXPECT_EQ(top->titleButton()->text(),
                  u"Refactoring the streaming parser && its many tests, one module at a time"_qs);
        const QString shown = top->shownTitle();
        if (width == 1600) {
            EXPECT_EQ(shown, title);
            EXPECT_EQ(top->titleButton()->toolTip(), u"Click to rename"_qs);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(u'\u2026')) << shown.toStdString();
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(title.startsWith(kept) && !title.at(kept.size()).isLetterOrNumber())
            << shown.toStdString();
        EXPECT_TRUE(top->titleButton()->toolTip().startsWith(title));
    }
}

TEST_F(ChatTopBarTest, HelpTextsOfTheProgressIssuesAndInsights) {
    EXPECT_EQ(ChatTopBarView::progressHelp(3, 40), u"Step 3 of 40"_qs);
    EXPECT_EQ(ChatTopBarView::progressHelp(3, 1), u"Thinking…"_qs);
    EXPECT_EQ(ChatTopBarView::progressHelp(std::nullopt, 40), u"Thinking…"_qs);
    EXPECT_EQ(ChatTopBarView::issueHelp(u"clangd"_qs, 1, 0),
              u"clangd: 1 errors, 0 warnings — open Issues"_qs);
    EXPECT_EQ(ChatTopBarView::insightHelp(1), u"1 ambient insight"_qs);
    EXPECT_EQ(ChatTopBarView::insightHelp(3), u"3 ambient insights"_qs);
}

TEST_F(ChatTopBarTest, LoadingWinsOverPausedAndTheTimelineToggleFollowsCallsOrTheFlag) {
    const auto top = bar();
    EXPECT_TRUE(top->progressRing()->isHidden());
    EXPECT_TRUE(top->pausedControls()->isHidden());
    viewModel.setIsPaused(true);
    EXPECT_FALSE(top->pausedControls()->isHidden());
    EXPECT_EQ(top->resumeButton()->accessibleName(), u"Resume agent"_qs);
    viewModel.setCurrentAgentStep(3);
    viewModel.setCurrentAgentStepMax(40);
    viewModel.setIsLoading(true);
    EXPECT_FALSE(top->progressRing()->isHidden());
    EXPECT_TRUE(top->pausedControls()->isHidden());
    EXPECT_EQ(top->progressRing()->step(), 3);
    EXPECT_EQ(top->progressRing()->maxStep(), 40);
    EXPECT_EQ(top->progressRing()->toolTip(), u"Step 3 of 40"_qs);
    viewModel.setIsLoading(false);

    EXPECT_TRUE(top->timelineToggle()->isHidden());
    state.setShowTimeline(true);
    EXPECT_FALSE(top->timelineToggle()->isHidden());
    EXPECT_EQ(top->timelineToggle()->property("iconKey").toString(), u"list.bullet"_qs);
    EXPECT_EQ(top->timelineToggle()->toolTip(), u"Show messages"_qs);
    top->timelineToggle()->click();
    EXPECT_FALSE(state.showTimeline());
    EXPECT_TRUE(top->timelineToggle()->isHidden());
    ToolCallStatus call;
    call.id = u"t"_qs;
    viewModel.setActiveToolCalls({call});
    EXPECT_FALSE(top->timelineToggle()->isHidden());
    EXPECT_EQ(top->timelineToggle()->toolTip(), u"Show timeline"_qs);
}

TEST_F(ChatTopBarTest, TheModelMenuListsTheRegistrysModelsByProviderAndOpensTheProvidersSettings) {
    const auto top = bar();
    QMenu& menu = *top->modelMenu();
    QStringList sections;
    int rows = 0;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator() && !action->text().isEmpty()) {
            sections.append(action->text());
        } else if (!action->isSeparator()) {
            ++rows;
        }
    }
    QStringList expected;
    int models = 0;
    for (const AIProvider provider : {AIProvider::anthropic, AIProvider::openAI, AIProvider::google,
                                      AIProvider::openRouter, AIProvider::ollama}) {
        const qsizetype count = harness.registry->getModels(provider).size();
        if (count > 0) {
            expected.append(displayName(provider));
        }
        models += static_cast<int>(count);
    }
    EXPECT_EQ(sections, expected);
    EXPECT_EQ(rows, models + 1);
    ASSERT_GT(models, 0);

    const AIProvider provider = AIProvider::anthropic;
    const QList<EnhancedAIModel> catalogue = harness.registry->getModels(provider);
    ASSERT_FALSE(catalogue.isEmpty());
    const QList<QAction*> actions = menu.actions();
    const auto row = std::ranges::find(actions, catalogue.back().displayName, &QAction::text);
    ASSERT_NE(row, actions.end());
    (*row)->trigger();
    ASSERT_TRUE(viewModel.aiService()->currentModel());
    EXPECT_EQ(viewModel.aiService()->currentModel()->id, catalogue.back().id);
    const QList<QAction*> after = top->modelMenu()->actions();
    EXPECT_EQ(std::ranges::count_if(after, [](const QAction* action) { return action->isChecked(); }), 1);

    menu.actions().back()->trigger();
    EXPECT_EQ(state.settingsInitialTab(), u"providers"_qs);
    EXPECT_TRUE(state.showSettings());
}

// What the bar says is drawn by the fonts the machine has: its symbols are
// icons, not pictographs that show as empty boxes. Both the local and the
// cloud look, the badge of the one and the model menu included.
TEST_F(ChatTopBarTest, EveryCharacterTheBarShowsIsInAnInstalledFont) {
    for (const AIProvider provider : {AIProvider::anthropic, AIProvider::ollama}) {
        SCOPED_TRACE(displayName(provider).toStdString());
        EnhancedAIModel model = harness.registry->getModels(AIProvider::anthropic).value(0);
        model.provider = provider;
        viewModel.selectProviderAndModel(provider, model);
        const auto top = bar();
        QCoreApplication::processEvents();
        QStringList shown;
        for (const QLabel* label : top->findChildren<QLabel*>()) {
            shown.append(label->isVisible() ? label->text() : QString());
        }
        for (const QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
            shown.append(button->isVisible() ? button->text() : QString());
        }
        for (const QAction* action : top->modelMenu()->actions()) {
            shown.append(action->text());
        }
        for (const QString& text : shown) {
            for (const char32_t character : test::charactersNoFontDraws(text)) {
                ADD_FAILURE() << "U+" << QString::number(character, 16).toUpper().toStdString() << " in \""
                              << text.toStdString() << "\"";
            }
        }
        const bool local = provider == AIProvider::ollama;
        EXPECT_EQ(top->onDeviceBadge()->isVisible(), local);
        EXPECT_FALSE(top->modelPicker()->icon().isNull()) << "the picker's symbol";
        if (local) {
            EXPECT_FALSE(top->onDeviceBadge()->icon().isNull()) << "the badge's lock";
        }
    }
}

// "On-Device" only where the chat's requests stay on this computer: the local
// server at a loopback address, not one on another host.
TEST_F(ChatTopBarTest, TheOnDeviceBadgeNeedsTheLocalServerOnThisComputer) {
    EnhancedAIModel model = harness.registry->getModels(AIProvider::anthropic).value(0);
    model.provider = AIProvider::ollama;
    viewModel.selectProviderAndModel(AIProvider::ollama, model);
    const auto top = bar();
    for (const auto& [base, onDevice] : {std::pair{"http://127.0.0.1:11434/v1", true},
                                         {"http://[::1]:11434", true},
                                         {"http://192.0.2.1:11434/v1", false}}) {
        SCOPED_TRACE(base);
        harness.registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                      QString::fromUtf8(base));
        QCoreApplication::processEvents();
        EXPECT_EQ(top->onDeviceBadge()->isVisible(), onDevice);
    }
}

TEST_F(ChatTopBarTest, TheIssueButtonOpensTheBuildPanelOnItsIssuesThroughTheStoredSettings) {
    const auto top = bar();
    EXPECT_TRUE(top->issueButton()->isHidden()) << "no language server";
    top->openIssues();
    QFile file(harness.home.file(u"config/defaults.json"_qs));
    harness.defaults.flush();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(stored.value(u"BuildConsoleTab"_qs).toString(), u"issues"_qs);
    EXPECT_EQ(stored.value(u"SelectedPanel"_qs).toString(), u"build"_qs);
    EXPECT_EQ(stored.value(u"RightPanelCollapsed"_qs), QJsonValue(false));
}

TEST_F(ChatTopBarTest, TheColumnPlacesTheBarWithItsDotAndTheDotStartsTheMonitorOnce) {
    LayoutOptions options{harness.defaults};
    ChatColumnView column(ChatColumnDependencies{.viewModel = viewModel,
                                                 .theme = theme,
                                                 .state = state,
                                                 .layoutOptions = options,
                                                 .clock = harness.clock,
                                                 .connectionMonitor = &harness.connection});
    column.resize(1000, 700);
    column.show();
    ConnectionStatusDot* dot = column.topBar().connectionDot();
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(harness.networkPath->starts, 1);
    for (int i = 0; i < 50; ++i) {
        dot->hide();
        dot->show();
    }
    EXPECT_EQ(harness.networkPath->starts, 1) << "shown 50 times, the monitor starts once";
    open(u"Shot"_qs);
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(column.topBars().grab().save(folder + u"/chat_top_bar.png"_qs));
}

} // namespace
} // namespace tolva
