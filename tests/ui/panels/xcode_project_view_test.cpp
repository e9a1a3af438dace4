// The Xcode project panel over its own service, on folders laid out here with
// the pbxproj fixture and a fake build tool: its states, when it refreshes,
// what its target rows show, and a screenshot.

#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "ui/kit/color.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/xcode_project_view.h"
#include "ui/shown_picture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using Type = XcodeTarget::TargetType;
using test::FakeProgram;
using test::waitUntil;

// The fake xcodebuild answers every call with an empty scheme list, so a scheme in the picker
// comes from the files that makeProject writes. The clock is virtual and is handed to each view.
class XcodeProjectViewTest : public ::testing::Test {
protected:
    // Waits out the first refresh, so the caller sees a settled panel. With an empty folder there
    // is nothing to load and the wait ends at once.
    std::unique_ptr<XcodeProjectView> makeView(const QString& folder) {
        auto view = std::make_unique<XcodeProjectView>(theme, folder, clock);
        view->resize(320, 520);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
        return view;
    }
    // A project of `fixture`'s targets in a folder of its own, with these shared schemes.
    QString makeProject(const QString& name, const QString& fixture, const QStringList& schemes = {}) {
        // The bundle is named App.xcodeproj in every project, which is why the title reads "App";
        // `name` picks just the folder around it.
        const QString bundle = dir.filePath(name + u"/App.xcodeproj"_qs);
        // Creates the bundle along with the scheme folder. It has to come first, as QFile::copy
        // does not create missing folders.
        QDir().mkpath(bundle + u"/xcshareddata/xcschemes"_qs);
        // QFile::copy does not overwrite, so a test must give each of its projects a different
        // name.
        QFile::copy(test::fixturePath(u"devservices/xcode/"_qs + fixture + u"/project.pbxproj"_qs),
                    bundle + u"/project.pbxproj"_qs);
        for (const QString& scheme : schemes) {
            // Opening for writing creates the file, and the temporary closes it at the end of the
            // statement. It stays empty: the scheme's name comes from the file name.
            QFile(bundle + u"/xcshareddata/xcschemes/"_qs + scheme + u".xcscheme"_qs)
                .open(QIODevice::WriteOnly);
        }
        // The folder that holds the bundle is returned, not the bundle, since the panel is given a
        // folder and finds the project in it.
        return dir.filePath(name);
    }

    QTemporaryDir dir;
    ManualClock clock;
    ThemeManager theme;
    FakeProgram xcodebuild{u"xcodebuild"_qs, u"echo '{\"project\":{\"schemes\":[]}}'"_qs};
};

TEST_F(XcodeProjectViewTest, WithoutAFolderThePanelStaysEmpty) {
    const auto view = makeView(QString());
    EXPECT_EQ(view->title().text(), u"No Project"_qs);
    EXPECT_EQ(view->shownState(), 0);
    // The pickers do not exist at all when there is nothing to choose, so tests must check them
    // for null before use.
    EXPECT_EQ(view->schemePicker(), nullptr);
    EXPECT_EQ(view->configPicker(), nullptr);
    EXPECT_TRUE(view->targetRows().isEmpty());
    EXPECT_FALSE(view->buildButton().isEnabled());
    EXPECT_FALSE(view->openButton().isEnabled());
    EXPECT_TRUE(view->refreshButton().isEnabled());
}

TEST_F(XcodeProjectViewTest, AProjectWithoutSchemesShowsConfigurationsAndTargetsButCannotBuild) {
    // No scheme files are written and the fake lists none, so there is nothing to build. Opening
    // needs only the project and stays possible.
    const auto view = makeView(makeProject(u"all"_qs, u"AllTypes.xcodeproj"_qs));
    EXPECT_EQ(view->title().text(), u"App"_qs);
    EXPECT_EQ(view->schemePicker(), nullptr);
    ASSERT_NE(view->configPicker(), nullptr);
    EXPECT_EQ(view->configPicker()->count(), 2);
    EXPECT_EQ(view->configPicker()->currentIndex(), 0);
    EXPECT_FALSE(view->buildButton().isEnabled());
    EXPECT_TRUE(view->openButton().isEnabled());
    // The rows carry the kind of each target and not its name, so labels repeat; the twelve
    // entries also fix their order.
    EXPECT_EQ(view->targetRows(), (QStringList{"Application", "App Extension", "Unknown", "Unknown",
                                               "Unknown", "Framework", "Static Library", "Unit Tests",
                                               "Application", "Application", "Watch App", "Watch App"}));
}

