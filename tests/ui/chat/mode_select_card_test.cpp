/*
 * Checks the card that offers the three agent modes: what its rows say, which one is highlighted
 * and what it reports. The card emits a signal for a click and leaves its highlight alone; the
 * highlight moves when the owner sets the current mode. A last test lays the card out at a small
 * width to see that descriptions wrap.
 */
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/mode_select_card.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The members build on one another in order: the temporary home gives the defaults their file, and
// the theme reads those defaults.
class ModeSelectCardTest : public testing::Test {
protected:
    // The mode whose row carries the check mark; none when no row or several do.
    std::optional<AgentMode> checkedMode(const ModeSelectCard& card) const {
        std::optional<AgentMode> found;
        for (const AgentMode mode : {AgentMode::plan, AgentMode::fullStack, AgentMode::spec}) {
            const ModeOptionRow* row = card.row(mode);
            // Selection, visible check mark and checked state all have to agree for a row to
            // count. Visibility is asked relative to the row, so the answer also holds for a card
            // that was never shown.
            if (row->isSelected() && row->checkmark()->isVisibleTo(row) && row->isChecked()) {
                if (found) {
                    // A second match gives the same empty result as no match, so comparing with
                    // one expected mode also fails when two rows are highlighted.
                    return std::nullopt;
                }
                found = mode;
            }
        }
        return found;
    }

    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    ThemeManager theme{defaults};
};

TEST_F(ModeSelectCardTest, RowsPresentTheModesInOrderAndClicksReportThem) {
    ModeSelectCard card(theme, AgentMode::fullStack);
    card.show();
    // The spies have to be connected before the clicks, as they record only emissions that come
    // after.
    QSignalSpy picked(&card, &ModeSelectCard::picked);
    QSignalSpy cancelled(&card, &ModeSelectCard::cancelled);

    EXPECT_EQ(card.row(AgentMode::plan)->accessibleName(), QStringLiteral("Plan mode"));
    EXPECT_EQ(card.row(AgentMode::fullStack)->accessibleName(), QStringLiteral("Build mode"));
    EXPECT_EQ(card.row(AgentMode::spec)->accessibleDescription(),
              QStringLiteral("Asks clarifying questions to refine requirements before acting."));
    EXPECT_EQ(checkedMode(card), AgentMode::fullStack);

    // The selected row reports its mode too.
    QTest::mouseClick(card.row(AgentMode::fullStack), Qt::LeftButton);
    QTest::mouseClick(card.row(AgentMode::spec), Qt::LeftButton);
    // Stops the test if a click went unreported, since the next lines index both recorded
    // emissions.
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0][0].value<AgentMode>(), AgentMode::fullStack);
    EXPECT_EQ(picked[1][0].value<AgentMode>(), AgentMode::spec);
    // The card leaves the choice to its owner.
    EXPECT_EQ(checkedMode(card), AgentMode::fullStack);

    QTest::mouseClick(card.closeButton(), Qt::LeftButton);
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_EQ(card.closeButton()->toolTip(), QStringLiteral("Cancel"));
}

TEST_F(ModeSelectCardTest, TheHighlightFollowsTheOwnersMode) {
    ModeSelectCard card(theme, AgentMode::plan);
    // The card is not shown here; the check relies on visibility relative to the row.
    card.setCurrentMode(AgentMode::spec);
    EXPECT_EQ(checkedMode(card), AgentMode::spec);
    EXPECT_FALSE(card.row(AgentMode::plan)->checkmark()->isVisibleTo(card.row(AgentMode::plan)));
}

TEST_F(ModeSelectCardTest, ALongDescriptionWrapsInsideANarrowCard) {
    ModeSelectCard card(theme, AgentMode::plan);
    // Falls back to a height of 400 when the card gives no positive height for this width, since
    // Qt returns -1 when a widget has no such preference.
    card.resize(220, card.heightForWidth(220) > 0 ? card.heightForWidth(220) : 400);
    card.show();
    QCoreApplication::processEvents();
    const QLabel* description = card.row(AgentMode::fullStack)->descriptionLabel();
    EXPECT_TRUE(description->wordWrap());
    // One and a half line spacings separate one line from two: with a spacing of 16 the bound is
    // 24, which a 16-pixel line misses and two lines at 32 exceed.
    EXPECT_GT(description->height(), description->fontMetrics().lineSpacing() * 3 / 2);
    EXPECT_LE(description->geometry().right(), card.width());
}

} // namespace
} // namespace tolva
