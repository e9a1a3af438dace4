// The preview build against fake xcodebuild and swift: the command and folder
// each project layout gets, both pipes full at once, the failure texts, missing
// tools, the time limit, and the newest of two builds winning.

#include "devservices/preview_build_service.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;

// Expected whenever the tool exits with 0 but no snapshot image is found, which makes it the
// success text for tests that only look at the command.
const QString kNoSnapshot = QStringLiteral(
    "Build succeeded but no preview snapshot was generated. Ensure the file contains a #Preview macro or "
    "PreviewProvider.");

using test::writeFile;

class PreviewBuildTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The initializer uses dir, so dir has to be declared first. The one user folder given is
    // inside the temporary directory, which keeps the machine's real derived data out of the
    // search.
    PreviewBuildService service{{dir.filePath(u"user-derived-data"_qs)}, Clock::system()};

    // A folder named Weather holding a preview file and `entries` at its top;
    // names with a dot-extension of a bundle become folders.
    QString project(const QString& caseName, const QStringList& entries) {
        // The last path part is the same for each case because the expected scheme, Weather, is
        // taken from it; the case name above it keeps the projects apart.
        const QString folder = dir.filePath(caseName + u"/Weather"_qs);
        writeFile(folder + u"/Sources/ContentView.swift"_qs, "#Preview { Text(\"hi\") }\n");
        for (const QString& entry : entries) {
            // Xcode workspaces and projects are directories on disk, so they are created as such;
            // the other entries become small files.
            if (entry.endsWith(u".xcworkspace") || entry.endsWith(u".xcodeproj")) {
                QDir().mkpath(folder + u'/' + entry);
            } else {
                writeFile(folder + u'/' + entry, "// package\n");
            }
        }
        return folder;
    }

    void scan(const QString& folder) {
        service.scanForPreviewFiles(folder);
        // The wait is for a non-empty name, so it is met at once when an earlier scan has already
        // set one. Each project made here has its preview file at the same relative path.
        ASSERT_TRUE(waitUntil([&] { return !service.lastPreviewFile().isEmpty(); }));
    }

    void build(const QString& folder) {
        service.refreshPreview(folder);
        // Both conditions are needed: isBuilding() follows the newest build only, while
        // runningBuilds() also counts an older one whose process has not ended.
        ASSERT_TRUE(waitUntil([&] { return !service.isBuilding() && service.runningBuilds() == 0; }));
    }
};

