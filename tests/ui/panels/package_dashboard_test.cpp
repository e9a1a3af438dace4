// The package dashboard over its own service, fixture packages and a fake swift
// that can hold a command: what the content area shows and in which order of
// precedence, the rows, and screenshots empty, in error and filled.

#include "panel_fixtures.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/package_dashboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::FakeProgram;
using test::waitUntil;

// Shows the dashboard over a copied fixture package and checks which of its states wins: loading,
// then a message, then the lists or their empty text. The swift script answers the version at
// once, but its package commands wait while a file "hold" exists without a file "go", so a test
// can stop in the loading state for as long as it needs. Each view starts from a finished first
// load, and later loads are waited out through the service.
class PackageDashboardTest : public ::testing::Test {
protected:
    // Each test gets its own copy in a subfolder. The temporary folder above it has no manifest,
    // which the error case relies on.
    void SetUp() override {
        package = dir.filePath(u"current"_qs);
        test::copyFixturePackage(package);
    }

    // An empty folder name stands for no project. The wait at the end means that a test never
    // starts in the middle of the first load.
    std::unique_ptr<SPMDashboardView> makeView(const QString& folder) {
        auto view = std::make_unique<SPMDashboardView>(theme, folder);
        view->resize(340, 560);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
        return view;
    }

    QTemporaryDir dir;
    QString package;
    ThemeManager theme;
    // A member, so the fake is in place before a test body builds its view.
    FakeProgram swift{u"swift"_qs, test::kPackageSwiftScript};
};

TEST_F(PackageDashboardTest, WithoutAFolderBothTabsAreEmptyUntilOneIsGiven) {
    const auto view = makeView(QString());
    EXPECT_EQ(view->shownState(), u"empty"_qs);
    EXPECT_EQ(view->shownText(), u"No dependencies"_qs);
    EXPECT_TRUE(view->versionLabel().isHidden());
    view->setSelectedTab(SPMDashboardView::SPMTab::targets);
    EXPECT_EQ(view->shownText(), u"No targets found"_qs);
    test::savePanelScreenshot(*view, u"package_dashboard_empty"_qs);

    view->setWorkingDirectory(package);
    ASSERT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
    EXPECT_EQ(view->shownState(), u"list"_qs);
    // The script prints a release name in brackets after this; the label leaves it out.
    EXPECT_EQ(view->versionLabel().text(), u"Swift version 5.10"_qs);
    EXPECT_FALSE(view->versionLabel().isHidden());
    // Each line joins the target's name, its kind and its icon. The targets tab was chosen before
    // the folder was set and stays selected.
    EXPECT_EQ(view->targetRows().first(), u"Demo regular shippingbox"_qs);
    EXPECT_TRUE(view->targetRows().contains(u"DemoTests test checkmark.diamond"_qs));
    EXPECT_TRUE(view->targetRows().contains(u"demo-cli executable terminal"_qs));

    view->setSelectedTab(SPMDashboardView::SPMTab::dependencies);
    const QList<SPMDependencyRow*> rows = view->dependencyRows();
    ASSERT_EQ(rows.size(), 7);
    // A version with its v comes first and the lower bound second; the rows checked next have only
    // the bound.
    EXPECT_EQ(rows[0]->versionText(), u"v1.3.0 ≥ 1.2.0"_qs);
    EXPECT_EQ(rows[1]->versionText(), u"≥ unspecified"_qs);
    EXPECT_EQ(rows[4]->versionText(), u"≥ 2.0.0"_qs);
    EXPECT_FALSE(rows[0]->showsUpdateBadge());
    test::savePanelScreenshot(*view, u"package_dashboard_filled"_qs);
}

TEST_F(PackageDashboardTest, LoadingComesBeforeTheMessageAndTheMessageBeforeTheLists) {
    const auto view = makeView(package);
    // The temporary QFile closes at the end of the statement and leaves an empty file. It must
    // exist before the click, or the command would finish unheld.
    QFile(package + u"/hold"_qs).open(QIODevice::WriteOnly);
    view->updateButton().click();
    EXPECT_EQ(view->shownState(), u"loading"_qs);
    // Switching tabs must not uncover a list while the command runs.
    view->setSelectedTab(SPMDashboardView::SPMTab::targets);
    EXPECT_EQ(view->shownState(), u"loading"_qs);
    QFile(package + u"/go"_qs).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
    EXPECT_EQ(view->shownState(), u"list"_qs);

    // This folder holds the package but no manifest of its own, and the message is there without a
    // wait.
    view->setWorkingDirectory(dir.path());
    EXPECT_EQ(view->shownState(), u"message"_qs);
    EXPECT_EQ(view->shownText(), u"No Package.swift found"_qs);
    test::savePanelScreenshot(*view, u"package_dashboard_error"_qs);
    view->resolveButton().click();
    ASSERT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
    EXPECT_EQ(view->shownText(), u"No Package.swift found"_qs);
    // Shows that the command did run, so the message outlasted a finished load.
    EXPECT_EQ(swift.invocations().last().arguments, (QStringList{u"package"_qs, u"resolve"_qs}));
}

TEST_F(PackageDashboardTest, AnOutdatedRecordShowsItsBadgeAndALongUrlOneLine) {
    // Far wider than the 300-pixel row, so a wrapping label would need several lines.
    const QString url = u"https://example.com/"_qs + QString(u'x').repeated(300) + u"/kit.git"_qs;
    SPMDependencyRow row(theme, SPMDependency{url, u"kit"_qs, url, u"1.0.0"_qs, std::nullopt, true});
    row.resize(300, 80);
    EXPECT_TRUE(row.showsUpdateBadge());
    const auto* shown = row.findChild<QLabel*>(u"Url"_qs);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->wordWrap());
}

} // namespace
} // namespace tolva
