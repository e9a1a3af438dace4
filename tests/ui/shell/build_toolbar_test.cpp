/*
 * Checks the build toolbar at three levels: its static rules on made-up phases and projects, the
 * bar itself with its chips and menus, and the bar inside the main window with its shortcuts. The
 * builds start real processes, but swift, xcrun and xcodebuild are replaced by small shell scripts
 * whose text decides how a build ends. Clicks and project switches go in through the bar or the
 * chat, and the results are read from its labels, its menus and the shared build service. Process
 * work is asynchronous, so those tests wait for a phase, a list or a recorded invocation before
 * they go on.
 */
#include "build_toolbar_fixture.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/build_toolbar.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/shortcut_registry.h"
#include "ui/shown_picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Kind = BuildPhase::Kind;

// The items of a menu as shown: "[Section]", "---" for a divider, "(x)" for a
// disabled item and "x ✓" for a checked one.
QStringList items(const QMenu& menu) {
    // Turning a menu into plain strings lets a test compare its order, dividers, check marks and
    // enabled state in one go.
    QStringList result;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            // Qt makes a section header as a separator with a text, so the text tells a header
            // from a plain divider.
            result.append(action->text().isEmpty() ? u"---"_qs : u'[' + action->text() + u']');
            continue;
        }
        QString text = action->text();
        if (action->isChecked()) {
            text += u" \u2713"_qs;
        }
        // The check mark is added first, so a disabled checked item would read "(x ✓)".
        result.append(action->isEnabled() ? text : u'(' + text + u')');
    }
    return result;
}

// The path need not exist, as the rules look at the kind alone.
Project project(ProjectKind kind) {
    return Project{.name = u"p"_qs, .rootPath = u"/p"_qs, .kind = kind};
}

TEST(BuildToolbarRules, ARunNeedsAProjectThatCanBuildAndNoBuildUnderWay) {
    // Failure and cancellation count as settled just like success, so a new run can follow them.
    const QList<BuildPhase> settled{BuildPhase::idle(), BuildPhase::succeeded(1, 0), BuildPhase::failed(1, 0),
                                    BuildPhase::cancelled()};
    const QList<BuildPhase> active{BuildPhase::building(), BuildPhase::installing(), BuildPhase::launching(),
                                   BuildPhase::running(u"App"_qs)};
    const std::optional<QString> scheme = u"App"_qs;
    for (const BuildPhase& phase : settled) {
        SCOPED_TRACE(phase.description().toStdString());
        EXPECT_FALSE(BuildToolbarView::isActive(phase));
        // Neither a missing project nor a plain folder can be built, even with a scheme at hand.
        EXPECT_FALSE(BuildToolbarView::canBuild(std::nullopt, phase, scheme));
        EXPECT_FALSE(BuildToolbarView::canBuild(project(ProjectKind::plainFolder), phase, scheme));
        // A package builds without a scheme, while a project of the kind below needs one; the
        // workspace is tried with a scheme.
        EXPECT_TRUE(BuildToolbarView::canBuild(project(ProjectKind::spmPackage), phase, std::nullopt));
        EXPECT_FALSE(BuildToolbarView::canBuild(project(ProjectKind::xcodeproj), phase, std::nullopt));
        EXPECT_TRUE(BuildToolbarView::canBuild(project(ProjectKind::xcodeproj), phase, scheme));
        EXPECT_TRUE(BuildToolbarView::canBuild(project(ProjectKind::xcworkspace), phase, scheme));
    }
    // A build under way blocks another whatever the project, and running the finished app counts
    // as under way too.
    for (const BuildPhase& phase : active) {
        SCOPED_TRACE(phase.description().toStdString());
        EXPECT_TRUE(BuildToolbarView::isActive(phase));
        EXPECT_FALSE(BuildToolbarView::canBuild(project(ProjectKind::spmPackage), phase, scheme));
        EXPECT_FALSE(BuildToolbarView::canBuild(project(ProjectKind::xcodeproj), phase, scheme));
    }
}

