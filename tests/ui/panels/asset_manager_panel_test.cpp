// The asset manager over its own service: its content states, the kind chips
// and the name filter together, the catalog menu, and the icon generator's
// chooser and reveal, with screenshots.

#include "panel_fixtures.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/asset_manager_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::waitUntil;

// Runs the asset manager panel against catalogs written to a temporary folder, so its service
// loads real files. makePanel returns a panel whose first load has ended; the tests then click
// chips, type in the filter or trigger menu actions, and compare what shownTiles and contentState
// report. The panel's two callbacks end in fixture fields: the chooser returns whatever chosen
// holds at that moment, and a reveal is appended to revealed. Both capture the fixture, so a panel
// must be gone before it is.
class AssetManagerPanelTest : public ::testing::Test {
protected:
    AssetManagerPanelTest() { test::makeAssetCatalogs(dir.path()); }
    std::unique_ptr<AssetManagerPanel> makePanel(const QString& folder) {
        auto panel = std::make_unique<AssetManagerPanel>(
            theme, folder, dir.filePath(u"cache/AppIcons"_qs),
            [this](const QString& f) { revealed.append(f); }, [this](QWidget*) { return chosen; });
        panel->resize(340, 480);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // The catalogs load after the constructor returns; without this wait a test could compare
        // tiles that are not there yet.
        EXPECT_TRUE(waitUntil([&] { return !panel->service().isLoading(); }));
        return panel;
    }

    // Members are built before the constructor's body, so the folder exists when the catalogs are
    // written. It is deleted with the fixture.
    QTemporaryDir dir;
    ThemeManager theme;
    QStringList revealed;
    QString chosen;
};

TEST_F(AssetManagerPanelTest, ChipsAndTheNameFilterApplyTogether) {
    auto panel = makePanel(dir.filePath(u"A"_qs));
    ASSERT_EQ(panel->contentState(), AssetManagerPanel::grid);
    EXPECT_EQ(panel->shownTiles(),
              (QStringList{u"AppIcon"_qs, u"Arrow"_qs, u"ArrowLeft"_qs, u"Logo"_qs, u"LogoTint"_qs}));
    test::saveScreenshot(*panel, u"asset_manager_panel_filled"_qs);

    // Each case sets both chip and text, so nothing carries over. With chip 2 and "LOGO", the text
    // matches Logo and LogoTint and the chip leaves LogoTint; with chip 1 and "left", ArrowLeft
    // matches by name but not by kind.
    const struct {
        int chip;
        const char* search;
        QStringList tiles;
    } cases[] = {
        {2, "LOGO", {u"LogoTint"_qs}},
        {0, "ARROW", {u"Arrow"_qs, u"ArrowLeft"_qs}},
        {1, "left", {}},
        {3, "", {u"AppIcon"_qs}},
    };
    for (const auto& c : cases) {
        panel->chips().at(c.chip)->click();
        panel->filterField().setText(QString::fromUtf8(c.search));
        EXPECT_EQ(panel->shownTiles(), c.tiles) << c.chip << c.search;
        EXPECT_TRUE(panel->chips().at(c.chip)->isChecked());
    }
    // Nothing matching leaves the grid empty, not the empty state.
    panel->chips().at(1)->click();
    panel->filterField().setText(u"left"_qs);
    EXPECT_EQ(panel->contentState(), AssetManagerPanel::grid);

    QList<QAction*> catalogs = panel->catalogMenu().menu()->actions();
    ASSERT_EQ(catalogs.size(), 2);
    EXPECT_EQ(catalogs.at(1)->text(), u"More.xcassets"_qs);
    catalogs.at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !panel->service().isLoading(); }));
    // Chip 1 and "left" are still set from above and would hide Config, so both are reset before
    // the new catalog's tiles are compared.
    panel->chips().at(0)->click();
    panel->filterField().clear();
    EXPECT_EQ(panel->shownTiles(), QStringList{u"Config"_qs});
}

TEST_F(AssetManagerPanelTest, NoCatalogShowsTheEmptyStateAndTheGeneratorRevealsOnlyWhatItWrote) {
    auto panel = makePanel(dir.filePath(u"nothing-here"_qs));
    EXPECT_EQ(panel->contentState(), AssetManagerPanel::empty);
    EXPECT_FALSE(panel->catalogMenu().isVisible());
    test::saveScreenshot(*panel, u"asset_manager_panel_empty"_qs);

    // First an empty choice, then a file named like a picture that holds text. One check after
    // both clicks covers the two, as neither may add to revealed.
    chosen.clear();
    panel->iconButton().click();
    QFile text(dir.filePath(u"notes.png"_qs));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    chosen = text.fileName();
    panel->iconButton().click();
    EXPECT_TRUE(revealed.isEmpty());

    // The source is twice as wide as it is high, so the generator has to accept a picture that is
    // not square.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(dir.filePath(u"source.png"_qs)));
    chosen = dir.filePath(u"source.png"_qs);
    panel->iconButton().click();
    // Comparing the whole list also proves that there was just one reveal, and that it named the
    // output folder rather than the source picture.
    EXPECT_EQ(revealed, QStringList{dir.filePath(u"cache/AppIcons"_qs)});
    EXPECT_EQ(QDir(dir.filePath(u"cache/AppIcons"_qs)).entryList(QDir::Files).size(), 12);
}

} // namespace
} // namespace tolva