TEST_F(PreviewBuildTest, EachLayoutGetsItsCommandInTheProjectFolder) {
    FakeProgram xcodebuild(u"xcodebuild"_qs, u"exit 0"_qs);
    FakeProgram swift(u"swift"_qs, u"exit 0"_qs);
    const QStringList tail{u"build"_qs, u"-destination"_qs, u"platform=macOS"_qs, u"-quiet"_qs};
    const struct {
        const char* name;
        QStringList entries;
        bool trailingSlash;
        const char* program;
        // With "<F>" for the project folder.
        QStringList arguments;
    } cases[] = {
        {"all three",
         {u"App.xcworkspace"_qs, u"App.xcodeproj"_qs, u"Package.swift"_qs},
         false,
         "xcodebuild",
         QStringList{u"-workspace"_qs, u"<F>/App.xcworkspace"_qs, u"-scheme"_qs, u"Weather"_qs} + tail},
        {"project and package",
         {u"App.xcodeproj"_qs, u"Package.swift"_qs},
         false,
         "xcodebuild",
         QStringList{u"-project"_qs, u"<F>/App.xcodeproj"_qs, u"-scheme"_qs, u"Weather"_qs} + tail},
        {"package", {u"Package.swift"_qs}, false, "swift", {u"build"_qs}},
        {"hidden",
         {u".hidden.xcworkspace"_qs, u".hidden.xcodeproj"_qs, u"Package.swift"_qs},
         false,
         "xcodebuild",
         QStringList{u"-project"_qs, u"<F>/.hidden.xcodeproj"_qs, u"-scheme"_qs, u"Weather"_qs} + tail},
        {"trailing slash",
         {u"App.xcodeproj"_qs},
         true,
         "xcodebuild",
         QStringList{u"-project"_qs, u"<F>/App.xcodeproj"_qs, u"-scheme"_qs, u"Weather"_qs} + tail},
    };
    // The table fixes the order of choice: workspace before project, project before package. In
    // the "hidden" case the dot-named workspace is passed over, yet the dot-named project is still
    // used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = project(QString::fromUtf8(c.name), c.entries);
        scan(folder);
        // The fakes live across all cases and their records add up, so each case is measured
        // against the count before its build.
        const qsizetype before = xcodebuild.invocations().size() + swift.invocations().size();
        // With the slash added, the expected scheme and paths stay those of the plain folder, so
        // the slash must neither empty the scheme nor double up in a path.
        build(c.trailingSlash ? folder + u'/' : folder);
        EXPECT_EQ(service.buildError(), kNoSnapshot);
        EXPECT_EQ(service.previewImage(), std::nullopt);
        const FakeProgram& used = QString::fromUtf8(c.program) == u"swift" ? swift : xcodebuild;
        // Counting both fakes together shows that exactly one tool ran, so a package build that
        // also called xcodebuild would be caught.
        ASSERT_EQ(xcodebuild.invocations().size() + swift.invocations().size(), before + 1);
        const FakeProgram::Invocation run = used.invocations().last();
        QStringList expected = c.arguments;
        // Works on a copy of the row: "<F>/App.xcodeproj" becomes the full path inside this case's
        // folder.
        expected.replaceInStrings(u"<F>"_qs, folder);
        EXPECT_EQ(run.arguments, expected);
        EXPECT_EQ(run.workingDirectory, QFileInfo(folder).canonicalFilePath());
    }
}

TEST_F(PreviewBuildTest, FailureTextsComeFromBothPipes) {
    FakeProgram xcodebuild(u"xcodebuild"_qs, u"exit 0"_qs);
    const QString folder = project(u"failures"_qs, {u"App.xcodeproj"_qs});
    scan(folder);
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) {
        // The first line spells "Error" with a capital, so it is kept only if the match ignores
        // case. The ten expected lines are this one and numbers 2 to 10; 11 and 12 are dropped, as
        // is "compiling".
        twelve.append(i == 1 ? u"main.swift:3: Error: bad token"_qs
                             : u"File.swift:%1: error: nope"_qs.arg(i));
    }
    // In the scripts "\\n" reaches the shell as \n and printf turns it into a line break. Where
    // both pipes carry text, the expected result has standard error first, whichever was written
    // first. Each byte that is not valid UTF-8 appears as one U+FFFD.
    const struct {
        const char* name;
        QString script;
        QString expected;
    } cases[] = {
        {"twelve errors keep the first ten",
         u"printf 'compiling\\n%1\\n' >&2; exit 65"_qs.arg(twelve.join(u"\\n"_qs)),
         QStringList(twelve.mid(0, 10)).join(u'\n')},
        {"three lines without an error",
         u"printf '\\n  Compiling A  \\n\\n\\tLinking\\n' >&2; printf 'Done\\n\\n'; exit 1"_qs,
         // The whole text is trimmed first, each kept line is not.
         u"Compiling A  \n\tLinking\nDone"_qs},
        {"only blanks give the status", u"printf '\\n  \\n\\t\\n'; printf ' \\n' >&2; exit 3"_qs,
         u"Build failed with exit code 3."_qs},
        {"no output gives the status", u"exit 4"_qs, u"Build failed with exit code 4."_qs},
        {"undecodable standard error",
         u"printf '\\377\\376 bad\\n' >&2; printf 'compiled a\\ncompiled b\\n'; exit 1"_qs,
         u"\uFFFD\uFFFD bad\ncompiled a\ncompiled b"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fake and one scan serve all cases; only the script changes, and build() has waited
        // for the previous process to end.
        xcodebuild.setScriptBody(c.script);
        build(folder);
        EXPECT_EQ(service.buildError(), c.expected);
    }
}

