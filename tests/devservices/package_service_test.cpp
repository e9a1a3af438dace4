// The package service over fixtures of both lock-file layouts, with a fake swift
// that records its package commands and can hold one until the test lets it go.

#include "devservices/package_service.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;

// A copy of a fixture package, so commands may change its files.
QString copyPackage(const QTemporaryDir& dir, const QString& fixture) {
    const QString folder = dir.filePath(fixture);
    QDir().mkpath(folder);
    // Only the manifest and its lock file are copied, under a folder named after the fixture, so
    // one temporary directory can hold several packages.
    for (const QString& name : {u"Package.swift"_qs, u"Package.resolved"_qs}) {
        QFile::copy(test::fixturePath(u"devservices/packages/"_qs + fixture + u'/' + name),
                    folder + u'/' + name);
    }
    return folder;
}

bool fileHolds(const QString& path, const QByteArray& text) {
    QFile file(path);
    // The file is opened afresh on each call, so a polling caller sees new content; one that
    // cannot be opened counts as not holding the text.
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

QStringList describe(const QList<SPMDependency>& dependencies) {
    QStringList lines;
    for (const SPMDependency& dependency : dependencies) {
        // One line holds the name, the declared version and the pinned one, with "-" for no pin:
        // "net-kit 1.2.0 1.3.0" is declared as 1.2.0 and locked at 1.3.0.
        lines.append(dependency.name + u' ' + dependency.version + u' ' +
                     dependency.resolvedVersion.value_or(u"-"_qs));
    }
    return lines;
}

QStringList describe(const QList<SPMTarget>& targets) {
    QStringList lines;
    for (const SPMTarget& target : targets) {
        lines.append(SPMTarget::rawValue(target.type) + u' ' + target.name);
    }
    return lines;
}

// `swift --version` answers; a package command records itself, waits for "go" in
// the folder when one is asked for, and on update pins net-kit anew.
const QString kSwift = uR"(case "$1" in
--version) echo 'Vendor Swift version 5.9.2 (swiftlang-5.9.2.2.56 clang-1500.1.0.2.5)'; echo 'Target: x86_64';;
package)
  if [ -e hold ]; then while [ ! -e go ]; do sleep 0.05; done; fi
  if [ "$2" = update ]; then
    printf '{"pins":[{"identity":"net-kit","state":{"version":"1.9.0"}}]}' > Package.resolved
  fi;;
esac)"_qs;

class PackageServiceTest : public ::testing::Test {
protected:
    void refreshIn(const QString& folder) {
        service.setWorkingDirectory(folder);
        service.refresh();
        // Loading ends from the event loop, so the helper waits rather than reading the lists
        // straight after refresh().
        ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    }

    QTemporaryDir dir;
    // Declared before the service, so the fake is in place when the service is built and is
    // destroyed after it.
    FakeProgram swift{u"swift"_qs, kSwift};
    PackageService service;
};

TEST_F(PackageServiceTest, ReadsTheCurrentLockLayoutAndTheManifestsEdgeCases) {
    refreshIn(copyPackage(dir, u"current"_qs));
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    // exact:, branch: and ranges give no version; a local path and a declaration
    // over two lines are not listed, a commented-out line is; a branch pin pins nothing.
    EXPECT_EQ(describe(service.dependencies()),
              (QStringList{u"net-kit 1.2.0 1.3.0"_qs, u"exact-kit unspecified -"_qs,
                           u"branch-kit unspecified -"_qs, u"range-kit unspecified -"_qs,
                           u"major-kit 2.0.0 -"_qs, u"kitlib 0.1.0 0.1.5"_qs, u"commented-kit 3.0.0 -"_qs}));
    EXPECT_EQ(service.dependencies().first().url, u"https://example.com/a/net-kit.git"_qs);
    // The address doubles as the identifier, so two dependencies are told apart by where they come
    // from, not by name.
    EXPECT_EQ(service.dependencies().first().id, service.dependencies().first().url);
    // Order and repeats are part of the check: Core is expected twice, so equal entries are not
    // merged.
    EXPECT_EQ(
        describe(service.targets()),
        (QStringList{u"regular Demo"_qs, u"regular Core"_qs, u"regular Core"_qs, u"test DemoTests"_qs,
                     u"executable demo-cli"_qs, u"plugin Lint"_qs, u"system CZlib"_qs, u"binary Blob"_qs}));
    // The vendor word before "Swift", the parenthesis after the number and the second output line
    // are all cut from the fake's answer.
    EXPECT_EQ(service.swiftVersion(), u"Swift version 5.9.2"_qs);
    // The version query is recorded too and takes index 0, which the indexes used in later tests
    // build on.
    EXPECT_TRUE(swift.invocations().size() == 1);
}