TEST(BuildToolbarRules, ThePillNamesThePhase) {
    // The time is shown to one decimal, so 12.345 reads 12.3s, and is left out when it is infinite
    // or not a number. Zero warnings are not mentioned, and the plural is used for one as well. A
    // failure with no errors reads just "Failed", even with 5 warnings. The ampersand in an app's
    // name stays single here.
    const std::pair<BuildPhase, QString> cases[] = {
        {BuildPhase::idle(), u""_qs},
        {BuildPhase::building(), u"Building…"_qs},
        {BuildPhase::installing(), u"Installing…"_qs},
        {BuildPhase::launching(), u"Launching…"_qs},
        {BuildPhase::succeeded(12.345, 0), u"Succeeded in 12.3s"_qs},
        {BuildPhase::succeeded(12.345, 3), u"Succeeded in 12.3s · 3 warnings"_qs},
        {BuildPhase::succeeded(12.345, 1), u"Succeeded in 12.3s · 1 warnings"_qs},
        {BuildPhase::succeeded(std::numeric_limits<double>::infinity(), 0), u"Succeeded"_qs},
        {BuildPhase::succeeded(std::numeric_limits<double>::quiet_NaN(), 2), u"Succeeded · 2 warnings"_qs},
        {BuildPhase::failed(0, 5), u"Failed"_qs},
        {BuildPhase::failed(1, 0), u"1 errors"_qs},
        {BuildPhase::failed(2, 3), u"2 errors · 3 warnings"_qs},
        {BuildPhase::cancelled(), u"Cancelled"_qs},
        {BuildPhase::running(u"R&D App"_qs), u"Running R&D App"_qs},
    };
    for (const auto& [phase, text] : cases) {
        EXPECT_EQ(BuildToolbarView::statusText(phase), text) << phase.description().toStdString();
    }
    // The state is added to the name for a booted simulator; this computer is named without one.
    EXPECT_EQ(BuildToolbarView::destinationTitle(BuildDestination::simulator(u"U"_qs, u"iPad"_qs, true)),
              u"iPad (Booted)"_qs);
    EXPECT_EQ(BuildToolbarView::destinationTitle(BuildDestination::mac()), u"My Mac"_qs);
}

// The fixture is a second base, so its members are made anew for each test and reach the test
// bodies directly.
class BuildToolbarTest : public testing::Test, protected test::BuildToolbarFixture {};

TEST_F(BuildToolbarTest, APackageBuildsToSuccessAndStopEndsABuildUnderWay) {
    const auto bar = toolbar();
    EXPECT_TRUE(bar->isHidden()) << "no project, no bar";
    // From here on the bar's builds run this script in place of the real compiler, and a bare exit
    // 0 is a successful build.
    test::FakeProgram swift(u"swift"_qs, u"exit 0"_qs);
    // Setting the chat's folder is enough: the bar follows the chat's project, shows itself and
    // picks the icon for a package.
    viewModel.setWorkingDirectory(package(u"pkg"_qs));
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->projectChip()->property("iconKey").toString(), u"shippingbox"_qs);
    EXPECT_TRUE(bar->schemeChip()->isHidden());
    EXPECT_TRUE(bar->destinationChip()->isHidden());
    EXPECT_TRUE(bar->runButton()->isEnabled()) << "a package needs no scheme";
    EXPECT_FALSE(bar->stopButton()->isEnabled());
    EXPECT_TRUE(bar->statusLabel()->isHidden()) << "idle shows nothing";

    bar->runButton()->click();
    // Nothing has run the event loop since the click, so the label, the progress and the buttons
    // must change within the click itself.
    EXPECT_EQ(bar->statusLabel()->text(), u"Building…"_qs);
    EXPECT_TRUE(bar->isProgressShown());
    EXPECT_FALSE(bar->runButton()->isEnabled());
    EXPECT_TRUE(bar->stopButton()->isEnabled());
    ASSERT_TRUE(settled());
    // The script ends at once, so the time must be below one second, such as "Succeeded in 0.0s";
    // the digit after the point is left open.
    EXPECT_TRUE(
        QRegularExpression(u"^Succeeded in 0\\.\\ds$"_qs).match(bar->statusLabel()->text()).hasMatch())
        << bar->statusLabel()->text().toStdString();
    EXPECT_FALSE(bar->isProgressShown());

    // exec replaces the shell by sleep, so stopping the process ends the sleep itself and leaves
    // no child running.
    swift.setScriptBody(u"exec sleep 30"_qs);
    bar->runButton()->click();
    // The first build was invocation one, so the second shows that the new script has started and
    // Stop has a live process to end.
    ASSERT_TRUE(test::waitUntil([&] { return swift.invocations().size() == 2; }));
    bar->stopButton()->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(build.phase().kind, Kind::cancelled);
    EXPECT_EQ(bar->statusLabel()->text(), u"Cancelled"_qs);

    // The script writes two error lines and three warning lines in the compiler's format to
    // standard error and fails. The label must show counts taken from those lines, here 2 and 3.
    swift.setScriptBody(u"for f in a b; do echo \"/s/$f.swift:1:2: error: e$f\" >&2; done\n"
                        "for f in c d e; do echo \"/s/$f.swift:3:4: warning: w$f\" >&2; done\nexit 1"_qs);
    bar->runButton()->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(bar->statusLabel()->text(), u"2 errors · 3 warnings"_qs);
}