TEST(PreviewBuildErrors, ErrorLinesElseTheLastFiveNonBlankLines) {
    // In the first row seven lines hold no error, so the last five, c to g, are kept with the
    // blanks around g. In the second, one line matches despite its capital E, loses its carriage
    // return and displaces its neighbours. Blank or empty input gives an empty string.
    const struct {
        QString output;
        QString expected;
    } cases[] = {
        {u"a\nb\nc\nd\ne\nf\n  g  "_qs, u"c\nd\ne\nf\n  g  "_qs},
        {u"ld: warning\r\nFatal Error in module\r\nnext"_qs, u"Fatal Error in module"_qs},
        {u" \t \n\n"_qs, QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewBuildService::extractBuildErrors(c.output), c.expected) << c.output.toStdString();
    }
}

TEST_F(PreviewBuildTest, TenMegabytesOnEachPipeDoNotStallTheBuild) {
    // Standard error, standard output, standard error again: a reader that drained
    // either pipe to its end first would leave the child blocked on the other.
    FakeProgram xcodebuild(u"xcodebuild"_qs, u"yes 'error: full pipe' | head -c 5242880 >&2\n"
                                             "yes 'warning: out' | head -c 10485760\n"
                                             "yes 'error: full pipe' | head -c 5242880 >&2\n"
                                             "exit 1"_qs);
    const QString folder = project(u"pipes"_qs, {u"App.xcworkspace"_qs});
    scan(folder);
    build(folder);
    // The ten lines come from standard error alone, since "warning: out" does not match. Each line
    // is 17 bytes and 5242880 is not a multiple of that, so the first stretch breaks off mid-line,
    // far beyond the ten that are kept.
    EXPECT_EQ(service.buildError(), QStringList(10, u"error: full pipe"_qs).join(u'\n'));
}

TEST_F(PreviewBuildTest, AMissingToolFailsToLaunchAndAFolderWithoutAProjectLaunchesNothing) {
    const QString missing = dir.filePath(u"no-such-tool"_qs);
    // An override naming a file that does not exist makes the tool count as not installed,
    // whatever the machine has.
    ProgramPaths::shared().setOverride(u"xcodebuild"_qs, missing);
    ProgramPaths::shared().setOverride(u"swift"_qs, missing);
    const QString xcode = project(u"missing xcode"_qs, {u"App.xcodeproj"_qs});
    scan(xcode);
    build(xcode);
    EXPECT_EQ(service.buildError(), u"Failed to launch build: xcodebuild is not installed"_qs);
    const QString package = project(u"missing swift"_qs, {u"Package.swift"_qs});
    // No scan precedes this build: the preview file named by the scan of the first project is
    // still held, which is enough to pass the check for one.
    build(package);
    EXPECT_EQ(service.buildError(), u"Failed to launch build: swift is not installed"_qs);
    // The program paths are shared by the whole process, so the overrides are taken back before
    // the fake is set up and before other tests run.
    ProgramPaths::shared().removeOverride(u"xcodebuild"_qs);
    ProgramPaths::shared().removeOverride(u"swift"_qs);

    FakeProgram xcodebuild(u"xcodebuild"_qs, u"exit 0"_qs);
    // "Weather.xcworkspace.txt" only contains the bundle extension and does not end with it, so it
    // must not be taken for a workspace.
    const QString bare = project(u"bare"_qs, {u"README.md"_qs, u"Weather.xcworkspace.txt"_qs});
    build(bare);
    EXPECT_EQ(service.buildError(),
              u"No Xcode project, workspace, or Package.swift found in "_qs + bare + u'.');
    EXPECT_TRUE(xcodebuild.invocations().isEmpty());
}

TEST_F(PreviewBuildTest, ARefreshChecksTheFolderAndThePreviewFileFirst) {
    service.refreshPreview({});
    EXPECT_FALSE(service.isBuilding());
    EXPECT_EQ(service.buildError(), u"No project open. Open a Swift project to enable previews."_qs);
    // The folder does contain a preview file, but refreshPreview() relies on the name left by a
    // scan and does not search by itself. Both refusals happen within the call, so nothing is
    // waited for.
    service.refreshPreview(project(u"unscanned"_qs, {u"Package.swift"_qs}));
    EXPECT_FALSE(service.isBuilding());
    EXPECT_EQ(service.buildError(),
              u"No SwiftUI preview file found. Add a #Preview or PreviewProvider to a .swift file."_qs);
}

