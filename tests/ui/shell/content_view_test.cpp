#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/kit/color_scheme.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/command_approval_dialog.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_layout.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QJsonValue>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Keeps every folder it is given in call order, the empty string included, so a test can compare
// the whole history and not just the last value.
class RecordingWatcher final : public WorkingDirectoryWatcher {
public:
    void setWorkingDirectory(const QString& folder) override { folders.append(folder); }
    QStringList folders;
};

// Records a start request instead of launching anything; an empty list means that no start was
// asked for.
class RecordingLanguageServer final : public LanguageServerLauncher {
public:
    void start(const QString& workspaceRoot) override { roots.append(workspaceRoot); }
    QStringList roots;
};

// Member order carries the setup: the harness comes first because the others draw on its defaults,
// clock and home, and the view comes last because it receives them all. Destruction runs the other
// way, so the view goes before the things it was given.
class ContentViewTest : public testing::Test {
protected:
    // The body runs after all members are initialised, so the two project folders appear on disk
    // once the view is already built, but before any test sets them as the working directory.
    ContentViewTest() {
        QDir().mkpath(projectA);
        QDir().mkpath(projectB);
    }

    // Forgets the calls made during a test's setup, so that a later comparison with an exact list
    // sees just the calls that follow.
    void clearRecords() {
        ambient.folders.clear();
        languageServer.roots.clear();
    }

    test::ViewModelHarness harness;
    // Starting the harness is part of member initialisation, so the view model is running before
    // the options, state and view below are built.
    ChatViewModel& viewModel = harness.start();
    UserDefaults& defaults = harness.defaults;
    ManualClock& clock = harness.clock;
    LayoutOptions options{defaults};
    MainWindowUIState state{defaults, clock};
    ThemeManager theme{defaults};
    EventBus bus;
    RecordingWatcher ambient;
    RecordingLanguageServer languageServer;
    test::RecordingIndexer spotlight;
    const QString projectA = harness.home.file(QStringLiteral("projects/a"));
    const QString projectB = harness.home.file(QStringLiteral("projects/b"));
    ContentView view{ContentViewDependencies{
        .viewModel = viewModel,
        .themeManager = theme,
        .layoutOptions = options,
        .state = state,
        .eventBus = bus,
        .ambientService = ambient,
        .languageServer = languageServer,
        .conversationIndexer = spotlight,
        .clock = clock,
    }};
};

TEST_F(ContentViewTest, AssemblesTheMainLayoutAroundTheSidebarAndTheChatArea) {
    const MainLayout& layout = view.mainLayout();
    EXPECT_EQ(layout.parentWidget(), &view);
    EXPECT_EQ(layout.primarySidebarContent()->objectName(), QStringLiteral("SidebarLayoutView"));
    EXPECT_EQ(layout.chatArea()->objectName(), QStringLiteral("PanelLayoutView"));
    EXPECT_NE(layout.chatArea()->findChild<QWidget*>(QStringLiteral("ChatDetailView")), nullptr);
    EXPECT_EQ(layout.panelStrip()->objectName(), QStringLiteral("RightPanelSidebar"));

    // The dialog is looked up straight after the request with no turn of the event loop between,
    // so the prompt has to open within the call itself.
    auto waiting = viewModel.requestSystemRunApproval(QStringLiteral("ls"), QStringLiteral("/bin/ls"));
    ASSERT_NE(view.approvalPrompt().dialog(), nullptr);
    EXPECT_EQ(view.approvalPrompt().dialog()->parentWidget(), &view);
    // Answers the request so that it is not left waiting when the fixture is torn down.
    viewModel.respondToSystemRunApproval(SystemRunApprovalResponse::deny);
}

TEST_F(ContentViewTest, EverySettingsRequestOpensSettingsOnceAndIsResetAtOnce) {
    QSignalSpy opened(&view, &ContentView::settingsRequested);
    // The tab is set before the flag, because raising the flag emits the signal at once and the
    // signal carries the tab.
    state.setSettingsInitialTab(QStringLiteral("providers"));
    state.setShowSettings(true);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<std::optional<QString>>(), QStringLiteral("providers"));
    EXPECT_FALSE(state.showSettings());
    EXPECT_FALSE(state.settingsInitialTab().has_value());

    // The flag can be raised again because the view lowered it after the first request. No tab is
    // named this time, so a leftover "providers" would show up here as a value.
    state.setShowSettings(true);
    ASSERT_EQ(opened.count(), 2);
    EXPECT_FALSE(opened.at(1).at(0).value<std::optional<QString>>().has_value());
}