TEST_F(PackageServiceTest, ReadsTheOlderLockLayoutByLowerCasedPackageName) {
    refreshIn(copyPackage(dir, u"legacy"_qs));
    // Only NetKit gets a pin here; net-kit, spelled with a hyphen, stays at "-" although both
    // declare 1.0.0.
    EXPECT_EQ(describe(service.dependencies()),
              (QStringList{u"net-kit 1.0.0 -"_qs, u"NetKit 1.0.0 1.4.2"_qs}));
}

TEST_F(PackageServiceTest, AFolderWithoutAManifestKeepsTheLastListsBehindTheMessage) {
    // No working directory has been set yet, and such a refresh must not leave the service
    // loading.
    service.refresh();
    EXPECT_FALSE(service.isLoading());
    refreshIn(copyPackage(dir, u"legacy"_qs));
    // The parent folder holds the package copy but no manifest of its own. This refresh is over
    // before the call returns, so no wait is needed.
    service.setWorkingDirectory(dir.path());
    service.refresh();
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.errorMessage(), PackageService::kNoManifestMessage);
    // The two entries are those read from the legacy package; the failed refresh replaces neither
    // them nor the version.
    EXPECT_EQ(service.dependencies().size(), 2);
    EXPECT_EQ(service.swiftVersion(), u"Swift version 5.9.2"_qs);
    refreshIn(dir.filePath(u"legacy"_qs));
    EXPECT_EQ(service.errorMessage(), std::nullopt);
}

TEST_F(PackageServiceTest, ResolveAndUpdateRunSwiftInTheFolderThenReRead) {
    const QString folder = copyPackage(dir, u"current"_qs);
    refreshIn(folder);
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // script looks for "hold" by relative path, so it takes effect only if the command runs in
    // this folder.
    QFile(folder + u"/hold"_qs).open(QIODevice::WriteOnly);
    service.update();
    EXPECT_TRUE(service.isLoading());
    ASSERT_TRUE(waitUntil([&] { return swift.invocations().size() == 2; }));
    EXPECT_EQ(swift.invocations()[1].arguments, (QStringList{u"package"_qs, u"update"_qs}));
    // The canonical path is compared because the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(swift.invocations()[1].workingDirectory, QFileInfo(folder).canonicalFilePath());
    // Pending events are handled while the command is still held, to show that starting it does
    // not end the loading state.
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.isLoading());
    QFile(folder + u"/go"_qs).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    // The fake update replaced the lock file's 1.3.0 with 1.9.0, so this value proves the lists
    // were read again after the command ended.
    EXPECT_EQ(service.dependencies().first().resolvedVersion, u"1.9.0"_qs);

    QFile::remove(folder + u"/hold"_qs);
    service.resolve();
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    // Index 3, because the earlier runs are the first version query, the update, and the version
    // query of the refresh that followed it.
    EXPECT_EQ(swift.invocations().at(3).arguments, (QStringList{u"package"_qs, u"resolve"_qs}));

    // Without a manifest the command still runs, and its refresh says so.
    service.setWorkingDirectory(dir.path());
    service.resolve();
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.errorMessage(), PackageService::kNoManifestMessage);
}

TEST_F(PackageServiceTest, ACommandOutlivesTheServiceThatStartedIt) {
    const QString folder = copyPackage(dir, u"current"_qs);
    QFile(folder + u"/hold"_qs).open(QIODevice::WriteOnly);
    {
        // A second service in its own scope, so that its destructor runs while the command is
        // still waiting for "go".
        PackageService closing;
        closing.setWorkingDirectory(folder);
        closing.update();
        // The command must have started before the scope closes, or the test would not show that a
        // running one survives.
        ASSERT_TRUE(waitUntil([&] { return swift.invocations().size() == 1; }));
    }
    QFile(folder + u"/go"_qs).open(QIODevice::WriteOnly);
    // Only the fake's update branch writes 1.9.0, so finding it means the command went on to its
    // end after the service was gone.
    ASSERT_TRUE(waitUntil([&] { return fileHolds(folder + u"/Package.resolved"_qs, "1.9.0"); }));
}

TEST_F(PackageServiceTest, WithoutSwiftACommandSaysSoAndTheVersionIsEmpty) {
    ProgramPaths::shared().removeOverride(u"swift"_qs);
    refreshIn(copyPackage(dir, u"current"_qs));
    EXPECT_TRUE(service.swiftVersion().isEmpty());
    // Dependencies come from the files in the folder, so they are listed even when no swift can be
    // asked for its version.
    EXPECT_FALSE(service.dependencies().isEmpty());
    service.resolve();
    // With no program to start, the failure is reported before resolve() returns.
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.errorMessage(), u"swift is not installed"_qs);
}

} // namespace
} // namespace tolva
