// A diff card's Copy reaches the desktop's clipboard: another program reads the
// rows as text.
#include "engine/agent_scenario.h"
#include "os/user_defaults.h"
#include "ui/chat/inline_diff_card.h"
#include "ui/kit/theme_manager.h"

#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

TEST(InlineDiffCopyDesktopTest, XclipReadsTheRowsOfTheDiff) {
    UserDefaults defaults{u"/nonexistent/defaults.json"_s};
    ThemeManager theme{defaults};
    InlineDiffCard card(theme, u"notes.txt"_s, u"A\nB"_s, u"A\nC"_s, true);
    card.show();
    QTest::mouseClick(&card.copyButton(), Qt::LeftButton);
    // The clipboard is served by this process, so its loop runs while xclip asks.
    QProcess xclip;
    xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s, u"-t"_s, u"UTF8_STRING"_s});
    ASSERT_TRUE(test::pumpUntil([&] { return xclip.state() == QProcess::NotRunning; }));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), u"  A\n- B\n+ C"_s);
}

} // namespace
} // namespace tolva
