// The build service against fake build and simulator tools found through the
// program-path table: phases, argument lists, the run pipeline and Stop.

#include "devservices/build_service.h"
#include "engine/agent_scenario.h"
#include "os/user_defaults.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/process_state.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::FakeProgram;
using test::processGone;
using test::pumpUntil;
using Kind = BuildPhase::Kind;

// Drives BuildService from opening a project through build, install, launch and log stream to
// Stop, with shell scripts standing in for xcodebuild, xcrun and swift. The fixture writes a
// project folder and the JSON answers into a temporary directory, and the scripts print those
// files, so a test changes an answer by rewriting the file or the script body. The processes run
// in real time and are awaited with pumpUntil, while the service's own timers follow a ManualClock
// that moves when a test advances it. A test creates its fake programs before it opens the
// project, because opening already starts queries.
const QByteArray kDevices = R"({"devices":{
 "com.apple.CoreSimulator.SimRuntime.iOS-17-2":[
  {"udid":"U1","name":"iPhone 15","state":"Shutdown","isAvailable":true,"deviceTypeIdentifier":"t"},
  {"udid":"U2","name":"iPad Air","state":"Booted","isAvailable":true},
  {"udid":"U3","name":"iPhone Old","state":"Shutdown","isAvailable":false}],
 "com.apple.CoreSimulator.SimRuntime.watchOS-10-2":[
  {"udid":"W1","name":"Watch","state":"Booted","isAvailable":true}]}})";

// The space in the bundle name and the quotes in the product name are deliberate test data: the
// first must survive in the install path, the second must be escaped in the log predicate.
const QByteArray kSettings = R"([{"buildSettings":{"TARGET_BUILD_DIR":"/b/Debug-iphonesimulator",
 "FULL_PRODUCT_NAME":"My App.app","PRODUCT_BUNDLE_IDENTIFIER":"com.example.app","PRODUCT_NAME":"My \"App\""}}])";

// Single quotes keep the shell from splitting or expanding the path. The path itself must not
// contain one.
QString quoted(const QString& path) {
    return u'\'' + path + u'\'';
}

// The constructor body runs after the members are built, so the service exists before these files
// do. That works because the files are read once a test calls refresh.
class BuildServiceTest : public ::testing::Test {
protected:
    BuildServiceTest() {
        QDir().mkpath(dir.filePath(QStringLiteral("App/App.xcodeproj/xcshareddata/xcschemes")));
        write(QStringLiteral("App/App.xcodeproj/xcshareddata/xcschemes/App.xcscheme"), "<Scheme/>");
        write(QStringLiteral("devices.json"), kDevices);
        write(QStringLiteral("settings.json"), kSettings);
    }