TEST_F(BuildToolbarTest, ThePlainFolderNeverBuildsAndTheXcodeProjectWaitsForAScheme) {
    // Both tools fail, so neither schemes nor simulators can come from a toolchain that happens to
    // be installed.
    test::FakeProgram xcodebuild(u"xcodebuild"_qs, u"exit 1"_qs);
    test::FakeProgram xcrun(u"xcrun"_qs, u"exit 1"_qs);
    const auto bar = toolbar();
    QDir().mkpath(harness.home.file(u"work/notes"_qs));
    viewModel.setWorkingDirectory(harness.home.file(u"work/notes"_qs));
    EXPECT_EQ(bar->projectChip()->property("iconKey").toString(), u"folder"_qs);
    EXPECT_FALSE(bar->runButton()->isEnabled());
    EXPECT_TRUE(bar->schemeChip()->isHidden());

    // The project's schemes folder is empty, so the scheme chip appears with a placeholder and Run
    // stays off.
    viewModel.setWorkingDirectory(xcodeProject(u"bare"_qs, false));
    EXPECT_EQ(bar->projectChip()->property("iconKey").toString(), u"hammer"_qs);
    EXPECT_FALSE(bar->schemeChip()->isHidden());
    EXPECT_EQ(bar->schemeChip()->text(), u"No Scheme"_qs);
    EXPECT_FALSE(bar->runButton()->isEnabled());
    EXPECT_EQ(items(*bar->schemeMenu()), QStringList{u"(No schemes found)"_qs});
    // The choice is made on the service and not in the menu, which shows that the bar listens to
    // the service for it.
    build.setSelectedScheme(u"Late"_qs);
    EXPECT_TRUE(bar->runButton()->isEnabled()) << "choosing a scheme enables Run at once";
    EXPECT_EQ(items(*bar->schemeMenu()), QStringList{u"(No schemes found)"_qs})
        << "a scheme not in the list keeps its chip but no check mark";
    EXPECT_EQ(bar->schemeChip()->text(), u"Late"_qs);
}

