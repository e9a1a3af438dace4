/*
 * Checks the App Store model's two operations: runChecks, which reads a project's Info.plist into
 * a list of checks, and archive, which runs xcodebuild and collects its output in a log. Python
 * writes the property lists, and a FakeProgram script takes the place of xcodebuild and records
 * how it was called. Both operations finish later, so a test that starts one waits for its running
 * flag to go off before reading the final result.
 */
#include "devservices/app_store_model.h"
#include "support/event_wait.h"
#include "support/fake_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using Status = AppStoreCheck::CheckStatus;
using test::FakeProgram;
using test::waitUntil;

// Writes `value` as an Info.plist in `format` ("FMT_XML" or "FMT_BINARY") with
// Python's own property-list writer.
void writePlist(const QString& path, const QString& value, const QString& format) {
    // The plist may lie in a subfolder such as App/, which Python's open would not create.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess python;
    // The value is pasted into the program as a Python literal, while the path travels as an
    // argument and needs no quoting. Both strings are filled in by one arg call, so a percent sign
    // inside the value is not taken for a place marker.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib, sys\n"
                                 "with open(sys.argv[1], 'wb') as f: plistlib.dump(%1, f, fmt=plistlib.%2)")
                      .arg(value, format),
                  path});
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_TRUE(python.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

struct AppStoreModelTest : ::testing::Test {
    QTemporaryDir dir;

    QList<AppStoreCheck> checksOf(const QString& folder) {
        AppStoreModel model;
        model.runChecks(folder);
        // EXPECT and not ASSERT, since ASSERT can be used only in functions that return void.
        EXPECT_TRUE(waitUntil([&] { return !model.isRunning(); }));
        return model.checks();
    }
};

TEST_F(AppStoreModelTest, InfoPlistsInEitherEncodingAreRead) {
    // The build number is an integer and must still be shown as "Build: 42". The accented name and
    // the nested array make the reader get through non-ASCII text and containers in both
    // encodings.
    const QString dict = QStringLiteral("{'CFBundleName': 'Démo', 'CFBundleShortVersionString': '1.2', "
                                        "'CFBundleVersion': 42, 'Nested': [1, {'a': 2}]}");
    for (const char* name : {"FMT_XML", "FMT_BINARY"}) {
        const QString format = QString::fromLatin1(name);
        QTemporaryDir project;
        writePlist(project.filePath(QStringLiteral("App/Info.plist")), dict, format);
        const QList<AppStoreCheck> checks = checksOf(project.path());
        // Name, version and build are three separate checks, at places 2 to 4. When the plist
        // cannot be used, a single warning replaces them, which is why the next test expects 6 - 3
        // + 1 = 4.
        ASSERT_EQ(checks.size(), 6) << format.toStdString();
        EXPECT_EQ(checks[2].id, QStringLiteral("bundle-name"));
        EXPECT_EQ(checks[2].status, Status::pass);
        EXPECT_EQ(checks[3].detail, QStringLiteral("Version: 1.2")) << format.toStdString();
        EXPECT_EQ(checks[4].detail, QStringLiteral("Build: 42")) << format.toStdString();
    }
}

TEST_F(AppStoreModelTest, AnInfoPlistThatIsNoDictionaryGivesTheSingleWarning) {
    for (const char* name : {"FMT_XML", "FMT_BINARY"}) {
        const QString format = QString::fromLatin1(name);
        QTemporaryDir project;
        // The root is an array here, so the file is a valid property list without keys to look up.
        writePlist(project.filePath(QStringLiteral("Info.plist")), QStringLiteral("['CFBundleName', 'x']"),
                   format);
        const QList<AppStoreCheck> checks = checksOf(project.path());
        ASSERT_EQ(checks.size(), 4);
        EXPECT_EQ(checks[2].id, QStringLiteral("info-plist"));
        EXPECT_EQ(checks[2].status, Status::warning);
    }
}

TEST_F(AppStoreModelTest, AnEmptyFolderRunsNoChecksAndArchivesNothing) {
    AppStoreModel model;
    model.runChecks(QString());
    model.archive(QString(), QStringLiteral("App"));
    // No waiting is needed: both calls must return without starting anything, and the log must not
    // even get its opening line.
    EXPECT_FALSE(model.isRunning());
    EXPECT_FALSE(model.isArchiving());
    EXPECT_TRUE(model.archiveLog().isEmpty());
}

TEST_F(AppStoreModelTest, TheArchiveLogKeepsCharactersCutBetweenWritesAndEndsWithTheResult) {
    // "é" is cut between two writes; a lone 0xFF is no UTF-8.
    FakeProgram xcodebuild(
        QStringLiteral("xcodebuild"),
        QStringLiteral("printf 'caf\\303'\nsleep 0.2\nprintf '\\251\\n\\377\\n'\nexit 65"));
    AppStoreModel model;
    model.archive(dir.path(), QStringLiteral("My App"));
    EXPECT_TRUE(model.isArchiving());
    // The opening line is in the log as soon as archive returns, before the program has printed
    // anything.
    EXPECT_EQ(model.archiveLog(), AppStoreModel::kArchiveStart);
    ASSERT_TRUE(waitUntil([&] { return !model.isArchiving(); }));
    // The pause in the script lets the bytes C3 and A9 arrive in separate reads. Decoding each
    // read by itself would give replacement characters in place of "é", so the first byte must be
    // held until the next read. The exit code 65 leads to the failure line.
    EXPECT_EQ(model.archiveLog(),
              QStringLiteral("Starting archive\u2026\ncaf\u00e9\n\ufffd\n\n\u2717 Archive failed\n"));
    const FakeProgram::Invocation run = xcodebuild.invocations().value(0);
    // The scheme with its space must arrive as one argument, and it names the archive as well.
    EXPECT_EQ(run.arguments, (QStringList{"archive", "-scheme", "My App", "-archivePath",
                                          dir.path() + QStringLiteral("/build/My App.xcarchive")}));
    // The temporary folder may be reached through a symbolic link, so its resolved path is the one
    // compared.
    EXPECT_EQ(run.workingDirectory, QFileInfo(dir.path()).canonicalFilePath());

    xcodebuild.setScriptBody(QStringLiteral("echo archived >&2"));
    model.archive(dir.path(), QStringLiteral("App"));
    // Exact equality shows that a second run on the same model clears the first run's log. The
    // script now writes to standard error, which must reach the log too.
    EXPECT_EQ(model.archiveLog(), AppStoreModel::kArchiveStart);
    ASSERT_TRUE(waitUntil([&] { return !model.isArchiving(); }));
    EXPECT_EQ(model.archiveLog(),
              QStringLiteral("Starting archive\u2026\narchived\n\n\u2713 Archive succeeded\n"));
}

TEST_F(AppStoreModelTest, WithoutXcodebuildTheLogSaysSoBeforeTheFailure) {
    // This test sets up no FakeProgram, so it needs a machine on which xcodebuild is not found.
    AppStoreModel model;
    model.archive(dir.path(), QStringLiteral("App"));
    ASSERT_TRUE(waitUntil([&] { return !model.isArchiving(); }));
    EXPECT_EQ(
        model.archiveLog(),
        QStringLiteral("Starting archive\u2026\nxcodebuild is not installed\n\n\u2717 Archive failed\n"));
}

TEST_F(AppStoreModelTest, AnArchiveOutlivesItsModel) {
    const QString marker = dir.filePath(QStringLiteral("done"));
    FakeProgram xcodebuild(QStringLiteral("xcodebuild"),
                           QStringLiteral("echo start\nsleep 0.3\ntouch '%1'\necho end").arg(marker));
    auto model = std::make_unique<AppStoreModel>();
    model->archive(dir.path(), QStringLiteral("App"));
    // The model may be destroyed only once the script has started. The script then sleeps 0.3
    // seconds before it creates the marker, so the marker appears only if destroying the model
    // left the process running.
    ASSERT_TRUE(waitUntil([&] { return !xcodebuild.invocations().isEmpty(); }));
    model.reset();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
}

TEST(AppStoreModelScheme, TheProposedSchemeIsTheFolderName) {
    // The trailing slash must not lead to an empty name.
    EXPECT_EQ(AppStoreModel::defaultScheme(QStringLiteral("/work/My App/")), QStringLiteral("My App"));
    EXPECT_EQ(AppStoreModel::defaultScheme(QStringLiteral("/work/Demo")), QStringLiteral("Demo"));
}

} // namespace
} // namespace tolva
