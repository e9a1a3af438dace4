/*
 * Runs the content of the main window as a person would, with keys, mouse and sheets, in a shown
 * and active window. The fixture joins a ContentView to a view model, layout options, window
 * state, an event bus and a clock that the tests advance by hand. Input goes in through the
 * focused widget, the shortcut registry or the state objects, and the outcome is read from the
 * state, the stored defaults, the widgets or signal spies. The rule for showing the right panel is
 * also checked alone, as a table.
 */
#include "engine/chat_view_model_harness.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/input_text_view.h"
#include "ui/chat/native_text_input_container.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/composer_section.h"
#include "ui/shell/content_view.h"
#include "ui/shell/keyboard_shortcut_overlay.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/modal_manager.h"
#include "ui/shell/panel_layout_view.h"
#include "ui/shell/placeholder_view.h"
#include "ui/shell/shortcut_registry.h"
#include "ui/shell/window_opener.h"
#include "ui/statusbar/performance_advisor.h"
#include "ui/statusbar/status_bar_view.h"
#include "ui/statusbar/status_chip.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The first row meets every condition and each later row breaks one, so a failing row points at
// the condition that was lost. The selected tab can break it in two ways: "chat" is a tab without
// a panel, "nonsense" no tab at all.
TEST(PanelLayoutRules, ShowRightPanelNeedsEveryCondition) {
    struct Case {
        const char* name;
        bool panelVisible;
        bool zen;
        bool collapsed;
        const char16_t* selected;
        bool expected;
    };
    const Case cases[] = {
        {"git, expanded", true, false, false, u"git", true},
        {"chat", true, false, false, u"chat", false},
        {"a name of no tab", true, false, false, u"nonsense", false},
        {"collapsed (first launch)", true, false, true, u"git", false},
        {"zen mode", true, true, false, u"git", false},
        {"panel option off", false, false, false, u"build", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            PanelLayoutView::showRightPanel(c.panelVisible, c.zen, c.collapsed, QStringView(c.selected)),
            c.expected);
    }
}

