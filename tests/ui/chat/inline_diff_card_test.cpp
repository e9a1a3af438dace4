// The diff card: badges, the list's height, the cut path, toggling and Copy.
#include "os/user_defaults.h"
#include "ui/chat/inline_diff_card.h"
#include "ui/kit/theme_manager.h"
#include "ui/shown_picture.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using enum LineDiff::DiffType;

// Builds cards on a clock the test moves by hand, so the Copy timer can be checked to the
// millisecond without waiting.
class InlineDiffCardTest : public ::testing::Test {
protected:
    // Nothing exists at this path, so no stored settings affect the theme.
    UserDefaults defaults{u"/nonexistent/defaults.json"_s};
    ThemeManager theme{defaults};
    ManualClock clock;

    // The card is sized to its own hint and shown, because the visibility checks need a shown
    // parent. The caller owns it and drops it before the fixture's theme and clock go.
    std::unique_ptr<InlineDiffCard> card(const QString& original, const QString& modified, bool open = true,
                                         const QString& path = u"Sources/App.swift"_s) {
        auto made = std::make_unique<InlineDiffCard>(theme, path, original, modified, open, clock);
        made->resize(420, made->sizeHint().height());
        made->show();
        return made;
    }
};

// An empty old text counts as one empty line. Against three full lines it is removed, giving -1
// and +3. If the new text has an empty line as well, the two match as context, so only +2 is left
// and the first row is an added one.
TEST_F(InlineDiffCardTest, BadgesCountTheRowsAndAnEmptyOldTextIsOneEmptyLine) {
    const struct {
        const char* name;
        QString original;
        QString modified;
        std::optional<QString> added;
        std::optional<QString> removed;
        LineDiff::DiffType firstRow;
    } cases[] = {
        {"a new body against no body", u""_s, u"name: x\nbody\nend"_s, u"+3"_s, u"-1"_s, removed},
        {"a new body with an empty line", u""_s, u"name: x\n\nbody"_s, u"+2"_s, std::nullopt, added},
        {"equal texts", u"a\nb"_s, u"a\nb"_s, std::nullopt, std::nullopt, context},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = card(c.original, c.modified);
        // A count of zero hides its badge instead of showing +0 or -0.
        EXPECT_EQ(shown->addedBadge().isVisible(), c.added.has_value());
        EXPECT_EQ(shown->removedBadge().isVisible(), c.removed.has_value());
        if (c.added) {
            EXPECT_EQ(shown->addedBadge().text(), *c.added);
        }
        if (c.removed) {
            EXPECT_EQ(shown->removedBadge().text(), *c.removed);
        }
        EXPECT_EQ(shown->rows().first().type, c.firstRow);
    }
    const auto fresh = card(u""_s, u"one\ntwo"_s);
    // The removed empty line has number 1 in the old text and no number in the new one.
    EXPECT_EQ(fresh->rows().first(), (LineDiff::DiffLine{removed, u""_s, 1, std::nullopt}));
}

