#include "proactive/preference_learner.h"
#include "proactive/proactive_suggestion.h"
#include "proactive/suggestion_factory.h"
#include "proactive/suggestion_lifecycle_manager.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Tier = UrgencyLevel::Tier;
using Action = PreferenceRecord::UserAction;

TEST(UrgencyLevel, RescalingTruncatesCapsAndTakesTheTierOfTheNewScore) {
    const struct {
        int score;
        float factor;
        int expected;
        Tier tier;
    } cases[] = {
        {50, 0.8f, 40, Tier::medium},    {40, 0.8f, 32, Tier::low},        {25, 0.8f, 20, Tier::low},
        {24, 0.8f, 19, Tier::low},       {75, 1.1f, 82, Tier::critical},   {45, 1.5f, 67, Tier::high},
        {90, 1.2f, 100, Tier::critical}, {100, 2.0f, 100, Tier::critical}, {79, 1.0f, 79, Tier::high},
        {80, 1.0f, 80, Tier::critical},  {45, 0.45f, 20, Tier::low},       {0, 0.1f, 0, Tier::low},
    };
    for (const auto& c : cases) {
        // The input tier plays no part.
        const UrgencyLevel adjusted = UrgencyLevel{c.score, Tier::low}.adjusted(c.factor);
        EXPECT_EQ(adjusted, (UrgencyLevel{c.expected, c.tier})) << c.score << " x " << c.factor;
    }
}

TEST(UrgencyLevel, EqualityNeedsBothFieldsOrderLooksAtTheScoreOnly) {
    EXPECT_EQ((UrgencyLevel{60, Tier::high}), (UrgencyLevel{60, Tier::high}));
    EXPECT_NE((UrgencyLevel{60, Tier::high}), (UrgencyLevel{60, Tier::low}));
    EXPECT_LT((UrgencyLevel{60, Tier::high}), (UrgencyLevel{61, Tier::low}));
    EXPECT_EQ(UrgencyLevel::fromScore(130), (UrgencyLevel{100, Tier::critical}));
    EXPECT_EQ(UrgencyLevel::fromScore(-3), (UrgencyLevel{0, Tier::low}));
}

TEST(SuggestionModel, RawValuesIconsAndStates) {
    EXPECT_EQ(fromRaw<ProactiveSuggestionType>(u"UncommittedChanges"), std::nullopt);
    EXPECT_EQ(fromRaw<ProactiveSuggestionType>(u"uncommittedChanges"),
              ProactiveSuggestionType::uncommittedChanges);
    EXPECT_EQ(allCases<ProactiveSuggestionType>().size(), 20u);
    EXPECT_EQ(iconOf(ProactiveSuggestionType::reviewAfterManyEdits), QStringLiteral("eye"));
    EXPECT_EQ(iconOf(ProactiveSuggestionType::reviewCode), QStringLiteral("eye"));
    EXPECT_EQ(SuggestionState::dispatched(QStringLiteral("auto")),
              SuggestionState::dispatched(QStringLiteral("auto")));
    EXPECT_FALSE(SuggestionState::dispatched(QStringLiteral("auto")) ==
                 SuggestionState::dispatched(QStringLiteral("banner")));
}

