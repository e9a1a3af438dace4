#include "desktop_app.h"
#include "ui/kit/layout_options.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/keyboard_shortcut_overlay.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/shortcut_registry.h"

#include <QDialog>
#include <QProcess>
#include <QSignalSpy>

namespace tolva::test {
namespace {

using namespace Qt::StringLiterals;

class WindowShortcutsDesktopTest : public DesktopApp {
protected:
    bool defaultIs(const QString& name, const QJsonValue& value) {
        return pumpUntil([&] { return harness.defaults.value(name) == value; }, kPatienceMs);
    }
};

TEST_F(WindowShortcutsDesktopTest, EveryShortcutActsFromTheComposerAndNoneIsAmbiguous) {
    answerWith(u"Working on it."_s, 1);
    ContentView& content = launch();
    MainWindow& window = app->mainWindow();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    InputTextView& field = content.chatColumn().composerSection().composer().textField().textView();
    field.setFocus();
    ASSERT_TRUE(pumpUntil([&] { return field.hasFocus(); }));
    LayoutOptions& options = app->state().layoutOptions();
    QSignalSpy ambiguous(&content.shortcuts(), &ShortcutRegistry::ambiguous);
    QSignalSpy posted(&bus, &EventBus::posted);

    // The chat at launch is empty, so a new chat is this one with its composer emptied.
    const qsizetype conversations = vm().conversations().size();
    vm().setUserInput(u"a draft"_s);
    key(u"ctrl+n"_s);
    EXPECT_TRUE(pumpUntil([&] { return vm().userInput().isEmpty(); }, kPatienceMs));
    EXPECT_EQ(vm().conversations().size(), conversations);

    // The key is the menu's Toggle Sidebar: it hides or shows the sidebar.
    const bool sidebar = options.primarySidebarVisible();
    key(u"ctrl+backslash"_s);
    EXPECT_TRUE(pumpUntil([&] { return options.primarySidebarVisible() != sidebar; }, kPatienceMs));

    const bool activity = options.activityBarVisible();
    key(u"ctrl+alt+a"_s);
    EXPECT_TRUE(pumpUntil([&] { return options.activityBarVisible() != activity; }, kPatienceMs));

    key(u"ctrl+f"_s);
    EXPECT_TRUE(pumpUntil(
        [&] {
            return std::ranges::any_of(posted, [](const QList<QVariant>& args) {
                return args.at(0).toString() == AppNotification::kToggleConversationSearch;
            });
        },
        kPatienceMs));

    // Ctrl+Shift+Z is Redo in the composer, zen mode elsewhere.
    key(u"ctrl+shift+z"_s);
    QTest::qWait(300);
    EXPECT_FALSE(options.zenMode());
    content.setFocus();
    key(u"ctrl+shift+z"_s);
    EXPECT_TRUE(pumpUntil([&] { return options.zenMode(); }, kPatienceMs));
    // Ctrl+F opened the search bar: the first Escape closes it, the next leaves
    // zen mode.
    EXPECT_TRUE(vm().conversationSearchVisible());
    key(u"Escape"_s);
    EXPECT_TRUE(pumpUntil([&] { return !vm().conversationSearchVisible(); }, kPatienceMs));
    EXPECT_TRUE(options.zenMode());
    key(u"Escape"_s);
    EXPECT_TRUE(pumpUntil([&] { return !options.zenMode(); }, kPatienceMs));

    // Ctrl+L brings the focus back to the composer.
    content.setFocus();
    key(u"ctrl+l"_s);
    EXPECT_TRUE(pumpUntil([&] { return field.hasFocus(); }, kPatienceMs));

    // Meta+digit: each panel key selects its tab; Meta+5 opens, collapses, opens.
    const std::pair<const char16_t*, const char16_t*> panels[] = {
        {u"super+2", u"files"}, {u"super+3", u"preview"},  {u"super+4", u"simulator"},
        {u"super+6", u"tests"}, {u"super+7", u"terminal"}, {u"super+8", u"spm"},
        {u"super+9", u"docs"},  {u"super+0", u"memory"},   {u"super+1", u"chat"}};
    for (const auto& [combination, tab] : panels) {
        key(QString::fromUtf16(combination));
        EXPECT_TRUE(defaultIs(MainWindowUIState::kSelectedPanelKey, QString::fromUtf16(tab)))
            << QString::fromUtf16(combination).toStdString();
    }
    key(u"super+5"_s);
    EXPECT_TRUE(defaultIs(MainWindowUIState::kSelectedPanelKey, u"git"_s));
    EXPECT_TRUE(defaultIs(MainWindowUIState::kRightPanelCollapsedKey, false));
    key(u"super+5"_s);
    EXPECT_TRUE(defaultIs(MainWindowUIState::kRightPanelCollapsedKey, true));
    key(u"super+5"_s);
    EXPECT_TRUE(defaultIs(MainWindowUIState::kRightPanelCollapsedKey, false));

    // Ctrl+E without a conversation does nothing; Ctrl+Shift+L asks for the customizer.
    vm().setCurrentConversation(std::nullopt);
    field.setFocus();
    key(u"ctrl+e"_s);
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    key(u"ctrl+shift+l"_s);
    QWidget* customizer = nullptr;
    EXPECT_TRUE(pumpUntil(
        [&] { return (customizer = window.findChild<QDialog*>(u"LayoutCustomizerSheet"_s)) != nullptr; },
        kPatienceMs));
    if (customizer) {
        customizer->close();
    }

    // Ctrl+. stops a run whose answer stalls on the loopback server.
    vm().createNewConversation();
    field.setFocus();
    send(content, u"Start something long"_s);
    ASSERT_TRUE(pumpUntil([&] { return vm().isLoading(); }, kPatienceMs));
    key(u"ctrl+period"_s);
    EXPECT_TRUE(pumpUntil([&] { return !vm().isLoading(); }, kPatienceMs));
    server.releaseStalls();

    // Ctrl+, is the window's own key now: it opens the settings window.
    field.setFocus();
    key(u"ctrl+comma"_s);
    EXPECT_TRUE(
        pumpUntil([&] { return app->settingsWindow() && app->settingsWindow()->isVisible(); }, kPatienceMs));

    EXPECT_TRUE(ambiguous.isEmpty());
}

} // namespace
} // namespace tolva::test