TEST_F(InlineDiffCardTest, TheListGrowsWithItsRowsUpTo400AndThenScrolls) {
    const auto linesOf = [](int count) {
        QStringList lines;
        for (int n = 0; n < count; ++n) {
            lines.append(QString::number(n));
        }
        return lines.join(u'\n');
    };
    // The heights fit 18 pixels a row plus 12: 3 rows give 66 and 21 give 390. With 22 rows the
    // sum is 408 and is cut to 400, but the rows alone take 396 and still fit; 23 rows take 414
    // and have to scroll.
    const struct {
        int rows;
        int height;
        bool scrolls;
    } cases[] = {{3, 66, false}, {21, 390, false}, {22, 400, false}, {23, 400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        // Equal texts give one context row for each line, so the number of lines is the number of
        // rows.
        const auto shown = card(linesOf(c.rows), linesOf(c.rows));
        ASSERT_EQ(shown->rows().size(), c.rows);
        EXPECT_EQ(shown->listHeight(), c.height);
        EXPECT_EQ(shown->list().height(), c.height);
        EXPECT_EQ(shown->list().verticalScrollBar()->maximum() > 0, c.scrolls);
    }
}

TEST_F(InlineDiffCardTest, ALongDiffIsOneDocumentWithNoWidgetPerRow) {
    const auto linesOf = [](int count, int changeEvery) {
        QStringList lines;
        for (int n = 0; n < count; ++n) {
            // Zero means that no line is changed, and it is tested first so that the remainder is
            // never taken by zero.
            const bool changed = changeEvery > 0 && n % changeEvery == 0;
            lines.append(u"line %1 %2"_s.arg(n).arg(changed ? u"changed"_s : u""_s));
        }
        return lines.join(u'\n');
    };
    const auto shortCard = card(linesOf(50, 0), linesOf(50, 10));
    // Long enough to scroll many pages; the sanitized build makes a card of
    // thousands of rows take a minute, and the count does not depend on it.
    const auto longCard = card(linesOf(1000, 0), linesOf(1000, 10));
    // Every tenth of 1000 lines differs, which makes 100 pairs of a removed and an added row
    // beside 900 unchanged ones: 900 + 200 = 1100.
    EXPECT_EQ(longCard->rows().size(), 1100);
    EXPECT_EQ(longCard->list().document()->blockCount(), 1100);
    // Twenty times the lines and not one widget more: the rows are blocks of a single text
    // document.
    EXPECT_EQ(longCard->findChildren<QWidget*>().size(), shortCard->findChildren<QWidget*>().size());
    EXPECT_EQ(longCard->list().height(), InlineDiffCard::kMaximumListHeight);
}

TEST_F(InlineDiffCardTest, ALongPathIsCutInItsMiddle) {
    const QString path =
        u"Sources/FeatureModules/Networking/Internal/Transport/RetryingRequestSession.swift"_s;
    const auto shown = card(u"a"_s, u"b"_s, true, path);
    // Narrowed after it was shown, so the path has to be cut again for the new width once events
    // are handled.
    shown->resize(360, shown->height());
    QCoreApplication::processEvents();
    const QString text = shown->pathLabel().text();
    EXPECT_LT(text.size(), path.size());
    EXPECT_TRUE(text.startsWith(u"Sources/"_s)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u".swift"_s)) << text.toStdString();
    // The single ellipsis character, not three dots. The folder at the start and the file ending
    // must both survive the cut.
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
}

TEST_F(InlineDiffCardTest, TheHeaderTogglesAndCopyCopiesWithoutToggling) {
    const auto shown = card(u"A\nB"_s, u"A\nC"_s, false);
    EXPECT_FALSE(shown->list().isVisible());
    EXPECT_FALSE(shown->copyButton().isVisible());
    // A point in the header, away from the Copy button.
    QTest::mouseClick(shown.get(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_TRUE(shown->isExpanded());
    EXPECT_TRUE(shown->list().isVisible());
    ASSERT_TRUE(shown->copyButton().isVisible());

    QTest::mouseClick(&shown->copyButton(), Qt::LeftButton);
    // The button sits in the clickable header, so its click must not also fold the card.
    EXPECT_TRUE(shown->isExpanded());
    // Each line gets a two character mark: two spaces for context, a minus or a plus and a space
    // for changes.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"  A\n- B\n+ C"_s);
    EXPECT_EQ(shown->copyButton().text(), u"Copied"_s);
    // The first copy is at 0 ms and the second at 1000. The mark still shows at 1499 and goes at
    // 1500, the end of the first timer.
    clock.advance(std::chrono::milliseconds(1000));
    // A second copy keeps the first timer: the first to end turns it off.
    shown->copyDiff();
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(shown->copiedDiff());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(shown->copiedDiff());
    EXPECT_EQ(shown->copyButton().text(), u"Copy"_s);
    // Reaches 2500 ms, where a timer from the second copy would end, and the mark stays off.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(shown->copiedDiff());

    QTest::mouseClick(shown.get(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_FALSE(shown->isExpanded());
}

TEST_F(InlineDiffCardTest, Screenshots) {
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString before =
        u"import Foundation\n\nstruct Retry {\n    let attempts = 3\n    let delay = 1.0\n}\n"_s;
    const QString after = u"import Foundation\n\nstruct Retry {\n    let attempts = 5\n    let delay = 0.5\n"
                          u"    let jitter = true\n}\n"_s;
    for (const bool dark : {false, true}) {
        // Set before the card is built, so each picture is drawn wholly in its theme.
        theme.setTheme(dark ? AppTheme::dark : AppTheme::light);
        const auto shown = card(before, after, true, u"Sources/Networking/Retry.swift"_s);
        // The height is asked for again because the card is now wider than the helper made it.
        shown->resize(480, shown->sizeHint().height());
        QCoreApplication::processEvents();
        const QImage picture = shown->grab().toImage();
        // Checks that the file name and a changed line can be seen in the picture, so a blank
        // image does not pass just because it was saved.
        test::expectPictureShows(*shown, picture, {u"Retry.swift"_s, u"let attempts = 5"_s});
        EXPECT_TRUE(picture.save(
            folder + (dark ? u"/inline_diff_card_dark.png"_s : u"/inline_diff_card_light.png"_s)));
    }
}

} // namespace
} // namespace tolva
