/*
 * Checks the window's UI state on a manual clock and a defaults store kept in a file. Panel and
 * flag values are read from the store, so writes through the setters and writes made directly to
 * the keys must both show up and be announced. The toast and the focus requests are timed on the
 * clock, which moves only when a test advances it, so the tests can stop just before and exactly
 * at a deadline.
 */
#include "support/qt_printers.h"
#include "ui/kit/defaults_file.h"
#include "ui/shell/main_window_ui_state.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

class MainWindowUIStateTest : public testing::Test {
protected:
    // The order matters: the store is opened from the file, and the state is built on the store
    // and the clock, so it is destroyed before either of them.
    test::DefaultsFile file;
    std::unique_ptr<UserDefaults> defaults = file.open();
    ManualClock clock;
    MainWindowUIState state{*defaults, clock};
};

TEST_F(MainWindowUIStateTest, AFreshInstallationStartsExpandedOnChatWithThePanelCollapsed) {
    EXPECT_FALSE(state.sidebarCollapsed());
    EXPECT_EQ(state.selectedPanelRaw(), QStringLiteral("chat"));
    EXPECT_EQ(state.selectedPanel(), PanelTab::chat);
    EXPECT_TRUE(state.rightPanelCollapsed());
    EXPECT_FALSE(state.showFPSOverlay());
    EXPECT_FALSE(state.showSettings());
    EXPECT_FALSE(state.settingsInitialTab().has_value());
    EXPECT_FALSE(state.messageFieldFocused());
    EXPECT_FALSE(state.modeToastText().has_value());
    // Building the state and reading its defaults must not create the file.
    EXPECT_FALSE(QFileInfo::exists(file.path()));
}

TEST_F(MainWindowUIStateTest, StoredValuesAreTheUserDefaultKeysWhoeverWritesThem) {
    state.setSidebarCollapsed(true);
    state.setSelectedPanel(PanelTab::spm);
    state.setRightPanelCollapsed(false);
    EXPECT_EQ(defaults->value(MainWindowUIState::kSidebarCollapsedKey), QJsonValue(true));
    EXPECT_EQ(defaults->value(MainWindowUIState::kSelectedPanelKey), QJsonValue(QStringLiteral("spm")));
    EXPECT_EQ(defaults->value(MainWindowUIState::kRightPanelCollapsedKey), QJsonValue(false));
    // What quitting does: the store writes its changes late.
    defaults->flush();
    // A second store opened on the same file sees only what has been written to disk, which is why
    // the flush comes first.
    EXPECT_TRUE(MainWindowUIState(*file.open(), clock).sidebarCollapsed());

    // The build service opens its panel by writing the keys itself.
    QSignalSpy panel(&state, &MainWindowUIState::selectedPanelChanged);
    // Both spies start after the setters above, so they count only the direct writes to the store.
    // The panel was left on spm and the flag on false, which makes each write below a change.
    QSignalSpy collapsed(&state, &MainWindowUIState::rightPanelCollapsedChanged);
    defaults->set(MainWindowUIState::kSelectedPanelKey, QStringLiteral("build"));
    defaults->set(MainWindowUIState::kRightPanelCollapsedKey, true);
    EXPECT_EQ(panel.count(), 1);
    EXPECT_EQ(collapsed.count(), 1);
    EXPECT_EQ(state.selectedPanel(), PanelTab::build);
    EXPECT_TRUE(state.rightPanelCollapsed());
}

TEST_F(MainWindowUIStateTest, AStoredPanelThatNamesNoTabSelectsChatAndMistypedFlagsReadAsDefaults) {
    // An unknown name, an empty string and a number all fall back to chat. The lookup gives a
    // usable tab whatever the store holds.
    for (const QJsonValue& stored :
         {QJsonValue(QStringLiteral("Packages")), QJsonValue(QString()), QJsonValue(3)}) {
        defaults->set(MainWindowUIState::kSelectedPanelKey, stored);
        EXPECT_EQ(state.selectedPanel(), PanelTab::chat);
    }
    // Values of the wrong type are not converted. The text "false" leaves the panel at its default
    // of collapsed, and the number 1 does not turn the overlay on.
    defaults->set(MainWindowUIState::kRightPanelCollapsedKey, QStringLiteral("false"));
    defaults->set(MainWindowUIState::kShowFPSOverlayKey, 1);
    EXPECT_TRUE(state.rightPanelCollapsed());
    EXPECT_FALSE(state.showFPSOverlay());
}

TEST_F(MainWindowUIStateTest, TheModeToastHidesTwoSecondsAfterTheLatestSwitch) {
    state.showModeToast(AgentMode::plan);
    EXPECT_EQ(state.modeToastText(), QStringLiteral("Switched to Plan mode"));
    clock.advance(1s);
    state.showModeToast(AgentMode::fullStack);
    EXPECT_EQ(state.modeToastText(), QStringLiteral("Switched to Build mode"));

    clock.advance(1500ms); // 2.5 s after the first switch
    EXPECT_EQ(state.modeToastText(), QStringLiteral("Switched to Build mode"));
    // This makes 2 s since the second switch, so the toast goes now. Had the first timer not been
    // replaced, the toast would already have gone 2 s after the first switch.
    clock.advance(500ms);
    EXPECT_FALSE(state.modeToastText().has_value());

    state.showModeToast(AgentMode::spec);
    EXPECT_EQ(state.modeToastText(), QStringLiteral("Switched to Spec mode"));
}

TEST_F(MainWindowUIStateTest, EachFocusRestoreAsksForFocusAfterItsDelay) {
    QSignalSpy focus(&state, &MainWindowUIState::messageFieldFocusedChanged);
    // The delay is 150 ms for each request on its own. Requests at 0 and 100 ms fall due at 150
    // and 250 ms, so the second neither replaces nor postpones the first.
    state.restoreFocus();
    clock.advance(100ms);
    state.restoreFocus();
    EXPECT_EQ(focus.count(), 0);

    clock.advance(50ms);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(state.messageFieldFocused());
    clock.advance(100ms);
    // The second request is announced too, although the flag is already set.
    EXPECT_EQ(focus.count(), 2);
    EXPECT_TRUE(state.messageFieldFocused());
}

TEST_F(MainWindowUIStateTest, PendingRequestsDieWithTheState) {
    {
        MainWindowUIState closing(*defaults, clock);
        closing.restoreFocus();
        closing.showModeToast(AgentMode::plan);
        // One timer belongs to the focus request and one to the toast. The fixture's own state has
        // asked for nothing, so the count covers the inner state alone.
        EXPECT_EQ(clock.pendingTimerCount(), 2);
    }
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    // Goes past both delays, so a callback that outlived the state would run here.
    clock.advance(3s);
}

} // namespace
} // namespace tolva
