// The Xcode project service on folders laid out here, with fake build and
// opener programs: what a refresh publishes, which of overlapping refreshes
// wins, and what build and open start.

#include "devservices/xcode_project_service.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;

// Each test gets a new temporary folder and a new service, so no project, scheme or message
// carries over. A test lays out folders with makeProject, points the service at one, and waits for
// isLoading to go false before it reads what was published.
class XcodeProjectServiceTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.filePath(relative); }
    // A project with the fixture's one target in `folder`, with these shared schemes.
    void makeProject(const QString& folder, const QString& container, const QStringList& schemes = {}) {
        const QString bundle = path(folder + u'/' + container);
        const QString project = path(folder + u'/' + container.section(u'.', 0, 0) + u".xcodeproj"_qs);
        QDir().mkpath(bundle + u"/xcshareddata/xcschemes"_qs);
        QDir().mkpath(project);
        // QFile::copy does not overwrite, so a second call for the same folder keeps the project
        // file and just adds schemes.
        QFile::copy(test::fixturePath(u"devservices/xcode/Single.xcodeproj/project.pbxproj"_qs),
                    project + u"/project.pbxproj"_qs);
        for (const QString& scheme : schemes) {
            // The scheme files stay empty: the names the tests expect come from the file names
            // alone.
            QFile file(bundle + u"/xcshareddata/xcschemes/"_qs + scheme + u".xcscheme"_qs);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // A failed wait leaves this helper only, not the test that called it.
    void refresh(const QString& folder) {
        service.setDirectory(path(folder));
        ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    }
    QStringList schemeNames() const {
        QStringList names;
        for (const XcodeScheme& scheme : service.schemes()) {
            names.append(scheme.name);
        }
        return names;
    }

    QTemporaryDir dir;
    ManualClock clock;
    // Declared after the clock it is built with, as members are constructed in order of
    // declaration.
    XcodeProjectService service{clock};
};

TEST_F(XcodeProjectServiceTest, ARefreshPublishesTheProjectAndPicksItsFirstScheme) {
    QSignalSpy loading(&service, &XcodeProjectService::isLoadingChanged);
    service.setDirectory(QString());
    EXPECT_EQ(loading.count(), 0) << "an empty folder changes nothing";
    EXPECT_EQ(service.selectedConfig(), u"Debug"_qs);

    // The schemes are given out of order, so the sorted list below cannot come from the order of
    // creation.
    makeProject(u"one"_qs, u"App.xcworkspace"_qs, {u"Zed"_qs, u"Beta"_qs, u"Alpha"_qs});
    service.setSelectedConfig(u"Release"_qs);
    service.setDirectory(path(u"one"_qs));
    // The reading may be done before setDirectory returns when the worker runs
    // first, so the loading state is checked by what it announced.
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    // One signal for the start and one for the end; the empty folder above added none.
    EXPECT_EQ(loading.count(), 2) << "the refresh shows the loading state and ends it";
    EXPECT_EQ(service.projectName(), u"App"_qs);
    EXPECT_EQ(service.projectPath(), path(u"one/App.xcworkspace"_qs));
    EXPECT_EQ(schemeNames(), (QStringList{"Alpha", "Beta", "Zed"}));
    EXPECT_EQ(service.selectedScheme(), u"Alpha"_qs);
    EXPECT_EQ(service.selectedConfig(), u"Release"_qs) << "a refresh never touches the configuration";
    EXPECT_EQ(service.buildConfigs().size(), 2);
    ASSERT_EQ(service.targets().size(), 1);
    // This name comes from the project file in App.xcodeproj, although the published path is the
    // workspace.
    EXPECT_EQ(service.targets().first().name, u"Only App"_qs);
    EXPECT_EQ(service.errorMessage(), std::nullopt);

    // A folder without a project clears it all and says so.
    QDir().mkpath(path(u"empty"_qs));
    refresh(u"empty"_qs);
    EXPECT_EQ(service.projectName(), QString());
    EXPECT_EQ(service.projectPath(), QString());
    EXPECT_TRUE(service.targets().isEmpty() && service.schemes().isEmpty() &&
                service.buildConfigs().isEmpty());
    EXPECT_EQ(service.selectedScheme(), QString());
    EXPECT_EQ(service.errorMessage(), u"No Xcode project found"_qs);

    // The message goes when the next refresh starts.
    service.setDirectory(path(u"one"_qs));
    // Checked without a wait: this folder holds a project, so the message is gone whether the
    // reading is still running or already done.
    EXPECT_EQ(service.errorMessage(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
}

TEST_F(XcodeProjectServiceTest, OfOverlappingRefreshesOnlyTheNewestIsShown) {
    // Without shared schemes the service asks xcodebuild for a list, which is where this refresh
    // can be held. The fast project has one, so it never waits for the program.
    makeProject(u"slow"_qs, u"Slow.xcodeproj"_qs);
    makeProject(u"fast"_qs, u"Fast.xcodeproj"_qs, {u"Quick"_qs});
    // Lists the slow project's schemes once the gate file is there, and takes it away.
    const QString gate = path(u"gate"_qs);
    FakeProgram xcodebuild(u"xcodebuild"_qs,
                           QStringLiteral("while [ ! -e '%1' ]; do sleep 0.01; done\nrm '%1'\n"
                                          "echo '{\"project\":{\"schemes\":[\"Listed\"]}}'")
                               .arg(gate));
    const auto open = [&] {
        QFile file(gate);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };

    // The older one ends last: it is dropped.
    service.setDirectory(path(u"slow"_qs));
    // The older refresh must be inside the program before the newer one starts, or the overlap is
    // not certain.
    ASSERT_TRUE(waitUntil([&] { return xcodebuild.invocations().size() == 1; }));
    refresh(u"fast"_qs);
    EXPECT_EQ(service.projectName(), u"Fast"_qs);
    open();
    // The script removes the gate before it prints, so its absence shows that the held listing is
    // going on. It also shuts the gate for the second half.
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(gate); }));
    // A dropped result announces nothing to wait for, so events are processed in 50 passes of up
    // to 10 ms each, half a second at most.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(service.projectName(), u"Fast"_qs);
    EXPECT_EQ(service.selectedScheme(), u"Quick"_qs);

    // The older one ends first: it neither shows nor ends the loading state.
    service.setDirectory(path(u"fast"_qs));
    service.setDirectory(path(u"slow"_qs));
    // The count goes from one to two because the fast refresh starts no listing.
    ASSERT_TRUE(waitUntil([&] { return xcodebuild.invocations().size() == 2; }));
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(service.isLoading());
    open();
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.projectName(), u"Slow"_qs);
    EXPECT_EQ(schemeNames(), QStringList{"Listed"});
}