// Clearing the folder is passed on to the watcher as an empty string but starts no server: two
// changes give the watcher two entries and the server one.
TEST_F(ContentViewTest, AWorkingDirectoryChangeMovesTheWatcherAndStartsTheLanguageServerForAFolder) {
    viewModel.setWorkingDirectory(projectA);
    viewModel.setWorkingDirectory(QString());
    EXPECT_EQ(ambient.folders, (QStringList{projectA, QString()}));
    EXPECT_EQ(languageServer.roots, QStringList{projectA});
}

TEST_F(ContentViewTest, OnAppearingTheLanguageServerStartsTwoSecondsLaterOnTheFolderSetThen) {
    viewModel.setWorkingDirectory(projectA);
    // Setting the folder has already reached both recorders; without this the entries made by
    // show() could not be told from those.
    clearRecords();
    const QList<Conversation> conversations = test::listedConversations(viewModel);
    view.show();
    // The watcher hears of the current folder as soon as the view is shown, while the server start
    // is still pending on the clock.
    EXPECT_EQ(ambient.folders, QStringList{projectA});
    EXPECT_TRUE(languageServer.roots.isEmpty());

    // One second after showing, the folder moves from A to B. That change starts the server on B
    // by itself, so the records are cleared again; the entry found after the second advance comes
    // from the delayed start, and it holds B because the folder is read when the delay ends, not
    // when it begins.
    clock.advance(1s);
    viewModel.setWorkingDirectory(projectB);
    clearRecords();
    clock.advance(1s);
    EXPECT_EQ(languageServer.roots, QStringList{projectB});

    // The indexer's records are checked after the event loop has run. Size is asserted before the
    // loop so that the index is valid in both lists, and the order must match too.
    QCoreApplication::processEvents();
    ASSERT_EQ(spotlight.indexed.size(), conversations.size());
    for (qsizetype i = 0; i < conversations.size(); ++i) {
        EXPECT_EQ(spotlight.indexed[i].id, conversations[i].id);
    }
}

TEST_F(ContentViewTest, AppearingWithoutAFolderStartsNoLanguageServerButStillIndexes) {
    ASSERT_TRUE(viewModel.workingDirectory().isEmpty());
    view.show();
    // Three seconds is past the two-second delay, so an empty server list means that the start was
    // skipped and not merely pending.
    clock.advance(3s);
    QCoreApplication::processEvents();
    // Showing the view with no folder tells the watcher nothing, unlike a later change to an empty
    // folder, which is passed on.
    EXPECT_TRUE(ambient.folders.isEmpty());
    EXPECT_TRUE(languageServer.roots.isEmpty());
    EXPECT_EQ(spotlight.indexed.size(), viewModel.conversations().size());
}

TEST_F(ContentViewTest, LayoutCommandsToggleTheirOptionsAndGiveFocusBack) {
    bus.post(AppNotification::kToggleActivityBar);
    bus.post(AppNotification::kToggleStatusBar);
    EXPECT_FALSE(options.activityBarVisible());
    EXPECT_FALSE(options.statusBarVisible());

    bus.post(AppNotification::kToggleZenMode);
    EXPECT_TRUE(options.zenMode());
    bus.post(AppNotification::kToggleZenMode);
    EXPECT_FALSE(options.zenMode());
    // Turning the mode off stores an explicit false, so the key stays in the defaults and is not
    // removed.
    EXPECT_EQ(defaults.value(LayoutOptions::kZenModeKey), QJsonValue(false));

    // Focus comes back after a delay: the flag is still false right after the commands and turns
    // true once the clock has moved by that delay.
    EXPECT_FALSE(state.messageFieldFocused());
    clock.advance(MainWindowUIState::kFocusRestoreDelay);
    EXPECT_TRUE(state.messageFieldFocused());
}

