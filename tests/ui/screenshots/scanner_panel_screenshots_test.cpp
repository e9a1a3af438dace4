// The localization, log, asset and schema panels, each empty, in error and
// filled, over folders laid out here and a fake journal.

#include "engine/agent_scenario.h"
#include "screenshot.h"
#include "support/fake_program.h"
#include "support/loopback_http_server.h"
#include "ui/panels/asset_manager_panel.h"
#include "ui/panels/documentation_search_panel.h"
#include "ui/panels/localization_panel.h"
#include "ui/panels/log_viewer_panel.h"
#include "ui/panels/panel_fixtures.h"
#include "ui/panels/preview_panel.h"
#include "ui/panels/schema_editor_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace tolva {
namespace {

using test::FakeProgram;
using test::pumpUntil;
using test::writeFile;

using test::kPanelSize;
using test::showSettled;

// The localization panel on `folder` of `dir`, the whole folder when empty.
void localization(const QString& name, const std::function<void(const QString& dir)>& layOut,
                  const QString& folder, const QString& keyText) {
    test::LightTheme theme;
    QTemporaryDir dir;
    // The files are laid out before the panel is built, so that its first load finds them.
    layOut(dir.path());
    // A null `folder` gives the panel a null path, that is, no project; any other is resolved
    // inside the temporary folder.
    LocalizationPanel panel(*theme, folder.isNull() ? QString() : dir.filePath(folder));
    showSettled(panel, [&] { return !panel.service().isLoading(); });
    test::saveScreenshot(panel, *theme, name, kPanelSize, keyText);
}

// A journal that prints `body`, then waits to be stopped unless `ends`.
void logViewer(const QString& name, const QString& body, const QString& keyText) {
    test::LightTheme theme;
    // The endless loop keeps the fake journal running after its output, so the panel is still
    // streaming when it is shot and the stream ends only when it is stopped.
    FakeProgram journal(QStringLiteral("journalctl"),
                        body + QStringLiteral("\nwhile :; do sleep 0.05; done\n"));
    LogViewerPanel panel(*theme);
    showSettled(panel, [] { return true; });
    panel.streamButton().click();
    // The count is fixed at three, so `body` has to print exactly three lines; with any other
    // number the case fails here.
    ASSERT_TRUE(pumpUntil([&] { return panel.consoleList().count() == 3; }));
    test::saveScreenshot(panel, *theme, name, kPanelSize, keyText);
    // The same button stops the stream. Waiting for the stop means the endless script is no longer
    // being read when the panel and the fake are destroyed.
    panel.streamButton().click();
    ASSERT_TRUE(pumpUntil([&] { return !panel.service().isStreaming(); }));
}

// The stream button is never clicked, so no journalctl, fake or real, is needed for this state.
void logViewerNotStreaming(const QString& name) {
    test::LightTheme theme;
    LogViewerPanel panel(*theme);
    test::saveScreenshot(panel, *theme, name, kPanelSize, QStringLiteral("Start streaming to capture logs"));
}

// The panel is built and shown with PATH intact, and PATH is hidden only around the click, which
// is what starts journalctl.
void logViewerWithoutJournal(const QString& name) {
    test::LightTheme theme;
    LogViewerPanel panel(*theme);
    showSettled(panel, [] { return true; });
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    panel.streamButton().click();
    ASSERT_TRUE(pumpUntil([&] { return !panel.service().isStreaming(); }));
    // Put back after the failed start is over, as PATH is shared by the whole process and the
    // later cases need it.
    qputenv("PATH", path);
    QCoreApplication::processEvents();
    test::saveScreenshot(panel, *theme, name, kPanelSize, QStringLiteral("journalctl is not installed"));
}

// The asset manager on `folder` of `dir`.
void assets(const QString& name, const std::function<void(const QString& dir)>& layOut, const QString& folder,
            const QString& keyText) {
    test::LightTheme theme;
    QTemporaryDir dir;
    layOut(dir.path());
    // The icon cache lies inside the temporary folder, so nothing outlasts the test. The first
    // callback ignores its text and the second answers with a null string, so neither opens
    // anything on the desktop.
    AssetManagerPanel panel(
        *theme, dir.filePath(folder), dir.filePath(QStringLiteral("cache/AppIcons")), [](const QString&) {},
        [](QWidget*) { return QString(); });
    showSettled(panel, [&] { return !panel.service().isLoading(); });
    test::saveScreenshot(panel, *theme, name, kPanelSize, keyText);
}

// The schema panel on `folder` of `dir`, none when empty.
void schema(const QString& name, const std::function<void(const QString& dir)>& layOut, const QString& folder,
            const QString& keyText) {
    test::LightTheme theme;
    QTemporaryDir dir;
    layOut(dir.path());
    // An empty `folder` means no project is open, which differs from a project folder that
    // contains no models.
    SchemaEditorPanel panel(*theme, folder.isEmpty() ? QString() : dir.filePath(folder));
    showSettled(panel, [&] { return !panel.service().isLoading(); });
    test::saveScreenshot(panel, *theme, name, kPanelSize, keyText);
}

// The layout for cases that need no files; it leaves the temporary folder empty.
void nothing(const QString&) {}

// The preview panel on a small project, after a refresh when `build` names the
// fake xcodebuild's script; a snapshot in the project's derived data when `snapshot`.
void preview(const QString& name, std::optional<QString> build, bool snapshot, const QString& keyText) {
    test::LightTheme theme;
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("Weather"));
    writeFile(project + QStringLiteral("/Sources/App/ContentView.swift"), "#Preview { ContentView() }\n");
    // Only the bundle folder is created, with no project file inside, as the build itself is
    // answered by the fake xcodebuild.
    QDir().mkpath(project + QStringLiteral("/Weather.xcodeproj"));
    if (snapshot) {
        // Follows the layout Xcode gives derived data: a folder named after the project with a
        // suffix, then Build/Intermediates.noindex/Previews.
        const QString previews =
            project + QStringLiteral("/DerivedData/Weather-1/Build/Intermediates.noindex/Previews");
        // QImage::save does not create missing folders, so the path has to exist first.
        QDir().mkpath(previews);
        // A new QImage has undefined pixels; the fill makes the snapshot the same flat blue on
        // each run.
        QImage image(300, 600, QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x90, 0xe0));
        image.save(previews + QStringLiteral("/p.png"));
    }
    // Declared outside the block so that the fake is still there when the refresh below starts a
    // build.
    std::optional<FakeProgram> xcodebuild;
    if (build) {
        xcodebuild.emplace(QStringLiteral("xcodebuild"), *build);
    }
    // `build` also decides whether a project is open: with nullopt the panel gets no path, though
    // the files were written. The user's derived data is pointed at a folder that is never
    // created, which keeps snapshots from the real one out of the picture.
    SwiftUIPreviewPanel panel(*theme, build ? project : QString(), {dir.filePath(QStringLiteral("user-dd"))},
                              Clock::system());
    showSettled(panel, [&] { return !panel.service().isScanning(); });
    if (build) {
        panel.refreshButton().click();
        // The build runs on after the click, so the shot waits until the panel has left its
        // building state, by success or by failure.
        pumpUntil([&] { return panel.contentState() != SwiftUIPreviewPanel::building; });
    }
    test::saveScreenshot(panel, *theme, name, kPanelSize, keyText);
}

