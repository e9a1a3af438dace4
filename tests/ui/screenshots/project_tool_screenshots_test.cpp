// The project-tool panels and the privacy dashboard, each empty, in error and
// filled, over real git, fake programs and folders laid out here.

#include "devservices/test_programs_of_the_app.h"
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "os/program_paths.h"
#include "providers/multi_provider_ai_service.h"
#include "screenshot.h"
#include "support/fake_program.h"
#include "ui/panels/accessibility_audit_view.h"
#include "ui/panels/app_store_tools_view.h"
#include "ui/panels/git_panel.h"
#include "ui/panels/package_dashboard.h"
#include "ui/panels/panel_fixtures.h"
#include "ui/panels/profiling_panel.h"
#include "ui/panels/simulator_dashboard_view.h"
#include "ui/panels/test_explorer.h"
#include "ui/settings/privacy_dashboard_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

namespace tolva {
namespace {

using test::FakeProgram;
using test::pumpUntil;
using test::writeFile;

using test::kPanelSize;
using test::showSettled;

// The repository is committed and then left alone, which gives the panel nothing to list. The
// folder is declared before the view, so it is removed only after the view is gone.
void gitClean(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    test::initCommittedRepository(repo);
    GitPanelView view(*theme, repo);
    // The panel reads git after it is built, so the shot waits for loading to end.
    showSettled(view, [&] { return !view.service().isLoading(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("Working tree clean"));
}

// The repository is created while git can still be found; only the panel's own lookup is meant to
// fail. Hiding PATH any earlier would break the setup instead.
void gitWithoutGit(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    test::initCommittedRepository(repo);
    // PATH belongs to the whole process, so its value is kept here to be put back for the tests
    // that run later.
    const QByteArray path = qgetenv("PATH");
    // A folder that does not exist leaves nothing to search, so git is not found through PATH even
    // where it is installed.
    qputenv("PATH", "/nonexistent");
    GitPanelView view(*theme, repo);
    showSettled(view, [&] { return !view.service().isLoading(); });
    // Restored only after loading has ended; put back sooner, the panel could still find git and
    // show the clean state.
    qputenv("PATH", path);
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("git is not installed"));
}

// Three files are written but only README.md is staged, so the panel has both staged and unstaged
// work to show.
void gitChanges(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    const QString repo = dir.filePath(QStringLiteral("repo"));
    test::initCommittedRepository(repo);
    writeFile(repo + QStringLiteral("/README.md"), "changed\n");
    writeFile(repo + QStringLiteral("/src/app/main.c"), "changed\n");
    writeFile(repo + QStringLiteral("/newdir/inner.txt"));
    // Staging takes the content the file has at this moment, so it follows the writes, and it
    // comes before the view so that the first load already sees it.
    test::git(repo, {QStringLiteral("add"), QStringLiteral("README.md")});
    GitPanelView view(*theme, repo);
    showSettled(view, [&] { return !view.service().isLoading(); });
    // Only fills in the field; nothing is committed, so the staged file stays listed in the shot.
    view.commitField().setText(QStringLiteral("Update the readme"));
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("Staged Changes"));
}

// A null path stands for no open folder. The fake swift is set up all the same, so the result does
// not hang on a toolchain installed on the machine.
void packagesWithoutAFolder(const QString& name) {
    test::LightTheme theme;
    FakeProgram swift(QStringLiteral("swift"), test::kPackageSwiftScript);
    SPMDashboardView view(*theme, QString());
    showSettled(view, [&] { return !view.service().isLoading(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("No dependencies"));
}

// Here the folder exists but is empty, so the panel reports the missing manifest rather than the
// plain empty state of the case without a folder.
void packagesWithoutAManifest(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    FakeProgram swift(QStringLiteral("swift"), test::kPackageSwiftScript);
    SPMDashboardView view(*theme, dir.path());
    showSettled(view, [&] { return !view.service().isLoading(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("No Package.swift found"));
}

// The fixture package is copied in before the view is built, since the view starts from what the
// folder holds. The fake swift answers in place of a real package resolution.
void packagesResolved(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    test::copyFixturePackage(dir.filePath(QStringLiteral("current")));
    FakeProgram swift(QStringLiteral("swift"), test::kPackageSwiftScript);
    SPMDashboardView view(*theme, dir.filePath(QStringLiteral("current")));
    showSettled(view, [&] { return !view.service().isLoading(); });
    // The dependencies tab is chosen before the rows are counted and before the shot, whose key
    // text is the name of a dependency.
    view.setSelectedTab(SPMDashboardView::SPMTab::dependencies);
    // A different number of rows ends the case before any picture is saved, so an incomplete list
    // never becomes the screenshot.
    ASSERT_EQ(view.dependencyRows().size(), 7);
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("net-kit"));
}

// The scan runs to its end over an empty folder, so the message is the result of a finished scan
// and not the state before one.
void testsNoneFound(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    FakeProgram swift(QStringLiteral("swift"), test::kSwiftTestScript);
    TestExplorerView view(*theme, dir.path());
    showSettled(view, [&] { return !view.service().isScanning(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("No tests found"));
}

// The tests are found without any fake swift, so the scan succeeds and the failure appears only
// when a run is asked for.
void testsWithoutSwift(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    test::writeMathTests(dir.path());
    TestExplorerView view(*theme, dir.path());
    showSettled(view, [&] { return !view.service().isScanning(); });
    // The program paths are shared across the process; dropping the override keeps the run from
    // finding a swift that was named there before.
    ProgramPaths::shared().removeOverride(QStringLiteral("swift"));
    view.runAllButton().click();
    // Gives updates queued by the click a turn of the event loop, so that the message is in the
    // view when it is shot.
    QCoreApplication::processEvents();
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("swift is not installed"));
}

void testsRun(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    test::writeMathTests(dir.path());
    FakeProgram swift(QStringLiteral("swift"), test::kSwiftTestScript);
    writeFile(dir.filePath(QStringLiteral("go")), {});
    // Declared before the view, which is handed its runner, and so destroyed after it.
    test::ProgramRunnerOfTheApp programs;
    TestExplorerView view(*theme, dir.path(), programs.runner);
    showSettled(view, [&] { return !view.service().isScanning(); });
    view.classToggle(QStringLiteral("MathTests"))->click();
    view.runAllButton().click();
    // The run goes on after the click returns, so the shot waits for it to end; the three results
    // are then counted as 2 passed and 1 failed.
    ASSERT_TRUE(pumpUntil([&] { return !view.service().isRunning(); }));
    QCoreApplication::processEvents();
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("2 passed, 1 failed"));
}

// The simulator panel over `xcrun`, none when `listing` is empty.
void simulators(const QString& name, const QByteArray& listing, const QString& keyText) {
    test::LightTheme theme;
    QTemporaryDir dir;
    ManualClock clock;
    // Declared outside the block below so that the fake lasts until the service and the view are
    // gone; inside the block it would end before the first query.
    std::optional<FakeProgram> xcrun;
    // An empty listing means no fake at all, which is the error case. The empty case passes
    // {"devices":{}}, which is not an empty string, so xcrun runs and reports no devices.
    if (!listing.isEmpty()) {
        writeFile(dir.filePath(QStringLiteral("listing.json")), listing);
        // The script ignores its arguments, so whatever the service asks of xcrun, it gets the
        // same listing.
        xcrun.emplace(QStringLiteral("xcrun"),
                      QStringLiteral("cat '%1'").arg(dir.filePath(QStringLiteral("listing.json"))));
    }
    // The service is made here and passed to the view, so it has to be declared first to outlive
    // it. Its clock is never advanced.
    SimulatorService service{clock};
    SimulatorDashboardView view(*theme, service);
    showSettled(view, [&] { return !service.isLoading(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, keyText);
}

// With a null path there is no folder to scan, so the panel keeps the invitation it shows before a
// first scan.
void accessibilityUnscanned(const QString& name) {
    test::LightTheme theme;
    AccessibilityAuditView view(*theme, QString());
    showSettled(view, [&] { return !view.service().isScanning(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("Scan your Swift files for"));
}

// The path names a folder that was never created. The scan still ends, and the failure shows only
// as a count of 0 files.
void accessibilityUnreadable(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    AccessibilityAuditView view(*theme, dir.filePath(QStringLiteral("missing")));
    showSettled(view, [&] { return !view.service().isScanning(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("0 files"));
}

// A.swift holds an image without a label and a button with an empty body, while B.swift has only
// an import and so adds a file to the scan without any control to report.
void accessibilityFindings(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("A.swift")),
              "import SwiftUI\nImage(\"x\")\nButton(action: go) {\n}\n");
    writeFile(dir.filePath(QStringLiteral("B.swift")), "import SwiftUI\n");
    AccessibilityAuditView view(*theme, dir.path());
    showSettled(view, [&] { return !view.service().isScanning(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("Image missing accessibility label"));
}

// Without a folder no checks have been run, so the panel still asks for them.
void appStoreUnchecked(const QString& name) {
    test::LightTheme theme;
    AppStoreToolsView view(*theme, QString());
    showSettled(view, [&] { return !view.service().isRunning(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("Run checks to validate your app"));
}

// No fake xcodebuild is set up, so the archive ends in the message that the program is missing.
void appStoreArchiveFailed(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    AppStoreToolsView view(*theme, dir.path());
    showSettled(view, [&] { return !view.service().isRunning(); });
    // The archive button is clicked after its tab is selected, and the message is then shot on
    // that same tab.
    view.selectTab(AppStoreToolsView::Tab::archive);
    view.archiveButton().click();
    // Archiving has a flag of its own; the isRunning awaited above covers the checks only.
    ASSERT_TRUE(pumpUntil([&] { return !view.service().isArchiving(); }));
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("xcodebuild is not installed"));
}

// The plist gives just a bundle name and version, the entitlements are empty and there is no icon.
// The key text therefore names a check in the list and does not say that it passed.
void appStoreChecklist(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Info.plist")),
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key><string>A</string>"
              "<key>CFBundleVersion</key><string>7</string></dict></plist>");
    writeFile(dir.filePath(QStringLiteral("App.entitlements")), "");
    AppStoreToolsView view(*theme, dir.path());
    showSettled(view, [&] { return !view.service().isRunning(); });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("App Icon present"));
}

void profilingNothingMeasured(const QString& name) {
    test::LightTheme theme;
    ProfilingPanel view(*theme, QString());
    // The condition is true from the start, as this panel has no loading to wait for.
    showSettled(view, [] { return true; });
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("Ask Tolva to profile a code block"));
}

// The build is started with no fake swift in place, so the recording stops with the
// missing-program message and leaves no measurement.
void profilingWithoutSwift(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    ProfilingPanel view(*theme, dir.path());
    showSettled(view, [] { return true; });
    view.profileBuildButton().click();
    // Recording ends after the click has returned; a shot taken straight away could catch the
    // panel still recording.
    ASSERT_TRUE(pumpUntil([&] { return !view.recorder().isRecording(); }));
    QCoreApplication::processEvents();
    test::saveScreenshot(view, *theme, name, kPanelSize, QStringLiteral("swift is not installed"));
}

void profilingMeasured(const QString& name) {
    test::LightTheme theme;
    QTemporaryDir dir;
    ProfilingPanel view(*theme, dir.path());
    showSettled(view, [] { return true; });
    view.sampleButton().click();
    view.sampleButton().click();
    // Checked with no wait in between: each click must have added its row by the time it returns.
    ASSERT_EQ(view.rows().size(), 2);
    QCoreApplication::processEvents();
    // The label comes from the recorder rather than from fixed text, and first() needs at least
    // one measurement, which the two samples provide.
    test::saveScreenshot(view, *theme, name, kPanelSize, view.recorder().measurements().first().label);
}

// The privacy page of a chat whose provider is the local server at `ollamaURL`,
// in `project` unless that is empty.
void privacy(const QString& name, const QString& ollamaURL, bool withProject, const QString& keyText) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::LightTheme theme;
    QTemporaryDir project;
    // The address is configured before the provider is selected, so the selection already finds
    // it.
    harness.registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt, ollamaURL);
    viewModel.aiService()->selectProvider(AIProvider::ollama);
    // The temporary folder exists either way, but the chat gets it only on request; otherwise it
    // stays without a working directory.
    if (withProject) {
        viewModel.assignWorkingDirectory(project.path());
    }
    // The callback gives no value to any request, and the hardware is fixed so that the page does
    // not vary with the machine. 16 is widened to 64 bits before the shift, since 16 << 30 is
    // 17179869184 bytes (16 GiB) and overflows a 32-bit int.
    PrivacyDashboardView view(
        viewModel, *harness.registry, harness.defaults, *theme,
        [](QWidget*, const QString&) { return std::optional<QString>(); },
        MachineHardware{QStringLiteral("Test CPU 9"), qint64(16) << 30});
    // The button depends on the chat having a project. EXPECT lets the case go on, so the picture
    // is saved even when this fails.
    EXPECT_EQ(view.generateButton().isEnabled(), withProject);
    test::saveScreenshot(view, *theme, name, QSize(720, 900), keyText);
}

// Each panel has three rows, for its empty, error and filled states. The lambdas fix the extra
// arguments of the shared helpers, since a row's function takes only the name.
const test::ScreenshotCase kProjectToolCases[] = {
    {"git_panel_empty", gitClean},
    {"git_panel_error", gitWithoutGit},
    {"git_panel_filled", gitChanges},
    {"package_dashboard_empty", packagesWithoutAFolder},
    {"package_dashboard_error", packagesWithoutAManifest},
    {"package_dashboard_filled", packagesResolved},
    {"test_explorer_empty", testsNoneFound},
    {"test_explorer_error", testsWithoutSwift},
    {"test_explorer_filled", testsRun},
    {"simulator_panel_empty",
     [](const QString& name) { simulators(name, R"({"devices":{}})", QStringLiteral("Simulators")); }},
    {"simulator_panel_error",
     [](const QString& name) { simulators(name, {}, QStringLiteral("xcrun is not installed")); }},
    {"simulator_panel_filled",
     [](const QString& name) { simulators(name, test::kSimulatorListing, QStringLiteral("iPhone 15 Pro")); }},
    {"accessibility_panel_empty", accessibilityUnscanned},
    {"accessibility_panel_error", accessibilityUnreadable},
    {"accessibility_panel_filled", accessibilityFindings},
    {"app_store_panel_empty", appStoreUnchecked},
    {"app_store_panel_error", appStoreArchiveFailed},
    {"app_store_panel_filled", appStoreChecklist},
    {"profiling_panel_empty", profilingNothingMeasured},
    {"profiling_panel_error", profilingWithoutSwift},
    {"profiling_panel_filled", profilingMeasured},
    {"privacy_dashboard_empty",
     [](const QString& name) {
         // A loopback address without a project. The filled row below uses the same address and
         // differs in having a project and in its key text.
         privacy(name, QStringLiteral("http://127.0.0.1:11434"), false,
                 QStringLiteral("No local models installed"));
     }},
    {"privacy_dashboard_error",
     [](const QString& name) {
         // This address is not loopback and lies in a block reserved for documentation, so no real
         // server answers there. The page counts the provider as cloud although it is the same one
         // as in the other two rows.
         privacy(name, QStringLiteral("http://192.0.2.1:11434"), true, QStringLiteral("Cloud Active"));
     }},
    {"privacy_dashboard_filled",
     [](const QString& name) {
         privacy(name, QStringLiteral("http://127.0.0.1:11434"), true, QStringLiteral("Local Active"));
     }},
};

class ProjectToolScreenshots : public ::testing::TestWithParam<test::ScreenshotCase> {};

// The row's name is also the name passed to the screenshot, so renaming a row renames its picture.
TEST_P(ProjectToolScreenshots, ShowsTheState) {
    GetParam().take(QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Panels, ProjectToolScreenshots, ::testing::ValuesIn(kProjectToolCases),
                         test::screenshotCaseName);

} // namespace
} // namespace tolva
