// The symbol browser sheet: the grid's filter, the clipboard text of a clicked
// symbol and its copied mark in virtual time, and the asset manager's control
// that opens a fresh sheet each time.

#include "os/clock.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/asset_manager_panel.h"
#include "ui/panels/scanner_panel_parts.h"
#include "ui/panels/symbol_browser_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// The sheet is shown afresh for each test and lives on a virtual clock, so the time of a copied
// mark is moved by hand. The sheet is held by pointer so that a test can destroy it early and look
// at what it leaves on the clock.
class SymbolBrowserSheetTest : public ::testing::Test {
protected:
    SymbolBrowserSheetTest() {
        // The member initializers have run by now, so the sheet exists. The check below is EXPECT
        // because gtest does not allow its fatal assertions in a constructor.
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }

    // Clicks as a user would, through the grid's viewport, since that is the widget that receives
    // an item view's mouse events. The name must match one cell exactly; otherwise the helper
    // returns without a click and the test is marked failed.
    void clickCell(const QString& name) {
        QListWidget& grid = sheet->grid();
        const QList<QListWidgetItem*> found = grid.findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        // Must come before visualItemRect: the rectangle is in viewport coordinates and moves with
        // the scrolling, so one taken earlier could lie outside the visible part.
        grid.scrollToItem(found[0]);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualItemRect(found[0]).center());
    }

    // The theme and clock are declared before the sheet, which takes them in its initializer;
    // members are destroyed in reverse, so both outlive it.
    ThemeManager theme;
    ManualClock clock;
    std::unique_ptr<SFSymbolBrowserSheet> sheet = std::make_unique<SFSymbolBrowserSheet>(theme, clock);
};

TEST_F(SymbolBrowserSheetTest, TheSearchKeepsTheNamesThatContainItIgnoringCase) {
    ASSERT_EQ(SFSymbolBrowserSheet::commonSymbols().size(), 58);
    EXPECT_EQ(sheet->shownSymbols(), SFSymbolBrowserSheet::commonSymbols());
    test::savePanelScreenshot(*sheet, u"symbol_browser_sheet"_qs);

    // A match may lie anywhere in the name: "Pa" finds "ipad" as well as "pause", in the order of
    // the full list. A single space finds nothing, as no symbol name contains one.
    const struct {
        QString search;
        QStringList shown;
    } cases[] = {
        {u"ARROW"_qs, {u"arrow.right"_qs}},
        {u"left"_qs, {u"bubble.left"_qs, u"antenna.radiowaves.left.and.right"_qs}},
        {u"Pa"_qs, {u"paperplane"_qs, u"pause"_qs, u"ipad"_qs, u"paintbrush"_qs}},
        {u" "_qs, {}},
        {u" star"_qs, {}}, // as typed, not trimmed
        {u"zzz"_qs, {}},
    };
    for (const auto& [search, shown] : cases) {
        sheet->searchField().setText(search);
        // Read right after setText with no event loop between, so the filter has to take effect at
        // once.
        EXPECT_EQ(sheet->shownSymbols(), shown) << '"' << search.toStdString() << '"';
    }
    sheet->searchField().clear();
    EXPECT_EQ(sheet->shownSymbols().size(), 58);
}

// Each of the 58 draws an icon of its own: none falls back to the neutral
// outline a name without an icon gets. The sheet is saved for the eye.
TEST_F(SymbolBrowserSheetTest, EverySymbolDrawsAnIconAndNoneTheNeutralGlyph) {
    // Drawn with the same size and colour as the symbols below, so an equal image can only mean
    // the same glyph and not a difference in drawing.
    const QImage neutral = ScannerPanelParts::symbolOrGlyph(u"no.such.symbol"_qs, 22, Qt::black).toImage();
    for (const QString& name : SFSymbolBrowserSheet::commonSymbols()) {
        EXPECT_FALSE(ScannerPanelParts::symbolOrGlyph(name, 22, Qt::black).toImage() == neutral)
            << name.toStdString();
    }
    sheet->resize(520, 900);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    test::savePanelScreenshot(*sheet, u"symbol_browser_sheet_every_symbol"_qs);
}