TEST_F(BuildToolbarTest, TheDestinationMenuListsBootedThenShutDownSimulatorsThenThisComputer) {
    harness.home.write(u"devices.json"_qs, test::kBuildDestinations);
    // The tool is called as xcrun simctl list, so the second argument is "list" and the saved JSON
    // is printed; other subcommands fail.
    test::FakeProgram xcrun(u"xcrun"_qs, QStringLiteral("case \"$2\" in list) cat '%1';; *) exit 1;; esac")
                                             .arg(harness.home.file(u"devices.json"_qs)));
    // The scheme still turns up with this tool failing, so it must come from the .xcscheme file in
    // the project.
    test::FakeProgram xcodebuild(u"xcodebuild"_qs, u"exit 1"_qs);
    const auto bar = toolbar();
    viewModel.setWorkingDirectory(xcodeProject(u"app"_qs, true));
    // Three destinations are the two simulators of the JSON and this computer. The schemes and the
    // destinations are loaded in the background, so both are waited for.
    ASSERT_TRUE(test::waitUntil([&] { return build.destinations().size() == 3 && build.selectedScheme(); }));
    const BuildDestination ipad = BuildDestination::simulator(u"U2"_qs, u"iPad Air"_qs, true);
    build.setSelectedDestination(ipad);
    // The iPad comes second in the JSON but first here, since booted simulators are listed ahead
    // of the shut-down ones.
    EXPECT_EQ(items(*bar->destinationMenu()),
              (QStringList{u"[Booted]"_qs, u"iPad Air (Booted) \u2713"_qs, u"[iOS Simulators]"_qs,
                           u"iPhone 15"_qs, u"---"_qs, u"My Mac"_qs, u"---"_qs, u"Refresh Destinations"_qs}));
    EXPECT_EQ(bar->destinationChip()->text(), u"iPad Air (Booted)"_qs);
    EXPECT_EQ(bar->destinationChip()->property("iconKey").toString(), u"iphone"_qs);
    // The same simulator once shut down is another destination.
    build.setSelectedDestination(BuildDestination::simulator(u"U2"_qs, u"iPad Air"_qs, false));
    // A destination that matches by id and name but not by its booted state is unlike the one in
    // the list, so no item gets the check mark.
    EXPECT_FALSE(items(*bar->destinationMenu()).join(u'|').contains(u"\u2713"_qs));
    build.setSelectedDestination(std::nullopt);
    EXPECT_EQ(bar->destinationChip()->text(), u"No Destination"_qs);
    // The scheme read from the file was chosen without the test asking for it.
    EXPECT_EQ(items(*bar->schemeMenu()), QStringList{u"App \u2713"_qs});
}