TEST_F(ContentViewTest, ResettingTheLayoutLeavesTheFourUnusedOptionsAlone) {
    // Each option gets a value that differs from the one a reset gives, or, for the four left
    // alone, a value that can be recognised afterwards. A new option covered by the reset needs a
    // line here and a check below.
    options.setActivityBarVisible(false);
    options.setSecondaryActivityBarVisible(true);
    options.setPrimarySidebarVisible(false);
    options.setSecondarySidebarVisible(true);
    options.setPanelVisible(false);
    options.setStatusBarVisible(false);
    options.setPrimarySidebarPosition(LayoutOptions::SidebarPosition::left);
    options.setPanelAlignment(LayoutOptions::PanelAlignment::justify);
    options.setQuickInputPosition(LayoutOptions::QuickInputPosition::top);
    options.setFullScreenMode(true);
    options.setZenMode(true);
    options.setCenteredLayout(true);
    clock.advance(1s);
    // Starts from an unfocused message field, so the true at the end of the test has to come from
    // the reset.
    state.setMessageFieldFocused(false);

    bus.post(AppNotification::kResetLayout);
    EXPECT_TRUE(options.activityBarVisible());
    EXPECT_TRUE(options.primarySidebarVisible());
    EXPECT_TRUE(options.panelVisible());
    EXPECT_TRUE(options.statusBarVisible());
    EXPECT_EQ(options.primarySidebarPosition(), LayoutOptions::SidebarPosition::right);
    EXPECT_FALSE(options.zenMode());
    EXPECT_EQ(defaults.value(LayoutOptions::kZenModeKey), QJsonValue(false));
    EXPECT_FALSE(options.fullScreenMode());
    EXPECT_FALSE(options.centeredLayout());
    // These four keep the values set above: both secondary bars stay on, the alignment stays
    // justify and the quick input stays at the top.
    EXPECT_TRUE(options.secondaryActivityBarVisible());
    EXPECT_TRUE(options.secondarySidebarVisible());
    EXPECT_EQ(options.panelAlignment(), LayoutOptions::PanelAlignment::justify);
    EXPECT_EQ(options.quickInputPosition(), LayoutOptions::QuickInputPosition::top);

    clock.advance(MainWindowUIState::kFocusRestoreDelay);
    EXPECT_TRUE(state.messageFieldFocused());
}

TEST_F(ContentViewTest, TheMessageFieldTakesFocusWheneverTheStateAsksForIt) {
    auto* field = new QLineEdit(&view);
    auto* elsewhere = new QLineEdit(&view);
    view.setMessageField(field);
    view.show();
    elsewhere->setFocus();
    // focusWidget() tells which child last took focus inside the view, and unlike hasFocus() it
    // does not need the window to be the active one.
    ASSERT_EQ(view.focusWidget(), elsewhere);

    state.restoreFocus();
    clock.advance(MainWindowUIState::kFocusRestoreDelay);
    EXPECT_EQ(view.focusWidget(), field);
}

TEST_F(ContentViewTest, TheFrameRateOverlaySitsTopRightWhileTheSettingIsOn) {
    view.resize(1100, 700);
    view.show();
    auto* overlay = view.findChild<QWidget*>(QStringLiteral("FPSOverlayView"));
    ASSERT_NE(overlay, nullptr);
    // isHidden() reports the overlay's own hidden flag, so the answer does not depend on whether
    // the window around it is on screen.
    EXPECT_TRUE(overlay->isHidden());

    // Written to the defaults by key and not through the state, which shows that the overlay
    // follows the stored setting; the switch back below goes through the state.
    defaults.set(MainWindowUIState::kShowFPSOverlayKey, true);
    EXPECT_FALSE(overlay->isHidden());
    // QRect::right() is left plus width minus one, hence the extra 1: in a view 1100 wide the last
    // column is 1099, and the overlay's right edge lies the padding to the left of that.
    EXPECT_EQ(overlay->geometry().right(), view.width() - 1 - ContentView::kFPSOverlayPadding);
    EXPECT_EQ(overlay->geometry().top(), ContentView::kFPSOverlayPadding);
    state.setShowFPSOverlay(false);
    EXPECT_TRUE(overlay->isHidden());
}

