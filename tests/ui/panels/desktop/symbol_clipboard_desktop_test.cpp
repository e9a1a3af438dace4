// A symbol clicked in the browser sheet reaches the X clipboard: another program
// reads exactly the image expression.

#include "os/clock.h"
#include "os/user_defaults.h"
#include "support/event_wait.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/symbol_browser_sheet.h"

#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(SymbolClipboardDesktopTest, XclipReadsTheImageExpressionOfTheClickedSymbol) {
    UserDefaults defaults{u"/nonexistent/defaults.json"_qs};
    ThemeManager theme{defaults};
    ManualClock clock;
    SFSymbolBrowserSheet sheet(theme, clock);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QListWidget& grid = sheet.grid();
    const QList<QListWidgetItem*> heart = grid.findItems(u"heart"_qs, Qt::MatchExactly);
    ASSERT_EQ(heart.size(), 1);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualItemRect(heart[0]).center());
    ASSERT_EQ(sheet.copiedSymbol(), u"heart"_qs);

    // The clipboard is served by this process, so its loop runs while xclip asks.
    QProcess xclip;
    xclip.start(u"xclip"_qs, {u"-o"_qs, u"-selection"_qs, u"clipboard"_qs});
    ASSERT_TRUE(test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), u"Image(systemName: \"heart\")"_qs);
}

} // namespace
} // namespace tolva
