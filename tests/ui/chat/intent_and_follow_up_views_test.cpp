/*
 * Checks the banner for an active intent and the row of follow-up chips by building the real
 * widgets and reading their labels, buttons and signals. Intents are made relative to a fixed
 * moment, which is also passed to the banner as the present, so the ages in the texts do not
 * depend on the system clock. Clicks and hover events are sent to the widgets directly, and signal
 * spies record what they report.
 */
#include "support/temporary_home.h"
#include "ui/chat/follow_up_chips_view.h"
#include "ui/chat/intent_banner_view.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

constexpr double kNow = 800'000'000;

// The first done milestones are completed and the rest are open, so intentWith(1, 2) is half
// finished. With a total of 0 there are no milestones, whatever done is.
UserIntent intentWith(int done, int total, double minutesAgo = 5) {
    UserIntent intent;
    intent.goal = QStringLiteral("Ship the importer");
    intent.sessionCount = 3;
    intent.lastSessionAt = Date::fromReferenceSeconds(kNow - minutesAgo * 60);
    for (int i = 0; i < total; ++i) {
        intent.milestones.append(IntentMilestone{.title = QString::number(i), .isCompleted = i < done});
    }
    return intent;
}

// Members are built in the order they are declared, so the temporary home exists before the theme
// manager and outlives it.
class IntentAndFollowUpViewsTest : public testing::Test {
protected:
    test::TemporaryHome home;
    ThemeManager theme;
    const Date now = Date::fromReferenceSeconds(kNow);
};

TEST_F(IntentAndFollowUpViewsTest, TheBannerShowsProgressOrTheLastSession) {
    // Without milestones there is no progress to draw, so the bar is absent and the label falls
    // back to the session text.
    IntentBannerView none(theme, intentWith(0, 0), now);
    EXPECT_EQ(none.progressBar(), nullptr);
    EXPECT_EQ(none.secondaryLabel()->text(), QStringLiteral("Session 3 \u2014 last active 5 minutes ago"));
    EXPECT_TRUE(none.accessibleName().endsWith(QStringLiteral("No milestones defined yet")));

    IntentBannerView all(theme, intentWith(4, 4), now);
    ASSERT_NE(all.progressBar(), nullptr);
    EXPECT_EQ(all.secondaryLabel()->text(), QStringLiteral("All 4 milestones completed"));
    EXPECT_EQ(all.accessibleName(),
              QStringLiteral("Active intent: Ship the importer. All 4 milestones completed"));

    // Milestones, none done: an empty bar with its summary.
    IntentBannerView started(theme, intentWith(0, 2), now);
    EXPECT_NE(started.progressBar(), nullptr);
    // Compared with the intent's own summary, so the wording can change there without touching
    // this test.
    EXPECT_EQ(started.secondaryLabel()->text(), intentWith(0, 2).progressSummary());

    // Ages are in minutes and are cut down to whole units: 0.5 gives 0 minutes, 60 is the first
    // value shown in hours, and 25 * 60 is 25 hours, shown as 1 day. The unit stays plural even
    // for 1.
    const std::pair<double, const char*> ages[] = {
        {0.5, "0 minutes ago"}, {59, "59 minutes ago"}, {60, "1 hours ago"}, {25 * 60, "1 days ago"}};
    for (const auto& [minutes, text] : ages) {
        EXPECT_TRUE(IntentBannerView::secondaryText(intentWith(0, 0, minutes), now)
                        .endsWith(QString::fromLatin1(text)))
            << text;
    }
    EXPECT_EQ(IntentBannerView::statusSymbol(IntentStatus::active), QStringLiteral("bolt.fill"));
    EXPECT_EQ(IntentBannerView::statusSymbol(IntentStatus::abandoned), QStringLiteral("xmark.circle"));
}

TEST_F(IntentAndFollowUpViewsTest, TheBannerReportsPauseAndDismiss) {
    IntentBannerView banner(theme, intentWith(1, 2), now);
    banner.resize(400, 40);
    banner.show();
    // Spies record only what is emitted after they are made, so both come before the clicks. One
    // emission each after two clicks shows that neither button triggers the other's signal.
    QSignalSpy pause(&banner, &IntentBannerView::pauseRequested);
    QSignalSpy dismiss(&banner, &IntentBannerView::dismissRequested);
    EXPECT_EQ(banner.pauseButton()->toolTip(), IntentBannerView::kPauseTooltip);
    QTest::mouseClick(banner.pauseButton(), Qt::LeftButton);
    QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(pause.size(), 1);
    EXPECT_EQ(dismiss.size(), 1);
}

TEST_F(IntentAndFollowUpViewsTest, AChipReportsItsSuggestionAndHighlightsOnHover) {
    const QList<FollowUpSuggestion> suggestions = {
        {.id = QUuid::createUuid(),
         .label = QStringLiteral("Write tests"),
         .prompt = QStringLiteral("Write them."),
         .icon = QStringLiteral("checkmark.diamond"),
         .category = FollowUpSuggestion::Category::test},
        {.id = QUuid::createUuid(),
         .label = QStringLiteral("Explain this code"),
         .prompt = QStringLiteral("Explain."),
         .icon = QStringLiteral("text.magnifyingglass"),
         .category = FollowUpSuggestion::Category::explain},
    };
    FollowUpChipsView row(theme, suggestions);
    row.resize(500, row.height());
    row.show();
    // Stops the test here if the count is wrong, since the chips are indexed below.
    ASSERT_EQ(row.chips().size(), 2);
    EXPECT_EQ(row.chips()[1]->accessibleName(), QStringLiteral("Explain this code"));
    QSignalSpy chosen(&row, &FollowUpChipsView::suggestionChosen);
    // The second chip is clicked so that a row reporting its first suggestion every time would
    // fail.
    QTest::mouseClick(row.chips()[1], Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().at(0).value<FollowUpSuggestion>().prompt, QStringLiteral("Explain."));

    FollowUpChip* chip = row.chips()[0];
    EXPECT_FALSE(chip->isHovered());
    // The enter event is sent by hand, so the result does not hang on where the real pointer is.
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the state can be read at once.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(chip, &enter);
    EXPECT_TRUE(chip->isHovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(chip, &leave);
    EXPECT_FALSE(chip->isHovered());
}

} // namespace
} // namespace tolva