    // Replaces the whole file, which lets a test change an answer between two runs of a script.
    // The folder must exist already. A failed assertion leaves this helper but not the test that
    // called it.
    void write(const QString& relative, const QByteArray& bytes) {
        QFile file(dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // Shell code that holds a script until the named file exists, looking every 20 ms. The final
    // line feed matters: in the settings script a "cat" follows directly, and without a separator
    // it would be read as part of the "done" line.
    QString gate(const QString& name) const {
        return QStringLiteral("while [ ! -e %1 ]; do sleep 0.02; done\n").arg(quoted(path(name)));
    }
    // Lets a script waiting at gate(name) go on, by creating the empty file it looks for.
    void open(const QString& name) { write(name, ""); }

    // The fixture creates App.xcodeproj alone on disk. The workspace variant names a container
    // that does not exist, which is enough for checking argument lists.
    Project xcodeProject(ProjectKind kind = ProjectKind::xcodeproj) const {
        const QString root = path(QStringLiteral("App"));
        return Project{.name = QStringLiteral("App"),
                       .rootPath = root,
                       .kind = kind,
                       .containerPath = root + (kind == ProjectKind::xcworkspace ? u"/App.xcworkspace"_qs
                                                                                 : u"/App.xcodeproj"_qs)};
    }

    // Answers the settings query from settings.json and builds with `build`.
    QString xcodebuildScript(const QString& build, const QString& settings = {}) const {
        // "$*" joins the arguments, so the query is recognised wherever its flag stands, and "exit
        // 0" keeps it from running on into the build. `settings` is placed right before "cat" and
        // must end in a semicolon or line feed; "exit 1;" makes the query fail. The three texts
        // are filled in by one arg() call, so a percent sign and digit inside `build` are not
        // replaced again.
        return QStringLiteral("case \"$*\" in *-showBuildSettings*) %1 cat %2; exit 0;; esac\n%3")
            .arg(settings, quoted(path(QStringLiteral("settings.json"))), build);
    }
    // The defaults describe a run in which every step works. The log script prints one line and
    // then replaces its shell with sleep, so the stream stays open as a single process until
    // something ends it.
    struct Steps {
        QString boot = QStringLiteral("exit 0");
        QString install = QStringLiteral("exit 0");
        QString launch = QStringLiteral("exit 0");
        QString log = QStringLiteral("echo 'My App: hello'; exec sleep 1000");
    };
    // "$1" is "simctl", so the subcommand is "$2". The device list is read from disk at each call,
    // and a step that does not exit by itself runs to the end of the script.
    QString xcrunScript(const Steps& steps) const {
        return QStringLiteral("case \"$2\" in\n list) cat %1;;\n bootstatus) %2;;\n install) %3;;\n"
                              " launch) %4;;\n spawn) %5;;\n terminate) exit 0;;\nesac\n")
            .arg(quoted(path(QStringLiteral("devices.json"))), steps.boot, steps.install, steps.launch,
                 steps.log);
    }

    // Opens the project and waits for its scheme and destinations.
    void openXcodeProject() {
        service.refresh(xcodeProject());
        // Three destinations are the Mac, the iPad and the iPhone 15; the unavailable iPhone and
        // the watch are left out. Before the list arrives the Mac stands alone, so the count also
        // shows that the simulator query has finished.
        ASSERT_TRUE(
            pumpUntil([&] { return service.selectedScheme() && service.destinations().size() == 3; }));
    }

    QStringList consoleTexts() const {
        QStringList texts;
        for (const ConsoleLine& line : service.consoleLines()) {
            texts.append(line.text);
        }
        return texts;
    }
    // True once no step is in progress, false if the wait runs out. Idle and running count as
    // settled too, so call this after build() and then check the phase.
    bool settles() {
        return pumpUntil([&] {
            const Kind k = service.phase().kind;
            return k != Kind::building && k != Kind::installing && k != Kind::launching;
        });
    }
    // The argument lists in the order the program was started. `skipping` drops the runs that have
    // exactly this argument, mostly to separate builds from the settings queries sent to the same
    // xcodebuild.
    QList<QStringList> runs(const FakeProgram& program, const QString& skipping = {}) const {
        QList<QStringList> result;
        for (const FakeProgram::Invocation& run : program.invocations()) {
            if (skipping.isEmpty() || !run.arguments.contains(skipping)) {
                result.append(run.arguments);
            }
        }
        return result;
    }

    // The order matters: defaults needs the directory and the clock, and the service needs
    // defaults and the clock. Destruction runs backwards, so the service goes before the things it
    // was given and the directory goes last.
    QTemporaryDir dir;
    ManualClock clock;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json")), clock};
    BuildService service{defaults, clock};
};

TEST(BuildDestination, TheDefaultIsABootedSimulatorThenAnIPhoneThenTheMac) {
    const auto ipad = BuildDestination::simulator(u"A"_qs, u"iPad Air"_qs, true);
    const auto iphone = BuildDestination::simulator(u"B"_qs, u"my IPHONE"_qs, false);
    const auto iphone2 = BuildDestination::simulator(u"C"_qs, u"iPhone 2"_qs, false);
    const auto tv = BuildDestination::simulator(u"D"_qs, u"TV"_qs, false);
    const auto ipadOff = BuildDestination::simulator(u"E"_qs, u"iPad"_qs, false);
    struct Case {
        const char* name;
        QList<BuildDestination> list;
        std::optional<BuildDestination> expected;
    };
    // The order of preference is a booted simulator, an iPhone by name in any letter case, the
    // Mac, and then the first entry. With a shut-down iPad listed before the Mac the Mac wins;
    // with a TV and an iPad, both off, the TV wins as the first.
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"booted iPad before an iPhone", {iphone, ipad}, ipad},
        {"two shut-down iPhones", {iphone, iphone2}, iphone},
        {"the Mac and a shut-down iPad", {ipadOff, BuildDestination::mac()}, BuildDestination::mac()},
        {"neither mark", {tv, ipadOff}, tv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildDestination::defaultDestination(c.list), c.expected);
    }
}