TEST_F(SymbolBrowserSheetTest, AClickPutsTheImageExpressionOnTheClipboardAndMarksItForOneAndAHalfSeconds) {
    // A known text goes in first, so something left on the clipboard by an earlier copy cannot
    // make the check pass.
    QGuiApplication::clipboard()->setText(u"what was there"_qs);
    clickCell(u"heart"_qs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Image(systemName: \"heart\")"_qs);
    EXPECT_EQ(sheet->copiedSymbol(), u"heart"_qs);
    // The two steps stand on either side of the limit: at 1499 ms the mark is still there, at 1500
    // ms it is gone, and no timer stays behind.
    clock.advance(1499ms);
    EXPECT_EQ(sheet->copiedSymbol(), u"heart"_qs);
    clock.advance(1ms);
    EXPECT_EQ(sheet->copiedSymbol(), std::nullopt);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST_F(SymbolBrowserSheetTest, ANewerCopyKeepsItsMarkForItsFullTime) {
    clickCell(u"bell"_qs);
    // On the virtual clock the bell's mark, set at 0, would end at 1500 ms. The star is clicked at
    // 1000 ms, so its own mark runs to 2500 ms.
    clock.advance(1000ms);
    clickCell(u"star"_qs);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Image(systemName: \"star\")"_qs);
    EXPECT_EQ(sheet->copiedSymbol(), u"star"_qs) << "the bell's mark ends at the star's click";
    // The bell's timer would have fired here; the star's mark is not cut short.
    clock.advance(500ms);
    EXPECT_EQ(sheet->copiedSymbol(), u"star"_qs);
    // Brings the clock to 1000 + 500 + 1000 = 2500 ms, the full 1500 ms after the star's click.
    clock.advance(1000ms);
    EXPECT_EQ(sheet->copiedSymbol(), std::nullopt);
    EXPECT_EQ(clock.pendingTimerCount(), 0);

    // A sheet closed while its mark runs leaves no timer behind.
    clickCell(u"gear"_qs);
    // Destroys the sheet with the mark's time still to run. A timer that outlived it could call
    // into a destroyed object.
    sheet.reset();
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(AssetManagerSymbolBrowserTest, TheControlOpensAFreshSheetEachTime) {
    QTemporaryDir dir;
    ThemeManager theme;
    ManualClock clock;
    AssetManagerPanel panel(theme, dir.path(), dir.filePath(u"icons"_qs), [](const QString&) {}, {}, clock);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.symbolBrowserButton().toolTip(), u"SF Symbol Browser"_qs);

    panel.symbolBrowserButton().click();
    // A QPointer turns null when its object is deleted, which a plain pointer would not show; the
    // wait after closing depends on that.
    QPointer<SFSymbolBrowserSheet> first = panel.symbolBrowser();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Leaves a search text and a running mark in the first sheet, so the checks on the second one
    // would notice if either were carried over.
    first->searchField().setText(u"heart"_qs);
    first->copySymbol(u"heart"_qs);
    first->closeButton().click();
    ASSERT_TRUE(test::waitUntil([&] { return first.isNull(); })) << "closing discards the sheet";
    EXPECT_EQ(panel.symbolBrowser(), nullptr);
    EXPECT_EQ(clock.pendingTimerCount(), 0);

    panel.symbolBrowserButton().click();
    ASSERT_NE(panel.symbolBrowser(), nullptr);
    EXPECT_EQ(panel.symbolBrowser()->searchField().text(), QString());
    EXPECT_EQ(panel.symbolBrowser()->copiedSymbol(), std::nullopt);
    // With a sheet open the toggle closes it, so the panel's pointer is waited on until it is null
    // again.
    panel.toggleSymbolBrowser();
    EXPECT_TRUE(test::waitUntil([&] { return panel.symbolBrowser() == nullptr; }));
}

} // namespace
} // namespace tolva