TEST_F(XcodeProjectViewTest, TheFolderChangeRefreshesAtOnceAndTheSameFolderDoesNot) {
    const QString withSchemes = makeProject(u"one"_qs, u"Single.xcodeproj"_qs, {u"Main"_qs, u"Extra"_qs});
    const auto view = makeView(makeProject(u"all"_qs, u"AllTypes.xcodeproj"_qs));
    // Counted after the first project, the one without shared schemes, has loaded. The later
    // folders are measured against this number.
    const qsizetype listings = xcodebuild.invocations().size();

    // A short refresh may end before the call returns: the loading state is counted.
    QSignalSpy loading(&view->service(), &XcodeProjectService::isLoadingChanged);
    view->setWorkingDirectory(withSchemes);
    // One signal means that the refresh is still running, two that it has already ended; both show
    // that it was started by the call.
    EXPECT_GE(loading.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
    ASSERT_NE(view->schemePicker(), nullptr);
    // "Extra" is first although "Main" was given first: the schemes are ordered by name, and the
    // first one is selected.
    EXPECT_EQ(view->schemePicker()->currentText(), u"Extra"_qs);
    EXPECT_TRUE(view->buildButton().isEnabled());
    EXPECT_EQ(view->targetRows(), QStringList{"Application"});

    // Emits the signal that a user's choice would. Index 1 is "Main", as "Extra" holds index 0.
    view->schemePicker()->activated(1);
    EXPECT_EQ(view->service().selectedScheme(), u"Main"_qs);
    // Empties the spy, so the count below covers just the next call.
    loading.clear();
    view->setWorkingDirectory(withSchemes);
    EXPECT_EQ(loading.count(), 0) << "the same folder again is no change";
    // The choice made by hand survives; a refresh could have put the first scheme, "Extra", back
    // in its place.
    EXPECT_EQ(view->service().selectedScheme(), u"Main"_qs);

    // This folder is never created, so the panel ends in the state with a message rather than the
    // blank state 0 of a panel without a folder.
    view->setWorkingDirectory(dir.filePath(u"nothing"_qs));
    ASSERT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
    EXPECT_EQ(view->shownState(), 2);
    EXPECT_EQ(view->shownMessage(), u"No Xcode project found"_qs);
    EXPECT_EQ(view->title().text(), u"No Project"_qs);
    EXPECT_EQ(xcodebuild.invocations().size(), listings) << "shared schemes and no project need no listing";

    // Refresh re-reads the folder it shows.
    loading.clear();
    QTest::mouseClick(&view->refreshButton(), Qt::LeftButton);
    // Loading turns on and off again, which makes two signals. Waiting for isLoading to be false
    // would not do, as it is false before the refresh starts too.
    ASSERT_TRUE(waitUntil([&] { return loading.count() == 2; }));
    EXPECT_EQ(view->shownMessage(), u"No Xcode project found"_qs);
}

TEST_F(XcodeProjectViewTest, KindsHaveTheirIconsAndColours) {
    // Unit and UI tests share a colour and are told apart by their icons. These functions are
    // static, so no panel is needed.
    EXPECT_EQ(XcodeProjectView::icon(Type::unitTest), u"checkmark.diamond.fill"_qs);
    EXPECT_EQ(XcodeProjectView::icon(Type::uiTest), u"iphone.badge.play"_qs);
    EXPECT_EQ(XcodeProjectView::color(Type::unitTest), Color::accentGreen());
    EXPECT_EQ(XcodeProjectView::color(Type::uiTest), Color::accentGreen());
    EXPECT_EQ(XcodeProjectView::icon(Type::unknown), u"questionmark.square"_qs);
    // The expected colour is built from the same float values, since the comparison is between
    // colours and not between roundings of them.
    EXPECT_EQ(XcodeProjectView::color(Type::unknown), ThemeColor::fixed(QColor::fromRgbF(0.5F, 0.5F, 0.6F)));
    EXPECT_EQ(XcodeProjectView::color(Type::widgetExtension), XcodeProjectView::color(Type::appExtension));
}

TEST_F(XcodeProjectViewTest, Screenshot) {
    const auto view =
        makeView(makeProject(u"all"_qs, u"AllTypes.xcodeproj"_qs, {u"App"_qs, u"App Tests"_qs}));
    QCoreApplication::processEvents();
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    // The panel is grabbed once, so the file that is saved is the very picture that was checked.
    const QImage picture = view->grab().toImage();
    test::expectPictureShows(*view, picture, {QStringLiteral("App Tests")});
    EXPECT_TRUE(picture.save(shots + QStringLiteral("/xcode_project_panel.png")));
}

} // namespace
} // namespace tolva