// Options, state and theme are built on the same defaults, which lets a test change a setting
// through one object and read the stored value back. The declaration order below matters, since
// later members take references to earlier ones.
class WindowShellTest : public testing::Test {
protected:
    WindowShellTest() {
        window.resize(1200, 760);
        window.show();
        window.activateWindow();
        // Keys and focus reach only an active window, so nothing below would work before this. The
        // check is an EXPECT because the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ShortcutRegistry& registry() { return view->shortcuts(); }
    InputTextView& composer() {
        return view->chatColumn().composerSection().composer().textField().textView();
    }
    // Sends the key where a real keyboard would, to the focused widget, and to the content view if
    // nothing has the focus. Where the focus is can change the outcome: in the composer
    // Ctrl+Shift+Z is Redo, elsewhere it toggles zen mode.
    void press(QKeySequence key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view;
        QTest::keySequence(target, key);
    }

    // Fixed readings, so that the advisor's input does not depend on the machine running the
    // tests: 1 MiB resident out of 8 GiB of memory, with a nominal thermal state.
    class QuietReadings final : public PerformanceReadings {
    public:
        ThermalState thermalState() const override { return ThermalState::nominal; }
        MemoryReading memory() const override { return {}; }
        std::optional<quint64> residentBytes() const override { return 1ULL << 20; }
        quint64 physicalMemoryBytes() const override { return 8ULL << 30; }
    };

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    UserDefaults& defaults = harness.defaults;
    LayoutOptions options{defaults};
    MainWindowUIState state{defaults, harness.clock};
    ThemeManager theme{defaults};
    EventBus bus;
    QuietReadings readings;
    PerformanceAdvisor advisor{readings, harness.clock};
    // The window owns the content view and deletes it in its destructor. It is declared after all
    // that the view refers to, so those objects are still alive at that moment.
    QWidget window;
    ContentView* view = new ContentView(
        ContentViewDependencies{
            .viewModel = viewModel,
            .themeManager = theme,
            .layoutOptions = options,
            .state = state,
            .eventBus = bus,
            .clock = harness.clock,
            .performanceAdvisor = &advisor,
            .connectionMonitor = &harness.connection,
        },
        &window);
    // An initialiser rather than a constructor statement, it runs after window and view exist and
    // before the constructor shows the window. The window owns the layout; the member is only a
    // pointer to it.
    QVBoxLayout* column = [this] {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        return layout;
    }();
};

TEST_F(WindowShellTest, TheSplitOpensWithThePanelAndKeepsItsWidthBetweenTheLimits) {
    PanelLayoutView& split = view->panelLayout();
    EXPECT_EQ(split.rightPanelContent(), nullptr);

    // The tab is chosen while the panel is still collapsed; opening it afterwards must bring up
    // that tab and no other.
    state.setSelectedPanelRaw(QStringLiteral("build"));
    state.setRightPanelCollapsed(false);
    // Lets the splitter lay itself out; its sizes are read right after.
    QCoreApplication::processEvents();
    ASSERT_NE(split.rightPanelContent(), nullptr);
    EXPECT_EQ(split.rightPanelContent()->objectName(), QStringLiteral("BuildConsolePanel"));
    EXPECT_EQ(split.splitter().sizes().at(1), PanelLayoutView::kPanelIdealWidth);

    // Dragging the divider as far as it goes either way.
    QSplitter& splitter = split.splitter();
    // The splitter sizes the wrapper around the content, so the limits are measured on the parent.
    QWidget& panel = *split.rightPanelContent()->parentWidget();
    EXPECT_EQ(panel.width(), PanelLayoutView::kPanelIdealWidth);
    // Handle 1 is the divider between the two panes; Qt keeps handle 0 hidden at the edge.
    QSplitterHandle* handle = splitter.handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    // To the right the panel shrinks, to the left it grows. Both distances overshoot the limit, so
    // the width must stop at the minimum and then at the maximum. The grip is in the handle's own
    // coordinates and stays valid after the first drag has moved it.
    QTest::mouseMove(handle, grip + QPoint(400, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(400, 0));
    EXPECT_EQ(panel.width(), PanelLayoutView::kPanelMinimumWidth);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(700, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(700, 0));
    EXPECT_EQ(panel.width(), PanelLayoutView::kPanelMaximumWidth);

    // Another tab replaces the panel with a fresh one; zen mode removes it.
    const QPointer<QWidget> build = split.rightPanelContent();
    state.setSelectedPanelRaw(QStringLiteral("git"));
    // The old panel goes by a deferred deletion, which is carried out here; the QPointer turns
    // null only then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(build.isNull());
    EXPECT_EQ(split.rightPanelContent()->objectName(), QStringLiteral("GitPanelView"));
    options.setZenMode(true);
    EXPECT_EQ(split.rightPanelContent(), nullptr);
}

TEST_F(WindowShellTest, EveryKeyIsBoundOnceAndActs) {
    const auto& bindings = KeyboardShortcutOverlayView::bindings();
    ASSERT_EQ(bindings.size(), 20U);
    for (const auto& binding : bindings) {
        // A key gives back one name only, so if two rows shared a key, at least one of them would
        // fail here.
        EXPECT_EQ(registry().nameFor(binding.key), binding.name) << binding.name.toStdString();
    }
    // A second binding of a key is refused, and so is a second use of a name.
    EXPECT_FALSE(registry().bind(QStringLiteral("other"), QKeySequence(Qt::CTRL | Qt::Key_N), [] {}));
    EXPECT_FALSE(registry().bind(QStringLiteral("stop"), QKeySequence(Qt::CTRL | Qt::Key_K), [] {}));
    ASSERT_NE(registry().action(QStringLiteral("newConversation")), nullptr);
    EXPECT_EQ(registry().action(QStringLiteral("newConversation"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_N));

    // Qt reports a key claimed by two shortcuts as ambiguous and triggers neither. The spy is set
    // before the first press and must still be empty after the last one.
    QSignalSpy ambiguous(&registry(), &ShortcutRegistry::ambiguous);
    composer().setFocus();
    const qsizetype before = viewModel.conversations().size();
    viewModel.setUserInput(QStringLiteral("a draft"));
    // The current chat has no message yet: it is the new chat, its composer emptied.
    press(QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(viewModel.conversations().size(), before);
    EXPECT_EQ(viewModel.userInput(), QString());

    // The key the View menu shows beside "Toggle Sidebar" asks what that item
    // asks: the primary sidebar goes and comes back; the strip state stays.
    const bool collapsed = state.sidebarCollapsed();
    ASSERT_TRUE(options.primarySidebarVisible());
    // Made only now so that earlier posts do not count; the same holds for the search spy further
    // down.
    QSignalSpy toggles(&bus, &EventBus::posted);
    press(QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    ASSERT_EQ(toggles.size(), 1);
    EXPECT_EQ(toggles.front().at(0).toString(), AppNotification::kToggleSidebar);
    EXPECT_FALSE(options.primarySidebarVisible());
    press(QKeySequence(Qt::CTRL | Qt::Key_Backslash));
    EXPECT_TRUE(options.primarySidebarVisible());
    EXPECT_EQ(state.sidebarCollapsed(), collapsed);

    // The test compares with the value found, so it does not depend on whether the bar is shown by
    // default.
    const bool activity = options.activityBarVisible();
    press(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
    EXPECT_EQ(options.activityBarVisible(), !activity);

    QSignalSpy search(&bus, &EventBus::posted);
    press(QKeySequence(Qt::CTRL | Qt::Key_F));
    ASSERT_EQ(search.size(), 1);
    EXPECT_EQ(search.front().at(0).toString(), AppNotification::kToggleConversationSearch);

    // Settings is the window's own key too, bound once beside the others.
    EXPECT_EQ(registry().nameFor(WindowOpener::kSettingsKey), QStringLiteral("openSettings"));
    EXPECT_FALSE(registry().bind(QStringLiteral("other"), WindowOpener::kSettingsKey, [] {}));
    QSignalSpy settings(view, &ContentView::settingsRequested);
    press(WindowOpener::kSettingsKey);
    EXPECT_EQ(settings.size(), 1);
    EXPECT_TRUE(ambiguous.isEmpty());
}

// Pressing the key of the tab already selected flips the collapsed flag: with git it goes from
// collapsed to open, collapsed and open again. Pressing the key of another tab while the panel is
// open changes the tab and leaves the flag alone.
TEST_F(WindowShellTest, PanelKeysOpenCollapseAndReopen) {
    ASSERT_TRUE(state.rightPanelCollapsed());
    // The focus is in the composer on purpose: the panel keys have to work while someone is
    // typing.
    composer().setFocus();
    press(QKeySequence(Qt::META | Qt::Key_5));
    EXPECT_EQ(state.selectedPanelRaw(), QStringLiteral("git"));
    EXPECT_FALSE(state.rightPanelCollapsed());
    EXPECT_EQ(view->panelLayout().rightPanelContent()->objectName(), QStringLiteral("GitPanelView"));
    press(QKeySequence(Qt::META | Qt::Key_5));
    EXPECT_TRUE(state.rightPanelCollapsed());
    // Collapsing must not forget the tab, or the next press would have nothing to reopen.
    EXPECT_EQ(defaults.value(MainWindowUIState::kSelectedPanelKey).toString(), QStringLiteral("git"));
    press(QKeySequence(Qt::META | Qt::Key_5));
    EXPECT_FALSE(state.rightPanelCollapsed());

    // Chat has no panel: the key only flips the collapsed flag.
    press(QKeySequence(Qt::META | Qt::Key_1));
    EXPECT_EQ(state.selectedPanelRaw(), QStringLiteral("chat"));
    EXPECT_FALSE(state.rightPanelCollapsed());
    EXPECT_EQ(view->panelLayout().rightPanelContent(), nullptr);
    press(QKeySequence(Qt::META | Qt::Key_1));
    EXPECT_TRUE(state.rightPanelCollapsed());
}

TEST_F(WindowShellTest, EscapeClosesTheSearchBarFirstThenLeavesZenMode) {
    KeyboardShortcutOverlayView& overlay = view->shortcutOverlay();
    // With neither search nor zen mode on, Escape has nothing to leave and must not switch zen
    // mode on.
    overlay.escape();
    EXPECT_FALSE(options.zenMode());

    composer().setFocus();
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // In the composer the key is the text field's Redo.
    EXPECT_FALSE(options.zenMode());
    // Away from the composer the same key reaches the shortcut.
    view->setFocus();
    press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    ASSERT_TRUE(options.zenMode());
    EXPECT_EQ(defaults.value(LayoutOptions::kZenModeKey).toBool(), true);

    // Now both are on. Each press undoes one of them, so the first may close the search only and
    // the second ends zen mode, in the stored value too.
    viewModel.setConversationSearchVisible(true);
    press(QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(viewModel.conversationSearchVisible());
    EXPECT_TRUE(options.zenMode());
    press(QKeySequence(Qt::Key_Escape));
    EXPECT_FALSE(options.zenMode());
    EXPECT_EQ(defaults.value(LayoutOptions::kZenModeKey).toBool(), false);
}

TEST_F(WindowShellTest, StopAndExportActOnlyWhenThereIsSomethingToAct) {
    KeyboardShortcutOverlayView& overlay = view->shortcutOverlay();
    // Stopping while idle changes nothing. The second call, on a paused run, must clear both
    // flags, or the pause would outlast the run it belongs to.
    overlay.stop();
    EXPECT_FALSE(viewModel.isLoading());
    viewModel.setIsLoading(true);
    viewModel.setIsPaused(true);
    overlay.stop();
    EXPECT_FALSE(viewModel.isLoading());
    EXPECT_FALSE(viewModel.isPaused());

    viewModel.setCurrentConversation(std::nullopt);
    // trigger() returns true because the action could run; with no conversation it opens no
    // dialog. Behind a sheet the same call returns false, as the next test shows.
    EXPECT_TRUE(registry().trigger(QStringLiteral("exportMarkdown")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowShellTest, NothingFiresBehindASheetAndClosingItRefocusesTheComposer) {
    state.setShowProfile(true);
    QDialog* sheet = view->modalManager().profileSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet has to be on screen before keys are sent to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    const qsizetype before = viewModel.conversations().size();
    EXPECT_FALSE(registry().trigger(QStringLiteral("newConversation")));
    // Asks again by way of a real key, sent to the sheet because that is the window a person would
    // be typing in.
    QTest::keySequence(sheet, QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(viewModel.conversations().size(), before);
    QSignalSpy settings(view, &ContentView::settingsRequested);
    QTest::keySequence(sheet, WindowOpener::kSettingsKey);
    EXPECT_TRUE(settings.isEmpty());

    // Moves the focus off the composer first, so that its return can only come from closing the
    // sheet.
    view->setFocus();
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(state.showProfile());
    // The refocus is due 150 ms after the sheet closes: at 149 ms it must not have happened, one
    // millisecond later it must.
    harness.clock.advance(std::chrono::milliseconds(149));
    EXPECT_FALSE(state.messageFieldFocused());
    harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(state.messageFieldFocused());
}

TEST_F(WindowShellTest, TheProfileLeadsOnToSettingsAfterItsSheetClosed) {
    // An empty list gives the profile known totals, zero conversations and zero messages.
    viewModel.setConversations({});
    state.setShowProfile(true);
    QDialog* sheet = view->modalManager().profileSheet();
    ASSERT_NE(sheet, nullptr);
    auto* profile = sheet->findChild<ProfileView*>();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->values().totalConversations, 0);
    EXPECT_EQ(profile->values().totalMessages, 0);

    QSignalSpy settings(view, &ContentView::settingsRequested);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("OpenSettings")), Qt::LeftButton);
    EXPECT_FALSE(state.showProfile());
    // The sheet closes at once, but settings are asked for only after 300 ms, tested one
    // millisecond short and then on time. By then the 150 ms refocus of the composer has passed as
    // well.
    harness.clock.advance(std::chrono::milliseconds(299));
    EXPECT_TRUE(settings.isEmpty());
    harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(settings.size(), 1);
    EXPECT_TRUE(state.messageFieldFocused());
}

TEST_F(WindowShellTest, TheThreadSheetKeepsItsMinimumSize) {
    state.setShowThreadNavigation(true);
    QDialog* sheet = view->modalManager().threadNavigationSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->resize(100, 100);
    // The request for 100 by 100 is held at the minimum. The checks accept more, since the content
    // may need a larger size.
    EXPECT_GE(sheet->width(), 320);
    EXPECT_GE(sheet->height(), 400);
    // Closing the dialog itself must clear the flag that opened it, or setting the flag to true
    // again would be no change.
    sheet->reject();
    EXPECT_FALSE(state.showThreadNavigation());
}

TEST_F(WindowShellTest, TheColumnCarriesTheStatusBar) {
    StatusBarView& bar = view->chatColumn().statusBar();
    EXPECT_EQ(bar.objectName(), QStringLiteral("StatusBarView"));
    viewModel.setErrorMessage(QStringLiteral("x"));
    // isHidden() looks at the indicator's own setting and not at whether its parents are on
    // screen.
    EXPECT_FALSE(bar.errorIndicator().isHidden());
}

} // namespace
} // namespace tolva