TEST_F(ContentViewTest, DismissingTheLayoutCustomizerEndsTheRequestAndGivesFocusBack) {
    view.show();
    bus.post(AppNotification::kShowLayoutCustomizer);
    EXPECT_TRUE(state.showLayoutCustomizer());
    auto* sheet = view.findChild<QDialog*>(QStringLiteral("LayoutCustomizerSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("LayoutCustomizerView")), nullptr);

    // Escape rejects a QDialog, so this takes the path of a user closing the sheet and not that of
    // a call to the state.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(state.showLayoutCustomizer());
    clock.advance(MainWindowUIState::kFocusRestoreDelay);
    EXPECT_TRUE(state.messageFieldFocused());
}

// Answers the folder picker once it runs: with `folder`, or cancels it when empty.
void answerFolderPicker(const QString& folder) {
    // Has to be queued before the picker is run: runFolderPicker() blocks in the dialog's own
    // event loop, and the zero timer fires inside that loop. The folder is captured by value
    // because this function has returned by then.
    QTimer::singleShot(0, [folder] {
        auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), ContentView::kFolderPickerMessage);
        EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
        if (folder.isEmpty()) {
            picker->reject();
            return;
        }
        picker->setDirectory(folder);
        picker->selectFile(folder);
        static_cast<QDialog*>(picker)->accept(); // QFileDialog hides its override
    });
}

TEST_F(ContentViewTest, TheFolderPickerSetsTheChosenFolderAndCancellingChangesNothing) {
    view.show();
    viewModel.setWorkingDirectory(projectA);

    // Cancelling comes first, while project A is set, so a picker that cleared or replaced the
    // folder on rejection would be caught.
    answerFolderPicker(QString());
    view.runFolderPicker();
    EXPECT_EQ(viewModel.workingDirectory(), projectA);

    answerFolderPicker(projectB);
    view.runFolderPicker();
    EXPECT_EQ(viewModel.workingDirectory(), projectB);
}

// Renders the window content in each appearance and keeps the pictures under the
// build folder for a look by eye.
TEST_F(ContentViewTest, RendersInTheDarkAndTheLightAppearance) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    QSet<QRgb> backgrounds;
    for (const AppTheme appearance : {AppTheme::dark, AppTheme::light}) {
        SCOPED_TRACE(rawValue(appearance).toStdString());
        theme.setTheme(appearance);
        // The palette has to be set before the grab, as the expected background below is resolved
        // against the view's own palette.
        view.setPalette(appearancePalette(theme.colorScheme(), QApplication::palette()));
        view.resize(1100, 700);
        view.show();
        QCoreApplication::processEvents();

        const QImage image = view.grab().toImage();
        // This holds at a device pixel ratio of 1; at a ratio of 2 the grab would be 2200 by 1400.
        // The pixel lookup further down relies on it, since it uses widget coordinates as image
        // coordinates.
        ASSERT_EQ(image.size(), QSize(1100, 700));
        EXPECT_TRUE(image.save(folder + QStringLiteral("/content_view_%1.png").arg(rawValue(appearance))));

        QSet<QRgb> colours;
        // Every seventh pixel in both directions gives 158 by 100 samples, enough to tell a drawn
        // window from a blank one without reading the whole image.
        for (int y = 0; y < image.height(); y += 7) {
            for (int x = 0; x < image.width(); x += 7) {
                colours.insert(image.pixel(x, y));
            }
        }
        EXPECT_GE(colours.size(), 3);
        const QWidget* chat = view.findChild<QWidget*>(QStringLiteral("ChatDetailView"));
        // Beside the middle of the chat: the top bar and the composer have surfaces of their own.
        const QPoint inChat = chat->mapTo(&view, QPoint(8, chat->height() / 2));
        const QRgb background = image.pixel(inChat);
        EXPECT_EQ(background, theme.palette().bgDark().resolved(view.palette()).rgb());
        backgrounds.insert(background);
    }
    // A set keeps equal colours once, so two entries mean that the dark and the light background
    // really differ.
    EXPECT_EQ(backgrounds.size(), 2);
}

} // namespace
} // namespace tolva