TEST(SuggestionFactory, TextsScoresAndLifetimes) {
    const Date now = Date::fromReferenceSeconds(1000);
    const struct {
        ProactiveSuggestion made;
        ProactiveSuggestionType type;
        const char* title;
        const char* detail;
        UrgencyLevel urgency;
        double lifetime;
        std::optional<ProactiveSuggestionType> chain;
    } cases[] = {
        {SuggestionFactory::uncommittedChanges(3, 2, now),
         ProactiveSuggestionType::uncommittedChanges,
         "Uncommitted Changes",
         "3 files changed over 2 hours without a commit.",
         {50, Tier::medium},
         14400,
         ProactiveSuggestionType::pushAfterCommit},
        {SuggestionFactory::uncommittedChanges(1, 8, now),
         ProactiveSuggestionType::uncommittedChanges,
         "Uncommitted Changes",
         "1 files changed over 8 hours without a commit.",
         {80, Tier::critical},
         14400,
         ProactiveSuggestionType::pushAfterCommit},
        {SuggestionFactory::uncommittedChanges(1, 12, now),
         ProactiveSuggestionType::uncommittedChanges,
         "Uncommitted Changes",
         "1 files changed over 12 hours without a commit.",
         {90, Tier::critical},
         14400,
         ProactiveSuggestionType::pushAfterCommit},
        {SuggestionFactory::branchStale(7, now),
         ProactiveSuggestionType::branchStale,
         "Branch Behind",
         "Your branch is 7 commits behind main. Consider rebasing.",
         {61, Tier::high},
         28800,
         std::nullopt},
        {SuggestionFactory::branchStale(13, now),
         ProactiveSuggestionType::branchStale,
         "Branch Behind",
         "Your branch is 13 commits behind main. Consider rebasing.",
         {79, Tier::high},
         28800,
         std::nullopt},
        {SuggestionFactory::branchStale(14, now),
         ProactiveSuggestionType::branchStale,
         "Branch Behind",
         "Your branch is 14 commits behind main. Consider rebasing.",
         {80, Tier::critical},
         28800,
         std::nullopt},
        {SuggestionFactory::contextSwitch(QStringLiteral("Xcode"), QStringLiteral("Terminal"), now),
         ProactiveSuggestionType::contextSwitch,
         "Context Switch",
         "Switched from Xcode to Terminal. Here's where you left off.",
         {45, Tier::medium},
         1800,
         std::nullopt},
        {SuggestionFactory::endOfDayReview(now),
         ProactiveSuggestionType::endOfDayReview,
         "End of Day Review",
         "Summarize today's work: files changed, tests run, commits made.",
         {40, Tier::medium},
         7200,
         std::nullopt},
        {SuggestionFactory::morningBrief(now),
         ProactiveSuggestionType::morningBrief,
         "Morning Brief",
         "Good morning! Here's what happened since you last left.",
         {35, Tier::low},
         10800,
         std::nullopt},
        {SuggestionFactory::focusReminder(QStringLiteral("current file"), 120, now),
         ProactiveSuggestionType::focusReminder,
         "Focus Check",
         "You've been working on current file for 120 minutes. Consider a commit checkpoint.",
         {30, Tier::low},
         3600,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.made.type, c.type);
        EXPECT_EQ(c.made.title, QString::fromUtf8(c.title));
        EXPECT_EQ(c.made.detail, QString::fromUtf8(c.detail));
        EXPECT_EQ(c.made.icon, iconOf(c.type));
        EXPECT_EQ(c.made.urgency, c.urgency);
        EXPECT_EQ(c.made.expiresAt->secondsSince(c.made.createdAt), c.lifetime);
        EXPECT_EQ(c.made.chainOnSuccess, c.chain);
        EXPECT_EQ(c.made.chainOnFailure, std::nullopt);
        EXPECT_EQ(c.made.state, SuggestionState::pending());
        EXPECT_EQ(c.made.id.size(), 36);
        EXPECT_EQ(c.made.id, c.made.id.toUpper());
    }
}

TEST(SuggestionFactory, TestFailureCutsTheDetailNotThePromptAndIdsAreFresh) {
    const QString error = QString(249, u'e') + QStringLiteral("é");
    const ProactiveSuggestion made = SuggestionFactory::testFailure(QStringLiteral("suite"), error, Date());
    EXPECT_EQ(made.detail, QStringLiteral("Test 'suite' failed: ") + QString(100, u'e'));
    EXPECT_EQ(made.prompt, QStringLiteral("Diagnose and fix the failing test: suite. Error: ") + error);
    EXPECT_EQ(made.urgency, (UrgencyLevel{75, Tier::high}));
    EXPECT_EQ(made.chainOnSuccess, ProactiveSuggestionType::commitAfterTests);
    const ProactiveSuggestion again = SuggestionFactory::testFailure(QStringLiteral("suite"), error, Date());
    EXPECT_NE(made.id, again.id);
    EXPECT_EQ(made.detail, again.detail);
}