TEST_F(BuildServiceTest, AFreshServiceAndProjectsWithoutSimulatorsOfferTheMacAlone) {
    EXPECT_EQ(service.phase(), BuildPhase::idle());
    EXPECT_EQ(service.destinations(), QList<BuildDestination>{BuildDestination::mac()});
    EXPECT_FALSE(service.selectedDestination());
    EXPECT_FALSE(service.selectedScheme());
    EXPECT_EQ(service.selectedConfiguration(), QStringLiteral("Debug"));
    const Project package{.rootPath = path(u"App"_qs), .kind = ProjectKind::spmPackage};
    const Project plain{.rootPath = path(u"App"_qs), .kind = ProjectKind::plainFolder};
    // The checks follow refresh without pumping events, so for these projects the list must be
    // right when the call returns.
    for (const std::optional<Project>& project :
         {std::optional<Project>(), std::optional(package), std::optional(plain)}) {
        service.refresh(project);
        EXPECT_EQ(service.destinations(), QList<BuildDestination>{BuildDestination::mac()});
        EXPECT_FALSE(service.selectedDestination());
        EXPECT_TRUE(service.schemes().isEmpty());
    }
}

TEST_F(BuildServiceTest, WithoutAnyToolTheMacIsTheDestinationAndBuildSaysWhatIsMissing) {
    service.refresh(xcodeProject());
    // No fake program exists here, yet a scheme is found, because it comes from the .xcscheme file
    // in the project folder and not from xcodebuild.
    ASSERT_TRUE(
        pumpUntil([&] { return service.selectedDestination().has_value() && service.selectedScheme(); }));
    EXPECT_EQ(service.destinations(), QList<BuildDestination>{BuildDestination::mac()});
    EXPECT_EQ(service.selectedDestination(), BuildDestination::mac());
    EXPECT_EQ(service.selectedScheme(), QStringLiteral("App"));

    service.build();
    ASSERT_TRUE(settles());
    // A tool that can't be started fails the build with zero errors and zero warnings: the counts
    // come from diagnostics, and the message about the missing tool has no position.
    EXPECT_EQ(service.phase(), BuildPhase::failed(0, 0));
    ASSERT_EQ(service.consoleLines().size(), 2);
    EXPECT_EQ(
        service.consoleLines()[0].text,
        QStringLiteral("$ xcodebuild -project %1/App.xcodeproj -scheme App -configuration Debug -destination "
                       "platform=macOS build")
            .arg(path(u"App"_qs)));
    EXPECT_EQ(service.consoleLines()[1], (ConsoleLine{1, u"Error: xcodebuild is not installed"_qs, true}));
}