TEST_F(PreviewBuildTest, TheNewestBuildWinsAndAnOlderOneEndingLaterPublishesNothing) {
    const QString gate = dir.filePath(u"gate"_qs);
    // The older build polls for the gate file and then fails with an error line, so the test
    // decides when it ends.
    FakeProgram xcodebuild(u"xcodebuild"_qs, QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done\n"
                                                            "echo 'error: the older build' >&2; exit 1")
                                                 .arg(gate));
    const QString folder = project(u"newest"_qs, {u"App.xcodeproj"_qs});
    // The size, 30 by 20, is what identifies the image once the service has loaded it.
    QImage snapshot(30, 20, QImage::Format_RGB32);
    snapshot.fill(Qt::green);
    // QImage::save() does not create folders, so the path is made first.
    QDir().mkpath(folder + u"/DerivedData/Weather-x/Build/Intermediates.noindex/Previews"_qs);
    ASSERT_TRUE(
        snapshot.save(folder + u"/DerivedData/Weather-x/Build/Intermediates.noindex/Previews/a.png"_qs));
    scan(folder);

    service.refreshPreview(folder);
    // The first process must be recorded before the script is swapped, or it could run the new
    // body and never wait at the gate.
    ASSERT_TRUE(waitUntil([&] { return xcodebuild.invocations().size() == 1; }));
    xcodebuild.setScriptBody(u"exit 0"_qs);
    service.refreshPreview(folder);
    EXPECT_TRUE(service.isBuilding());
    ASSERT_TRUE(waitUntil([&] { return !service.isBuilding(); }));
    // The newer build has finished and published while the older process still waits, which is why
    // one is still counted.
    EXPECT_EQ(service.runningBuilds(), 1);
    ASSERT_TRUE(service.previewImage());
    EXPECT_EQ(service.previewImage()->size(), QSize(30, 20));

    // Opening the gate lets the older build exit with status 1; its error text must not replace
    // the newer result, nor may the image be cleared.
    writeFile(gate, {});
    ASSERT_TRUE(waitUntil([&] { return service.runningBuilds() == 0; }));
    EXPECT_FALSE(service.isBuilding());
    EXPECT_EQ(service.buildError(), std::nullopt);
    EXPECT_TRUE(service.previewImage());
}

TEST(PreviewBuildTimeLimit, ABuildPastTheLimitIsEndedAndSaysSo) {
    QTemporaryDir dir;
    // The service measures its limit on this clock, so it is declared first and outlives the
    // service.
    ManualClock clock;
    FakeProgram xcodebuild(u"xcodebuild"_qs, u"sleep 100"_qs);
    const QString folder = dir.filePath(u"Weather"_qs);
    // A PreviewProvider type makes the file count as a preview source just as a #Preview macro
    // does.
    writeFile(folder + u"/ContentView.swift"_qs, "struct P: PreviewProvider {}\n");
    QDir().mkpath(folder + u"/Weather.xcodeproj"_qs);
    PreviewBuildService service({}, clock);
    service.scanForPreviewFiles(folder);
    ASSERT_TRUE(waitUntil([&] { return !service.lastPreviewFile().isEmpty(); }));
    service.refreshPreview(folder);
    // Time is moved only after the process has started, so that the limit is already running for
    // it.
    ASSERT_TRUE(waitUntil([&] { return xcodebuild.invocations().size() == 1; }));
    // Jumps the whole limit at once, so the 1800 seconds named in the message pass without any
    // real waiting.
    clock.advance(PreviewBuildService::kBuildTimeout);
    ASSERT_TRUE(waitUntil([&] { return service.runningBuilds() == 0; }));
    EXPECT_FALSE(service.isBuilding());
    EXPECT_EQ(service.buildError(), u"Build timed out after 1800 seconds."_qs);
}

} // namespace
} // namespace tolva