TEST_F(BuildToolbarTest, TheProjectMenuListsEightRecentsAsTypedAndSwitchesRevealsAndCloses) {
    const auto bar = toolbar();
    test::FakeProgram swift(u"swift"_qs, u"exit 0"_qs);
    // No recents yet: the menu begins with Open and has its one divider.
    viewModel.setWorkingDirectory(package(u"R&D"_qs));
    // The project leaves the recents but stays the current one, which is why the chip still shows
    // its name while the menu has no section for recents.
    viewModel.projectStore().remove(viewModel.projectStore().current()->rootPath);
    // Without recents there is no divider above Open Project, which leaves the one before Close
    // Project.
    EXPECT_EQ(items(*bar->projectMenu()), (QStringList{u"Open Project…"_qs, u"Reveal in File Manager"_qs,
                                                       u"---"_qs, u"Close Project"_qs}));
    // Qt takes a single ampersand in a button's text as the mark of a mnemonic, so it is doubled
    // to be drawn as one.
    EXPECT_EQ(bar->projectChip()->text(), u"R&&D"_qs) << "shown as typed, not as a mnemonic";

    for (int i = 0; i < 11; ++i) {
        // The clock moves on before each project is opened, so the recents have distinct times and
        // a definite order.
        harness.clock.advance(std::chrono::seconds(1));
        viewModel.setWorkingDirectory(package(u"p%1"_qs.arg(i)));
    }
    harness.clock.advance(std::chrono::seconds(1));
    const QString current = package(u"R&D"_qs);
    viewModel.setWorkingDirectory(current);
    // The open project heads the list but is disabled, as there is nothing to switch to.
    QStringList expected{u"[Recents]"_qs, u"(R&&D)"_qs};
    // The loop adds p10 down to p4, seven names, and with R&D that makes the eight recents. The
    // oldest four, p0 to p3, drop out.
    for (int i = 10; i > 3; --i) {
        expected.append(u"p%1"_qs.arg(i));
    }
    expected +=
        {u"---"_qs, u"Open Project…"_qs, u"Reveal in File Manager"_qs, u"---"_qs, u"Close Project"_qs};
    QMenu& menu = *bar->projectMenu();
    EXPECT_EQ(items(menu), expected);

    // Index 0 is the section header and 1 the open project, so 2 is p10. Both the store and the
    // build service must follow the switch.
    menu.actions()[2]->trigger();
    EXPECT_EQ(viewModel.projectStore().current()->name, u"p10"_qs);
    EXPECT_EQ(build.currentProject()->name, u"p10"_qs);
    menu.actions()[2]->trigger();
    EXPECT_EQ(viewModel.projectStore().current()->name, u"p10"_qs);

    // The item is looked up by its text in the menu as it is now, so no action is held across a
    // rebuild. The text must be present, because the result of the search is dereferenced
    // unchecked.
    const auto action = [&](const QString& text) {
        const QList<QAction*> actions = bar->projectMenu()->actions();
        return *std::ranges::find(actions, text, &QAction::text);
    };
    action(u"Reveal in File Manager"_qs)->trigger();
    EXPECT_EQ(revealed, QStringList{viewModel.projectStore().current()->rootPath});

    // A cancelled panel changes nothing; choosing the open folder again refreshes the service.
    action(u"Open Project…"_qs)->trigger();
    EXPECT_EQ(viewModel.projectStore().current()->name, u"p10"_qs);
    // The service is pointed at another project behind the bar's back while the store still holds
    // p10. Choosing p10's folder again does not change the store's project, so this shows that the
    // service is refreshed all the same.
    build.refresh(
        Project{.name = u"elsewhere"_qs, .rootPath = u"/elsewhere"_qs, .kind = ProjectKind::plainFolder});
    chosenFolder = viewModel.projectStore().current()->rootPath;
    harness.clock.advance(std::chrono::seconds(1));
    action(u"Open Project…"_qs)->trigger();
    EXPECT_EQ(build.currentProject()->name, u"p10"_qs);

    // Closing clears the chat's folder, the store's current project and the service's project
    // together, and the bar hides as it did at the start. Of the destinations this computer alone
    // remains.
    action(u"Close Project"_qs)->trigger();
    EXPECT_EQ(viewModel.workingDirectory(), QString());
    EXPECT_FALSE(viewModel.projectStore().current());
    EXPECT_FALSE(build.currentProject());
    EXPECT_EQ(build.destinations(), QList<BuildDestination>{BuildDestination::mac()});
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(BuildToolbarTest, ShowingTheBarRefreshesTheServiceOnlyForAnotherProject) {
    test::FakeProgram swift(u"swift"_qs, u"exit 0"_qs);
    viewModel.setWorkingDirectory(package(u"held"_qs));
    const Project held = *viewModel.projectStore().current();
    // The service already holds the project, with a scheme someone chose.
    build.refresh(held);
    // The scheme is set after the refresh and matches nothing in a package, so it serves as a mark
    // that would show whether the service was refreshed again.
    build.setSelectedScheme(u"Kept"_qs);
    const auto bar = toolbar();
    EXPECT_EQ(build.selectedScheme(), u"Kept"_qs) << "no refresh for the project the service holds";

    // Now the service holds a project other than the chat's, and making another bar must bring it
    // back to the chat's.
    build.refresh(Project{.name = u"other"_qs, .rootPath = u"/other"_qs, .kind = ProjectKind::spmPackage});
    const auto second = toolbar();
    EXPECT_EQ(build.currentProject()->rootPath, held.rootPath);
}

TEST_F(BuildToolbarTest, TheWindowBindsRunAndStopToTheirKeysAndTheNavigatorButtonPostsItsNotice) {
    // The bar is made by the window this time and not by toolbar(), so that its buttons and the
    // window's shortcuts are connected as in the application.
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ContentView window{ContentViewDependencies{.viewModel = viewModel,
                                               .themeManager = theme,
                                               .layoutOptions = options,
                                               .state = state,
                                               .eventBus = bus,
                                               .clock = harness.clock,
                                               .buildService = &build}};
    window.resize(1200, 800);
    window.show();
    BuildToolbarView* bar = window.chatColumn().buildToolbar();
    // The checks below go through this pointer, so a missing bar ends the test here.
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->runButton()->toolTip(), u"Run (Ctrl+R)"_qs);
    EXPECT_EQ(bar->stopButton()->toolTip(), u"Stop (Ctrl+Shift+.)"_qs);
    EXPECT_EQ(bar->navigatorButton()->toolTip(), u"Toggle Navigator (Ctrl+0)"_qs);
    EXPECT_EQ(window.shortcuts().nameFor(QKeySequence(Qt::CTRL | Qt::Key_R)), u"buildRun"_qs);
    EXPECT_EQ(window.shortcuts().nameFor(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period)),
              u"buildStop"_qs);

    int toggles = 0;
    // The navigator button changes nothing by itself: it posts a notice on the bus, and the
    // observer counts how often that happens.
    bus.observe(AppNotification::kToggleNavigator, &window, [&](const QVariantMap&) { ++toggles; });

    test::FakeProgram swift(u"swift"_qs, u"exec sleep 30"_qs);
    QDir().mkpath(harness.home.file(u"work/notes"_qs));
    viewModel.setWorkingDirectory(harness.home.file(u"work/notes"_qs));
    // A plain folder cannot be built, and the shortcut has to respect that just as the disabled
    // button does.
    window.shortcuts().trigger(u"buildRun"_qs);
    EXPECT_EQ(build.phase().kind, Kind::idle) << "the key does nothing while Run is disabled";

    viewModel.setWorkingDirectory(package(u"pkg"_qs));
    bar->navigatorButton()->click();
    EXPECT_EQ(toggles, 1);
    window.shortcuts().trigger(u"buildRun"_qs);
    EXPECT_EQ(build.phase().kind, Kind::building);
    // The phase is already building before the program has started, so the test waits for its
    // invocation; otherwise the stop could come before there is a process.
    ASSERT_TRUE(test::waitUntil([&] { return swift.invocations().size() == 1; }));
    window.shortcuts().trigger(u"buildStop"_qs);
    ASSERT_TRUE(settled());
    EXPECT_EQ(build.phase().kind, Kind::cancelled);
}