ProactiveSuggestion madeAt(ManualClock& clock,
                           ProactiveSuggestionType type = ProactiveSuggestionType::testFailure) {
    ProactiveSuggestion suggestion =
        SuggestionFactory::testFailure(QStringLiteral("t"), QStringLiteral("e"), clock.now());
    suggestion.type = type;
    return suggestion;
}

TEST(SuggestionLifecycleManager, OpenStatesStayFinishingOnesMoveToTheHistoryOnce) {
    ManualClock clock;
    SuggestionLifecycleManager manager(clock);
    EXPECT_EQ(manager.transition(QStringLiteral("nobody"), SuggestionState::seen()), std::nullopt);

    const ProactiveSuggestion suggestion = madeAt(clock);
    manager.track(suggestion);
    manager.transition(suggestion.id, SuggestionState::dispatched(QStringLiteral("auto")));
    ASSERT_TRUE(manager.transition(suggestion.id, SuggestionState::seen()));
    EXPECT_EQ(manager.suggestions().value(suggestion.id).state, SuggestionState::seen());

    EXPECT_TRUE(manager.transition(suggestion.id, SuggestionState::expired()));
    EXPECT_FALSE(manager.suggestions().contains(suggestion.id));
    ASSERT_EQ(manager.history().size(), 1);
    EXPECT_EQ(manager.history().first().state, SuggestionState::expired());
    EXPECT_EQ(manager.transition(suggestion.id, SuggestionState::accepted()), std::nullopt);
}

TEST(SuggestionLifecycleManager, HistoryKeepsTheNewest200) {
    ManualClock clock;
    SuggestionLifecycleManager manager(clock);
    QString newest;
    QString oldest;
    for (int i = 0; i < 201; ++i) {
        const ProactiveSuggestion suggestion = madeAt(clock);
        (i == 0 ? oldest : newest) = suggestion.id;
        manager.track(suggestion);
        manager.transition(suggestion.id, SuggestionState::dismissed());
    }
    ASSERT_EQ(manager.history().size(), 200);
    EXPECT_EQ(manager.history().first().id, newest);
    EXPECT_FALSE(std::ranges::any_of(manager.history(), [&](const auto& s) { return s.id == oldest; }));
}

