#pragma once

// Projects, repositories and fake program output the panels' tests lay out, shared
// by the offscreen tests here and the pictures of tests/ui/screenshots.

#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace tolva::test {

// Runs real git in `dir`; the test fails when git does.
inline void git(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    ASSERT_TRUE(process.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// A repository at `repo` on branch main whose one commit holds README.md and src/app/main.c.
inline void initCommittedRepository(const QString& repo) {
    QDir().mkpath(repo);
    git(repo, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    git(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.com")});
    git(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Tester")});
    writeFile(repo + QStringLiteral("/README.md"));
    writeFile(repo + QStringLiteral("/src/app/main.c"));
    git(repo, {QStringLiteral("add"), QStringLiteral("-A")});
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
               QStringLiteral("Initial commit")});
}

// The fixture package's manifest and resolved pins, copied into `folder`.
inline void copyFixturePackage(const QString& folder) {
    QDir().mkpath(folder);
    for (const QString& name : {QStringLiteral("Package.swift"), QStringLiteral("Package.resolved")}) {
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("devservices/packages/current/") + name),
                                folder + u'/' + name));
    }
}

// A `swift` for the package dashboard: a version, and package commands that wait
// while a file "hold" lies in the working folder and no "go" does.
inline const QString kPackageSwiftScript = QStringLiteral(R"sh(case "$1" in
--version) echo 'Swift version 5.10 (swift-5.10-RELEASE)';;
package) while [ -e hold ] && [ ! -e go ]; do sleep 0.05; done;;
esac)sh");

// A `swift test` that replays both platforms' result lines once "$0.go" exists.
// Held until a file "go" is in the project, which a confined run sees.
inline const QString kSwiftTestScript = QStringLiteral(R"sh(while [ ! -e go ]; do sleep 0.05; done
echo "Test Case '-[AppTests.MathTests testAdd]' passed (0.001 seconds)."
echo "Test Case 'MathTests.testSubtract' passed (0.001 seconds)"
echo "Test Case 'MathTests.testDivide' failed (0.002 seconds)"
exit 1)sh");

// Tests/AppTests/MathTests.swift with testAdd, testSubtract and testDivide.
inline void writeMathTests(const QString& project) {
    writeFile(
        project + QStringLiteral("/Tests/AppTests/MathTests.swift"),
        "import XCTest\nfinal class MathTests: XCTestCase {\n  func testAdd() {}\n  func testSubtract() {}\n"
        "  func testDivide() {}\n}\n");
}

// `xcrun simctl list devices --json` of four devices on three runtimes: one
// booted, one being created.
inline const QByteArray kSimulatorListing = R"json({"devices":{
 "com.apple.CoreSimulator.SimRuntime.iOS-17-2":[
  {"udid":"P","name":"iPhone 15 Pro","state":"Booted","isAvailable":true},
  {"udid":"A","name":"iPad Air","state":"Shutdown","isAvailable":true}],
 "com.apple.CoreSimulator.SimRuntime.iOS-17-0":[
  {"udid":"C","name":"iPhone SE","state":"Creating","isAvailable":true}],
 "com.apple.CoreSimulator.SimRuntime.watchOS-10-2":[
  {"udid":"W","name":"Apple Watch Series 9 (45mm)","state":"Shutdown","isAvailable":true}]}})json";

// <root>/App: a String Catalog of three keys in English and German (one German
// value empty, one key English only) and two Swift files with a literal each.
inline void writeLocalizedProject(const QString& root) {
    writeFile(root + QStringLiteral("/App/Localizable.xcstrings"), R"({"strings": {
          "greeting": {"localizations": {"en": {"stringUnit": {"value": "Hello"}}, "de": {"stringUnit": {"value": "Hallo"}}}},
          "farewell": {"localizations": {"en": {"stringUnit": {"value": "Bye"}}, "de": {"stringUnit": {"value": ""}}}},
          "untranslated": {"localizations": {"en": {"stringUnit": {"value": "Only English"}}}}}})");
    writeFile(root + QStringLiteral("/App/Views/Main.swift"), "Text(\"Welcome aboard\")\n");
    writeFile(root + QStringLiteral("/App/Other.swift"), "Text(\"Second hit\")\n");
}

// <root>/A with Assets.xcassets (two image sets, two colour sets, an app icon)
// and More.xcassets (a data set).
inline void makeAssetCatalogs(const QString& root) {
    for (const char* set : {"A/Assets.xcassets/Logo.imageset", "A/Assets.xcassets/LogoTint.colorset",
                            "A/Assets.xcassets/Arrow.imageset", "A/Assets.xcassets/AppIcon.appiconset",
                            "A/Assets.xcassets/ArrowLeft.colorset", "A/More.xcassets/Config.dataset"}) {
        QDir().mkpath(root + u'/' + QString::fromUtf8(set));
    }
}

// <root>/P: the SwiftData class Trip in two files (one with an optional and a
// to-many property) and a Core Data model of the entity Stored.
inline void writeSchemaProject(const QString& root) {
    writeFile(root + QStringLiteral("/P/A.swift"),
              "@Model\nclass Trip {\n  var name: String?\n  var stops: [Stop]\n}\n");
    writeFile(root + QStringLiteral("/P/B.swift"), "@Model\nclass Trip {\n}\n");
    writeFile(root + QStringLiteral("/P/M.xcdatamodeld/M.xcdatamodel/contents"), "<entity name=\"Stored\"/>");
}

} // namespace tolva::test