TEST_F(BuildToolbarTest, Screenshots) {
    harness.home.write(u"devices.json"_qs, test::kBuildDestinations);
    test::FakeProgram xcrun(u"xcrun"_qs, QStringLiteral("case \"$2\" in list) cat '%1';; *) exit 1;; esac")
                                             .arg(harness.home.file(u"devices.json"_qs)));
    test::FakeProgram xcodebuild(u"xcodebuild"_qs, u"exit 1"_qs);
    const auto bar = toolbar();
    viewModel.setWorkingDirectory(xcodeProject(u"app"_qs, true));
    // The picture is taken once the lists are loaded, so that the scheme chip has its name to
    // show.
    ASSERT_TRUE(test::waitUntil([&] { return build.destinations().size() == 3 && build.selectedScheme(); }));
    // The pictures are saved beside the test program, in a folder made when needed.
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QImage picture = bar->grab().toImage();
    // Besides saving the picture, the test requires the chosen scheme's name to be visible in it.
    test::expectPictureShows(*bar, picture, {*build.selectedScheme()});
    EXPECT_TRUE(picture.save(folder + u"/build_toolbar.png"_qs));
    for (const auto& [menu, name] : {std::pair{bar->projectMenu(), "project"},
                                     {bar->schemeMenu(), "scheme"},
                                     {bar->destinationMenu(), "destination"}}) {
        // popup() returns at once, unlike exec(), so the test can go on to take the picture of the
        // open menu; the events are then processed so that it is laid out and drawn.
        menu->popup(bar->mapToGlobal(QPoint(0, bar->height())));
        QCoreApplication::processEvents();
        const QImage menuPicture = menu->grab().toImage();
        // Every menu lists something to choose.
        EXPECT_FALSE(test::shownTexts(*menu).isEmpty()) << name;
        // A blank menu would have one or two colours, background and border; more than two means
        // that something is drawn on it.
        EXPECT_GT(test::colourCount(menuPicture), 2) << name;
        EXPECT_TRUE(
            menuPicture.save(folder + u"/build_toolbar_%1_menu.png"_qs.arg(QString::fromLatin1(name))));
        // Each menu is closed before the next one opens, so that no two are open together.
        menu->hide();
    }
}

} // namespace
} // namespace tolva