TEST_F(BuildServiceTest, SimulatorsComeFromTheListAndASelectionWhoseBootStateChangedIsChosenAgain) {
    FakeProgram xcrun(u"xcrun"_qs, xcrunScript({}));
    FakeProgram xcodebuild(u"xcodebuild"_qs, xcodebuildScript(u"exit 0"_qs));
    openXcodeProject();
    const auto ipad = BuildDestination::simulator(u"U2"_qs, u"iPad Air"_qs, true);
    const auto iphone = BuildDestination::simulator(u"U1"_qs, u"iPhone 15"_qs, false);
    // The Mac comes first and the booted iPad before the iPhone, although the JSON lists the
    // iPhone first.
    EXPECT_EQ(service.destinations(), (QList<BuildDestination>{BuildDestination::mac(), ipad, iphone}));
    EXPECT_EQ(service.selectedDestination(), ipad);
    EXPECT_EQ(service.schemes(), QStringList{u"App"_qs});

    service.setSelectedDestination(iphone);
    service.refreshDestinations();
    // The second run shows that the list was asked for again, and no pending timer that the query
    // is over. The extra turn of the event loop lets a result that is still queued arrive before
    // the selection is checked.
    ASSERT_TRUE(pumpUntil([&] { return runs(xcrun).size() == 2 && clock.pendingTimerCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.selectedDestination(), iphone);

    // The selected iPad was recorded as booted and no entry equals it after this change, so the
    // default rule applies again. Nothing is booted now, and the iPhone is preferred to the Mac.
    // The text to replace must match kDevices exactly, or the list stays as it was.
    QByteArray shutDown = kDevices;
    shutDown.replace(R"("iPad Air","state":"Booted")", R"("iPad Air","state":"Shutdown")");
    write(u"devices.json"_qs, shutDown);
    service.setSelectedDestination(ipad);
    service.refreshDestinations();
    ASSERT_TRUE(pumpUntil([&] { return service.selectedDestination() == iphone; }));
}

TEST_F(BuildServiceTest, ABrokenBuildReadInSplitPiecesFailsWithItsCountsAndOpensTheIssues) {
    const QString output = test::fixturePath(u"devservices/build_broken/clang_output.txt"_qs);
    // The cut falls inside the two bytes of the "ö" of "größe"; the output has no final line feed.
    FakeProgram xcodebuild(
        u"xcodebuild"_qs,
        xcodebuildScript(QStringLiteral("head -c 67 %1 >&2; sleep 0.2; tail -c +68 %1 >&2; exit 65\n")
                             .arg(quoted(output))));
    service.refresh(xcodeProject());
    // The project is read off the GUI thread: its scheme comes a moment later.
    ASSERT_TRUE(pumpUntil([&] { return service.selectedScheme().has_value(); }));
    service.build();
    ASSERT_TRUE(settles());
    // Two errors and one warning. The fourth issue is neither, so it appears in the list but not
    // in the counts.
    EXPECT_EQ(service.phase(), BuildPhase::failed(2, 1));
    ASSERT_EQ(service.issues().size(), 4);
    EXPECT_EQ(service.issues()[0].message, QStringLiteral("use of undeclared identifier 'undefined_größe'"));
    // The output has no final line feed, so this line is there only if the rest of the stream is
    // turned into a line when the process ends. The id is compared with itself because its value
    // does not matter here.
    EXPECT_EQ(service.consoleLines().last(),
              (ConsoleLine{service.consoleLines().last().id, u"1 warning and 2 errors generated."_qs, true}));
    // A failure with issues brings the build panel into view: it is selected, the right side is
    // opened and the issues tab is chosen.
    EXPECT_EQ(defaults.string(u"SelectedPanel"_qs), QStringLiteral("build"));
    EXPECT_EQ(defaults.boolean(u"RightPanelCollapsed"_qs), false);
    EXPECT_EQ(defaults.string(u"BuildConsoleTab"_qs), QStringLiteral("issues"));
}

TEST_F(BuildServiceTest, ASuccessfulExitWithErrorLinesStillSucceedsWithItsWarnings) {
    FakeProgram xcodebuild(
        u"xcodebuild"_qs,
        xcodebuildScript(u"echo 'a.c:1:2: error: e'; echo 'a.c:3:4: warning: w'; exit 0"_qs));
    service.refresh(xcodeProject());
    // The project is read off the GUI thread: its scheme comes a moment later.
    ASSERT_TRUE(pumpUntil([&] { return service.selectedScheme().has_value(); }));
    service.build();
    ASSERT_TRUE(settles());
    // The exit code decides between success and failure, not the text. The error line still
    // becomes an issue, but the phase carries the warning count alone, and no tab is chosen for
    // the user.
    EXPECT_EQ(service.phase().kind, Kind::succeeded);
    EXPECT_EQ(service.phase().warnings, 1);
    EXPECT_EQ(service.issues().size(), 2);
    EXPECT_FALSE(defaults.contains(u"BuildConsoleTab"_qs));
}

TEST_F(BuildServiceTest, ArgumentListsFollowTheProjectAndTheSelection) {
    // The settings query fails throughout this test, so the argument lists can't depend on
    // resolved settings.
    FakeProgram xcodebuild(u"xcodebuild"_qs, xcodebuildScript(u"exit 0"_qs, u"exit 1;"_qs));
    FakeProgram swift(u"swift"_qs, u"exit 0"_qs);
    const QString root = path(u"App"_qs);
    const auto simulator = BuildDestination::simulator(u"U1"_qs, u"iPhone 15"_qs, false);
    struct Case {
        const char* name;
        Project project;
        std::optional<QString> scheme;
        std::optional<BuildDestination> destination;
        QString configuration;
        // Null means that the build must not start a program at all.
        FakeProgram* program;
        QStringList arguments;
    };
    const Project project = xcodeProject();
    const Project workspace = xcodeProject(ProjectKind::xcworkspace);
    Project noContainer = project;
    noContainer.containerPath.reset();
    const Project package{.rootPath = root, .kind = ProjectKind::spmPackage};
    const Project plain{.rootPath = root, .kind = ProjectKind::plainFolder};
    const QString p = *project.containerPath;
    const QString w = *workspace.containerPath;
    const Case cases[] = {
        {"workspace, no destination",
         workspace,
         u"App"_qs,
         std::nullopt,
         u"Debug"_qs,
         &xcodebuild,
         {"-workspace", w, "-scheme", "App", "-configuration", "Debug", "build"}},
        {"project, the Mac",
         project,
         u"App"_qs,
         BuildDestination::mac(),
         u"Debug"_qs,
         &xcodebuild,
         {"-project", p, "-scheme", "App", "-configuration", "Debug", "-destination", "platform=macOS",
          "build"}},
        {"project, a simulator, Release",
         project,
         u"App"_qs,
         simulator,
         u"Release"_qs,
         &xcodebuild,
         {"-project", p, "-scheme", "App", "-configuration", "Release", "-destination", "id=U1", "build"}},
        {"package", package, std::nullopt, std::nullopt, u"Debug"_qs, &swift, {"build"}},
        {"plain folder", plain, u"App"_qs, std::nullopt, u"Debug"_qs, nullptr, {}},
        {"no scheme", project, std::nullopt, std::nullopt, u"Debug"_qs, nullptr, {}},
        {"no container", noContainer, u"App"_qs, std::nullopt, u"Debug"_qs, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes keep their invocations for the whole test, so a case that must start nothing
        // is checked against the count before it. Settings queries are left out because a new
        // selection may start one.
        const qsizetype before = runs(xcodebuild, u"-showBuildSettings"_qs).size() + runs(swift).size();
        service.refresh(c.project);
        ASSERT_TRUE(
            pumpUntil([&] { return service.selectedScheme() || c.project.kind != ProjectKind::xcodeproj; }));
        // Set after the scheme has been read, so that its arrival does not replace the choice of
        // this case, above all the missing scheme in "no scheme".
        service.setSelectedScheme(c.scheme);
        service.setSelectedConfiguration(c.configuration);
        service.setSelectedDestination(c.destination);
        service.build();
        ASSERT_TRUE(settles());
        if (!c.program) {
            EXPECT_EQ(runs(xcodebuild, u"-showBuildSettings"_qs).size() + runs(swift).size(), before);
            continue;
        }
        EXPECT_EQ(service.phase().kind, Kind::succeeded);
        // The build's own run: a settings query the selection began may have
        // started after it.
        const QList<FakeProgram::Invocation> invocations = c.program->invocations();
        // Searching from the back finds the newest build. The list stays in a local variable
        // because the iterator and the reference below point into it.
        const auto build = std::find_if(invocations.crbegin(), invocations.crend(), [](const auto& run) {
            return !run.arguments.contains(u"-showBuildSettings"_qs);
        });
        ASSERT_NE(build, invocations.crend());
        const FakeProgram::Invocation& last = *build;
        EXPECT_EQ(last.arguments, c.arguments);
        // The temporary directory may be reached through a symbolic link, while a process reports
        // its resolved path, so the expected side is resolved as well.
        EXPECT_EQ(last.workingDirectory, QDir(root).canonicalPath());
    }
}

TEST_F(BuildServiceTest, RunGoesFromBootToTheLogStreamAndStopTerminatesTheApp) {
    FakeProgram xcrun(u"xcrun"_qs, xcrunScript({}));
    FakeProgram xcodebuild(u"xcodebuild"_qs, xcodebuildScript(u"echo Build succeeded; exit 0"_qs));
    openXcodeProject();
    service.run();
    // A failed phase ends the wait too, so a broken step is reported by the comparison below
    // instead of using up the whole time limit.
    ASSERT_TRUE(pumpUntil(
        [&] { return service.phase().kind == Kind::running || service.phase().kind == Kind::failed; }));
    const QString app = QStringLiteral("My \"App\"");
    EXPECT_EQ(service.phase(), BuildPhase::running(app));
    const QStringList texts = consoleTexts();
    for (const QString& step :
         {u"▸ Booting simulator…"_qs, u"▸ Installing My App.app…"_qs, u"▸ Launching com.example.app…"_qs,
          u"▸ Running My \"App\" — app logs stream below. Stop with ⌘⇧."_qs}) {
        EXPECT_TRUE(texts.contains(step)) << step.toStdString();
    }
    const QList<QStringList> calls = runs(xcrun);
    // U2 is the booted iPad, which the default rule selected. The bundle path below is
    // TARGET_BUILD_DIR and FULL_PRODUCT_NAME joined by a slash.
    EXPECT_TRUE(calls.contains(QStringList{"simctl", "bootstatus", "U2", "-b"}));
    EXPECT_TRUE(
        calls.contains(QStringList{"simctl", "install", "U2", "/b/Debug-iphonesimulator/My App.app"}));
    EXPECT_TRUE(calls.contains(
        QStringList{"simctl", "launch", "--terminate-running-process", "U2", "com.example.app"}));
    // The phase turns to running before the log process is sure to have started, so its invocation
    // is awaited separately.
    ASSERT_TRUE(pumpUntil([&] { return runs(xcrun).last().contains(u"spawn"_qs); }));
    // The product name goes into a quoted string of the predicate, so its own quotes are escaped.
    // Unescaped, they would end the string after "My ".
    EXPECT_EQ(runs(xcrun).last(),
              (QStringList{"simctl", "spawn", "U2", "log", "stream", "--level", "info", "--style", "compact",
                           "--predicate", R"(process == "My \"App\"")"}));
    // Output of the log stream waits in the console's batch, and one line does not fill it.
    // Virtual time has to pass while the real process is still starting, so the clock moves a step
    // at a time inside the wait.
    auto advance = test::pacedAdvance(clock, 100ms);
    ASSERT_TRUE(pumpUntil([&] {
        advance();
        return consoleTexts().contains(u"My App: hello"_qs);
    }));

    // Stopping a running app ends in idle at once, unlike a stop during the steps before it, which
    // ends in cancelled. The terminate command goes out in the background and is awaited below.
    service.stop();
    EXPECT_EQ(service.phase(), BuildPhase::idle());
    EXPECT_EQ(consoleTexts().last(), QStringLiteral("▸ Stopped My \"App\"."));
    ASSERT_TRUE(pumpUntil(
        [&] { return runs(xcrun).last() == QStringList{"simctl", "terminate", "U2", "com.example.app"}; }));
}

TEST_F(BuildServiceTest, EachFailingRunStepEndsFailedWithItsMessageOnTheLogTab) {
    FakeProgram xcrun(u"xcrun"_qs, xcrunScript({}));
    FakeProgram xcodebuild(u"xcodebuild"_qs, xcodebuildScript(u"exit 0"_qs));
    openXcodeProject();
    QByteArray noBundle = kSettings;
    // The comma goes with the key, so the JSON stays valid and the case tests a missing identifier
    // and not unreadable settings.
    noBundle.replace(R"("PRODUCT_BUNDLE_IDENTIFIER":"com.example.app",)", "");
    struct Case {
        const char* name;
        Steps steps;
        QByteArray settings;
        QString message;
    };
    // The install case writes to standard error with spaces around the text, which are trimmed;
    // the launch case writes to standard output, which must serve as the reason too.
    const Case cases[] = {
        {"boot",
         {.boot = u"exit 1"_qs},
         kSettings,
         u"Run failed: simulator did not reach a booted state."_qs},
        {"install",
         {.install = u"echo ' no space ' >&2; exit 2"_qs},
         kSettings,
         u"Install failed: no space"_qs},
        {"launch", {.launch = u"echo denied; exit 1"_qs}, kSettings, u"Launch failed: denied"_qs},
        {"no bundle identifier", {}, noBundle, u"Run failed: no bundle identifier in build settings."_qs},
        {"no settings", {}, "not json", u"Run failed: couldn't resolve build settings for App."_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xcrun.setScriptBody(xcrunScript(c.steps));
        write(u"settings.json"_qs, c.settings);
        // A fresh project each time, so the settings are asked for again.
        service.refresh(xcodeProject());
        ASSERT_TRUE(
            pumpUntil([&] { return service.selectedScheme() && service.destinations().size() == 3; }));
        // A value the service does not write. Without it, "log" left by the previous case would
        // satisfy the check at the end of the loop.
        defaults.set(u"BuildConsoleTab"_qs, u"none"_qs);
        service.run();
        ASSERT_TRUE(pumpUntil([&] { return service.phase().kind == Kind::failed; }));
        // The build itself went well, so the failure has no diagnostics to count and the reason
        // stands in the console, on the log tab.
        EXPECT_EQ(service.phase(), BuildPhase::failed(0, 0));
        EXPECT_EQ(service.consoleLines().last().text, c.message);
        EXPECT_TRUE(service.consoleLines().last().isStderr);
        EXPECT_EQ(defaults.string(u"BuildConsoleTab"_qs), QStringLiteral("log"));
    }
}

TEST_F(BuildServiceTest, ALogStreamThatEndsByItselfReturnsToIdle) {
    FakeProgram xcrun(u"xcrun"_qs, xcrunScript({.log = u"echo bye"_qs}));
    FakeProgram xcodebuild(u"xcodebuild"_qs, xcodebuildScript(u"exit 0"_qs));
    openXcodeProject();
    service.run();
    ASSERT_TRUE(pumpUntil([&] { return consoleTexts().contains(u"▸ Log stream ended."_qs); }));
    EXPECT_EQ(service.phase(), BuildPhase::idle());
    // The clock is not advanced in this test, so the end of the stream must publish the waiting
    // line itself.
    EXPECT_TRUE(consoleTexts().contains(u"bye"_qs));
}

TEST_F(BuildServiceTest, StopInEachPhaseEndsCancelled) {
    FakeProgram xcrun(u"xcrun"_qs, xcrunScript({}));
    FakeProgram xcodebuild(u"xcodebuild"_qs, xcodebuildScript(u"exit 0"_qs));
    openXcodeProject();
    struct Case {
        const char* name;
        QString build;
        Steps steps;
        Kind stopIn;
        bool runCancelledLine;
    };
    // The build case prints a warning and then hangs; the other two hold one simulator step at a
    // gate. The "Run cancelled" line belongs to the steps after the build, so stopping the build
    // itself does not print it.
    const Case cases[] = {
        {"building", u"echo 'a.c:1:2: warning: w'; exec sleep 1000"_qs, {}, Kind::building, false},
        {"installing", u"exit 0"_qs, {.boot = gate(u"boot"_qs)}, Kind::installing, true},
        {"launching", u"exit 0"_qs, {.launch = gate(u"launch"_qs)}, Kind::launching, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xcodebuild.setScriptBody(xcodebuildScript(c.build));
        xcrun.setScriptBody(xcrunScript(c.steps));
        defaults.remove(u"BuildConsoleTab"_qs);
        service.run();
        // In the building case the phase alone is not enough: Stop must come after the warning was
        // read, or there would be no issue to count.
        ASSERT_TRUE(pumpUntil([&] {
            return service.phase().kind == c.stopIn &&
                   (c.stopIn != Kind::building || service.issueCandidates().contains(u"warning"));
        }));
        service.stop();
        // The gates open after Stop, so a held step may now finish normally. The run must still
        // end cancelled and not go on to the next step.
        open(u"boot"_qs);
        open(u"launch"_qs);
        ASSERT_TRUE(pumpUntil([&] { return service.phase().kind == Kind::cancelled; }));
        EXPECT_EQ(consoleTexts().contains(u"▸ Run cancelled."_qs), c.runCancelledLine);
        EXPECT_FALSE(defaults.contains(u"BuildConsoleTab"_qs));
        if (c.stopIn == Kind::building) {
            // Diagnostics read before the stop are still parsed into issues.
            EXPECT_EQ(service.issues().size(), 1);
        }
        // A gate left open would let the next case pass it: with "launch" present, the launching
        // phase could be over before Stop is called.
        QFile::remove(path(u"boot"_qs));
        QFile::remove(path(u"launch"_qs));
    }
}

TEST_F(BuildServiceTest, ABuildThatIgnoresTheStopGoesWithItsGrandchildAfterTheGracePeriod) {
    const QString grandchild = path(u"grandchild.pid"_qs);
    // An ignored signal stays ignored across exec, so the grandchild's sleep ignores the
    // termination request as its shell did. "$$" stands inside single quotes and is expanded by
    // the inner shell, so the file holds the grandchild's own process id, which exec keeps.
    FakeProgram xcodebuild(
        u"xcodebuild"_qs,
        xcodebuildScript(QStringLiteral("sh -c 'trap \"\" TERM; echo $$ > %1; exec sleep 1000' &\n"
                                        "trap '' TERM\necho started\nwhile :; do sleep 0.05; done\n")
                             .arg(quoted(grandchild))));
    service.refresh(xcodeProject());
    // The project is read off the GUI thread: its scheme comes a moment later.
    ASSERT_TRUE(pumpUntil([&] { return service.selectedScheme().has_value(); }));
    service.build();
    auto advance = test::pacedAdvance(clock, 100ms);
    // Advancing the clock publishes "started". The size is checked because the shell creates the
    // file before it writes the id into it.
    ASSERT_TRUE(pumpUntil([&] {
        advance();
        return consoleTexts().contains(u"started"_qs) && QFile(grandchild).size() > 0;
    }));
    QFile file(grandchild);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const qint64 pid = file.readAll().trimmed().toLongLong();
    // Stops the test if the file held no number, since the last check needs the id of a real
    // process.
    ASSERT_GT(pid, 0);

    service.stop();
    // The termination request reaches the group at the next turn of the loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Both processes ignore the request, so the phase stays at building until the grace period is
    // over.
    EXPECT_EQ(service.phase(), BuildPhase::building());
    // The grace period runs on the virtual clock, so the forced end comes without a real wait.
    clock.advance(BuildService::kStopGracePeriod);
    ASSERT_TRUE(pumpUntil([&] { return service.phase().kind == Kind::cancelled; }));
    // Ending the direct child would not be enough: the grandchild was started in the background
    // and would sleep on by itself.
    EXPECT_TRUE(pumpUntil([&] { return processGone(pid); }));
}

TEST_F(BuildServiceTest, SettingsThatArriveAfterAnotherProjectOpenedAreDropped) {
    FakeProgram xcodebuild(u"xcodebuild"_qs, xcodebuildScript(u"exit 0"_qs, gate(u"settings"_qs)));
    service.refresh(xcodeProject());
    // The query must be under way before the project changes, otherwise no late answer would exist
    // to be dropped.
    ASSERT_TRUE(pumpUntil([&] { return !runs(xcodebuild).isEmpty(); }));
    const Project other{.rootPath = path(u"Other"_qs), .kind = ProjectKind::plainFolder};
    service.refresh(other);
    open(u"settings"_qs);
    // No pending timer means that the old query is over; the turn of the event loop after it
    // delivers what is still queued, so the check does not pass merely because the answer is on
    // its way.
    ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimerCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(service.hasCachedBuildSettings(u"App"_qs, u"Debug"_qs));

    // The same project left open keeps what it asked for, and does not ask twice.
    service.refresh(xcodeProject());
    // The gate file is still there, so this query is answered without waiting.
    ASSERT_TRUE(pumpUntil([&] { return service.hasCachedBuildSettings(u"App"_qs, u"Debug"_qs); }));
    const qsizetype asked = runs(xcodebuild).size();
    // Setting the values that are already selected must not start another query, as their settings
    // are cached.
    service.setSelectedConfiguration(u"Debug"_qs);
    service.setSelectedScheme(u"App"_qs);
    EXPECT_EQ(runs(xcodebuild).size(), asked);
}

} // namespace
} // namespace tolva