TEST(SuggestionLifecycleManager, OrphansOlderThanAnHourExpire) {
    ManualClock clock(Date::fromReferenceSeconds(10'000));
    SuggestionLifecycleManager manager(clock);
    ProactiveSuggestion old = madeAt(clock);
    old.createdAt = clock.now().addingSeconds(-3601);
    ProactiveSuggestion young = madeAt(clock);
    young.createdAt = clock.now().addingSeconds(-3599);
    manager.track(old);
    manager.track(young);
    manager.cleanupOrphans();
    EXPECT_FALSE(manager.suggestions().contains(old.id));
    EXPECT_TRUE(manager.suggestions().contains(young.id));
    EXPECT_EQ(manager.history().first().id, old.id);
}

TEST(SuggestionLifecycleManager, TypeStatsCountAcceptedAndChainedTogether) {
    ManualClock clock;
    SuggestionLifecycleManager manager(clock);
    const auto file = [&](ProactiveSuggestionType type, const SuggestionState& state) {
        const ProactiveSuggestion suggestion = madeAt(clock, type);
        manager.track(suggestion);
        manager.transition(suggestion.id, state);
    };
    file(ProactiveSuggestionType::morningBrief, SuggestionState::dismissed());
    file(ProactiveSuggestionType::testFailure, SuggestionState::accepted());
    file(ProactiveSuggestionType::testFailure, SuggestionState::chained(QStringLiteral("next")));
    file(ProactiveSuggestionType::testFailure, SuggestionState::expired());
    const QList<SuggestionLifecycleManager::TypeStats> stats = manager.typeStats();
    ASSERT_EQ(stats.size(), 2);
    EXPECT_EQ(stats[0],
              (SuggestionLifecycleManager::TypeStats{ProactiveSuggestionType::testFailure, 3, 2, 0}));
    EXPECT_EQ(stats[1],
              (SuggestionLifecycleManager::TypeStats{ProactiveSuggestionType::morningBrief, 1, 0, 1}));
}

class PreferenceLearnerTest : public ::testing::Test {
protected:
    QString file() const { return home.file(QStringLiteral("base/.tolva/preference_learner.json")); }
    void writeRecords(const QList<PreferenceRecord>& records) {
        home.write(QStringLiteral("base/.tolva/preference_learner.json"), PreferenceLearner::encode(records));
    }
    PreferenceRecord aged(Action action, double days) {
        return {QStringLiteral("testFailure"), action, clock.now().addingSeconds(-days * 86400), 9};
    }

    test::TemporaryHome home;
    ManualClock clock{Date::fromReferenceSeconds(800'000'000)};
};

TEST_F(PreferenceLearnerTest, MultipliersWeighRecentAnswersMore) {
    const struct {
        QList<PreferenceRecord> records;
        float expected;
    } cases[] = {
        {{}, 1.0f},
        {{aged(Action::accepted, 0)}, 1.5f},
        {{aged(Action::dismissed, 0)}, 0.45f},
        {{aged(Action::snoozed, 400)}, 0.8f},
        {{aged(Action::accepted, 0), aged(Action::dismissed, 30)}, 1.15f},
    };
    for (const auto& c : cases) {
        writeRecords(c.records);
        const PreferenceLearner learner(home.file(QStringLiteral("base")), clock);
        EXPECT_NEAR(learner.urgencyMultiplier(ProactiveSuggestionType::testFailure), c.expected, 1e-5)
            << c.records.size();
        EXPECT_EQ(learner.urgencyMultiplier(ProactiveSuggestionType::morningBrief), 1.0f);
    }
}

TEST_F(PreferenceLearnerTest, RecordingKeepsTheNewest1000AndStartsTheCooldown) {
    QList<PreferenceRecord> records;
    for (int i = 0; i < 1000; ++i) {
        records.append(aged(Action::snoozed, 1000 - i));
    }
    writeRecords(records);
    PreferenceLearner learner(home.file(QStringLiteral("base")), clock, QTimeZone::utc());
    EXPECT_EQ(learner.persistencePath(), file());
    learner.record(ProactiveSuggestionType::testFailure, Action::dismissed);
    QFile saved(file());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonArray array = QJsonDocument::fromJson(saved.readAll()).array();
    ASSERT_EQ(array.size(), 1000);
    EXPECT_EQ(array.first().toObject().value(QStringLiteral("timestamp")).toDouble(),
              records[1].timestamp.referenceSeconds());
    EXPECT_EQ(array.last().toObject().value(QStringLiteral("action")).toString(),
              QStringLiteral("dismissed"));
    EXPECT_EQ(array.last().toObject().value(QStringLiteral("hourOfDay")).toInt(),
              clock.now().toDateTime().toUTC().time().hour());

    EXPECT_TRUE(learner.isInCooldown(ProactiveSuggestionType::testFailure));
    clock.advance(std::chrono::seconds(299));
    EXPECT_TRUE(learner.isInCooldown(ProactiveSuggestionType::testFailure));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(learner.isInCooldown(ProactiveSuggestionType::testFailure));
}

TEST_F(PreferenceLearnerTest, AFileThatDoesNotDecodeIsMovedAsideBeforeTheNextSave) {
    const QByteArray bad = R"([{"type":"testFailure","action":"ignored","timestamp":1,"hourOfDay":1}])";
    home.write(QStringLiteral("base/.tolva/preference_learner.json"), bad);
    PreferenceLearner learner(home.file(QStringLiteral("base")), clock);
    EXPECT_TRUE(learner.records().isEmpty());
    learner.record(ProactiveSuggestionType::morningBrief, Action::accepted);
    const QStringList aside = QDir(home.file(QStringLiteral("base/.tolva")))
                                  .entryList({QStringLiteral("preference_learner.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(home.file(QStringLiteral("base/.tolva/") + aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bad);
    EXPECT_EQ(PreferenceLearner(home.file(QStringLiteral("base")), clock).records().size(), 1);
}

} // namespace
} // namespace tolva