// The documentation panel after searching `query` on a loopback site that
// answers `body`.
void docs(const QString& name, const QString& query, const QByteArray& body,
          AppleDocSearchPanel::ContentState shows, const QString& keyText) {
    test::LightTheme theme;
    test::LoopbackHttpServer server;
    // The same answer goes to any request, so the script need not know the address the panel
    // builds from the query. It is set before the panel exists.
    server.setDefaultResponse(test::ScriptedResponse::json(200, body));
    // The result of siteRoot is dereferenced unchecked, so the server's address has to be one that
    // it accepts.
    AppleDocSearchPanel panel(*theme, *AppleDocSearchService::siteRoot(server.url().toString()));
    showSettled(panel, [] { return true; });
    // The query is typed and sent with Return, so the search goes through the field's own key
    // handling and not through a direct call to the service.
    QTest::keyClicks(&panel.searchField(), query);
    QTest::keyClick(&panel.searchField(), Qt::Key_Return);
    // Both conditions are needed: the expected state alone could hold while a search is still
    // running, and a finished search alone says nothing about what the panel shows.
    pumpUntil([&] { return panel.contentState() == shows && !panel.service().isSearching(); });
    test::saveScreenshot(panel, *theme, name, kPanelSize, keyText);
}

// Where an error state shares its key text with the empty one, as with the catalogs and the
// models, the rows differ only in what was laid out on disk.
const test::ScreenshotCase kScannerPanelCases[] = {
    {"localization_panel_empty",
     [](const QString& name) {
         localization(name, nothing, QString(), QStringLiteral("No string catalogs found"));
     }},
    // A catalog that is no JSON and no strings file to fall back on.
    {"localization_panel_error",
     [](const QString& name) {
         localization(
             name,
             [](const QString& dir) {
                 // The catalog breaks off after the colon, so parsing fails and no strings can be
                 // taken from it.
                 writeFile(dir + QStringLiteral("/App/Localizable.xcstrings"), "{\"strings\": ");
             },
             QStringLiteral("App"), QStringLiteral("No string catalogs found"));
     }},
    {"localization_panel_filled",
     [](const QString& name) {
         localization(name, test::writeLocalizedProject, QStringLiteral("App"),
                      QStringLiteral("Only English"));
     }},
    {"log_viewer_panel_empty", logViewerNotStreaming},
    {"log_viewer_panel_error", logViewerWithoutJournal},
    {"log_viewer_panel_filled",
     [](const QString& name) {
         // The doubled backslashes reach the shell as \n, which printf turns into line ends; that
         // gives the three lines logViewer waits for.
         logViewer(name, QStringLiteral("printf 'kernel: Error one\\nd: Notice two\\nplain three\\n'"),
                   QStringLiteral("kernel: Error one"));
     }},
    {"asset_manager_panel_empty",
     [](const QString& name) {
         // The named folder is never created, so the panel starts from a missing path.
         assets(name, nothing, QStringLiteral("nothing-here"), QStringLiteral("No asset catalogs found"));
     }},
    // The project is a file, which cannot be walked.
    {"asset_manager_panel_error",
     [](const QString& name) {
         assets(
             name, [](const QString& dir) { writeFile(dir + QStringLiteral("/project")); },
             QStringLiteral("project"), QStringLiteral("No asset catalogs found"));
     }},
    {"asset_manager_panel_filled",
     [](const QString& name) {
         assets(name, test::makeAssetCatalogs, QStringLiteral("A"), QStringLiteral("AppIcon"));
     }},
    {"schema_editor_panel_empty",
     [](const QString& name) { schema(name, nothing, QString(), QStringLiteral("No data models found")); }},
    // A class left open at the end of its file reads as no model at all.
    {"schema_editor_panel_error",
     [](const QString& name) {
         schema(
             name,
             [](const QString& dir) {
                 writeFile(dir + QStringLiteral("/P/Open.swift"),
                           "@Model\nclass Unclosed {\n  var title: String\n");
             },
             QStringLiteral("P"), QStringLiteral("No data models found"));
     }},
    {"schema_editor_panel_filled",
     [](const QString& name) {
         schema(name, test::writeSchemaProject, QStringLiteral("P"), QStringLiteral("Trip"));
     }},
    {"preview_panel_empty",
     [](const QString& name) {
         // No build script means no project path either, hence the request to open a folder.
         preview(name, std::nullopt, false, QStringLiteral("Open a project folder first"));
     }},
    {"preview_panel_error",
     [](const QString& name) {
         // The message goes to standard error in the compiler's file:line:column form, and the
         // nonzero exit status marks the build as failed.
         preview(name, QStringLiteral("echo 'ContentView.swift:4:9: error: cannot find Foo' >&2\nexit 65"),
                 false, QStringLiteral("Preview failed"));
     }},
    {"preview_panel_filled",
     [](const QString& name) { preview(name, QStringLiteral("exit 0"), true, QStringLiteral("Preview")); }},
    {"docs_panel_empty",
     [](const QString& name) {
         test::LightTheme theme;
         // Nothing is searched here, so `docs` is not used. The .invalid domain is reserved and
         // never resolves, so even a stray request would reach no site.
         AppleDocSearchPanel panel(*theme, QUrl(QStringLiteral("https://developer.example.invalid")));
         showSettled(panel, [] { return true; });
         test::saveScreenshot(panel, *theme, name, kPanelSize, QStringLiteral("Apple Documentation"));
     }},
    {"docs_panel_error",
     [](const QString& name) {
         // The server answers 200 with an empty list, so this state is a search that succeeded
         // without matches and not a failed request.
         docs(name, QStringLiteral("zzqx"), R"({"results": []})", AppleDocSearchPanel::noResults,
              QStringLiteral("No results for \"zzqx\""));
     }},
    {"docs_panel_filled",
     [](const QString& name) {
         // The two raw strings join into a single JSON object, and the key text is the start of
         // its description.
         docs(name, QStringLiteral("swiftui"),
              R"({"results": [{"title": "View", "path": "/documentation/swiftui/view", "type": "struct",)"
              R"( "description": "A type that represents part of your app's user interface."}]})",
              AppleDocSearchPanel::resultList, QStringLiteral("A type that represents"));
     }},
};

class ScannerPanelScreenshots : public ::testing::TestWithParam<test::ScreenshotCase> {};

// A helper's failed ASSERT returns only from that helper; the test still ends as failed because
// this call is its last step.
TEST_P(ScannerPanelScreenshots, ShowsTheState) {
    GetParam().take(QString::fromLatin1(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Panels, ScannerPanelScreenshots, ::testing::ValuesIn(kScannerPanelCases),
                         test::screenshotCaseName);

} // namespace
} // namespace tolva