TEST_F(XcodeProjectServiceTest, BuildAndOpenStartTheirProgramsOnlyForAProject) {
    // A listing that fails without output leaves the project with no scheme.
    FakeProgram xcodebuild(u"xcodebuild"_qs, u"exit 65"_qs);
    FakeProgram opener(u"xdg-open"_qs, u"exit 0"_qs);
    // With no project neither call may start a program; the exact counts further down would show
    // one that did.
    service.build();
    service.openInXcode();

    makeProject(u"ws"_qs, u"App.xcworkspace"_qs);
    refresh(u"ws"_qs);
    EXPECT_EQ(xcodebuild.invocations().size(), 1) << "the listing, as there is no shared scheme";
    EXPECT_EQ(service.selectedScheme(), QString());
    // There is a project now but no scheme, so this too must start nothing.
    service.build();

    makeProject(u"ws"_qs, u"App.xcworkspace"_qs, {u"App"_qs});
    refresh(u"ws"_qs);
    service.setSelectedConfig(u"Release"_qs);
    service.build();
    // The two runs are the first listing and this build: the shared scheme made a second listing
    // needless, and the earlier build calls added none.
    ASSERT_TRUE(waitUntil([&] { return xcodebuild.invocations().size() == 2; }));
    const FakeProgram::Invocation build = xcodebuild.invocations().last();
    EXPECT_EQ(build.arguments, (QStringList{"-scheme", "App", "-configuration", "Release", "build"}));
    // Compared in resolved form, since the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(build.workingDirectory, QDir(path(u"ws"_qs)).canonicalPath());

    service.openInXcode();
    ASSERT_TRUE(waitUntil([&] { return opener.invocations().size() == 1; }));
    EXPECT_EQ(opener.invocations().first().arguments, QStringList{path(u"ws/App.xcworkspace"_qs)});
}

} // namespace
} // namespace tolva
