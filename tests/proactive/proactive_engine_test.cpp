/*
 * Exercises the proactive engine from input to output: log entries, git polls and hook events
 * become pending suggestions, which are dispatched to a recording in-app sink and notifier and end
 * by answer or expiry. `make` builds an engine over the fixture's clock, defaults and home, and
 * `bootstrap` ties it to an activity store. Hooks and dispatches run on later turns of the event
 * loop, so tests let it turn before looking at their effects, while cooldowns, expiry and cron
 * jobs follow the manual clock.
 */
#include "proactive/proactive_engine.h"
#include "proactive/suggestion_factory.h"
#include "support/event_wait.h"
#include "support/recording_suggestion_sink.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using Type = ProactiveSuggestionType;

class CountingNotifier final : public SuggestionNotifier {
public:
    QCoro::Task<std::optional<QString>> postSuggestion(SuggestionNotice notice) override {
        notices.append(notice);
        co_return std::nullopt;
    }
    QList<SuggestionNotice> notices;
};

ActivityEntry ran(const QString& tool, bool success, Date when = {}) {
    return ActivityEntry{QUuid::createUuid(), when,        tool, QStringLiteral("summary"), success,
                         std::nullopt,        std::nullopt};
}

class EngineTest : public ::testing::Test {
protected:
    void make(bool foreground = false) {
        // The parameter hides the member, hence `this->`. The engine's callback reads the member
        // when it is called, so the value has to be stored there.
        this->foreground = foreground;
        // On a repeated call the new engine is complete before the assignment destroys the old
        // one, so both exist for a moment over the same defaults and directory. The zero stagger
        // keeps cron times exact.
        engine = std::make_unique<ProactiveEngine>(ProactiveEngineDependencies{
            .defaults = defaults,
            .clock = clock,
            .inApp = &inApp,
            .notifier = notifier,
            .isForeground = [this] { return this->foreground; },
            .preferenceDirectory = home.path(),
            .timeZone = QTimeZone::utc(),
            .stagger = [](qint64) { return qint64(0); },
        });
    }
    // Lets the hooks (next turns) and the dispatches run.
    static void settle() {
        // One pass may not be enough: an appended entry queues a hook, whose handler enqueues a
        // suggestion, which is then dispatched. The manual clock does not move here, so nothing
        // that waits for virtual time is released.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    QList<Type> pendingTypes() const {
        QList<Type> types;
        for (const ProactiveSuggestion& suggestion : engine->pendingSuggestions()) {
            types.append(suggestion.type);
        }
        return types;
    }
    ProactiveSuggestion scored(Type type, int score) {
        // The factory supplies text, prompt and expiry; kind and score are then overwritten, so
        // the wording does not match the kind.
        ProactiveSuggestion suggestion = SuggestionFactory::endOfDayReview(clock.now());
        suggestion.type = type;
        suggestion.urgency = UrgencyLevel::fromScore(score);
        return suggestion;
    }

    test::TemporaryHome home;
    ManualClock clock{Date::fromReferenceSeconds(700'000'000)};
    UserDefaults defaults{home.file(QStringLiteral("defaults.json")), clock};
    CountingNotifier notifier;
    ActivityStore store;
    test::RecordingSuggestionSink inApp;
    bool foreground = false;
    // Declared last so that it is destroyed first, while the clock, defaults, sinks and store it
    // was given still exist.
    std::unique_ptr<ProactiveEngine> engine;
};

TEST_F(EngineTest, AFailedTestRunInTheLogIsDeliveredOnceEvenWhenItComesTwiceInOneTurn) {
    make(true);
    engine->bootstrap(&store, nullptr);
    // Both entries are appended before the event loop turns, so two failures are on their way when
    // the first suggestion is made. The second must be turned away as another of a waiting kind,
    // leaving one post and one notice.
    store.append(ran(QStringLiteral("run_tests"), false));
    store.append(ran(QStringLiteral("run_tests"), false));
    settle();
    EXPECT_EQ(inApp.names().count(QStringLiteral("TolvaProactiveSuggestion")), 1);
    ASSERT_EQ(notifier.notices.size(), 1);
    EXPECT_EQ(notifier.notices[0].title, QStringLiteral("Test Failure"));
    EXPECT_EQ(notifier.notices[0].body, QStringLiteral("Test 'test suite' failed: summary"));
    ASSERT_EQ(engine->pendingSuggestions().size(), 1);
    EXPECT_EQ(engine->lifecycleManager().suggestions().value(engine->pendingSuggestions()[0].id).state,
              SuggestionState::dispatched(QStringLiteral("auto")));
}

// Only a suite that ran and failed is a test failure. A refused, denied or
// unrecognised run, a missing tool or a time-out would raise a false one: each
// comes first here, so a suggestion raised by it would be the one kept.
TEST_F(EngineTest, OnlyATestRunThatRanAndFailedRaisesATestFailure) {
    for (const ToolOutcome outcome :
         {ToolOutcome::refused, ToolOutcome::denied, ToolOutcome::failed, ToolOutcome::timedOut}) {
        SCOPED_TRACE(rawValue(outcome).toStdString());
        make(true);
        engine->bootstrap(&store, nullptr);
        ActivityEntry notRun = ran(QStringLiteral("run_tests"), false);
        notRun.summary = QStringLiteral("No supported project file found");
        notRun.outcome = outcome;
        ActivityEntry failing = ran(QStringLiteral("run_tests"), false);
        failing.summary = QStringLiteral("FAILED tests/test_app.py::test_total");
        failing.outcome = ToolOutcome::nonZeroExit;
        store.append(notRun);
        store.append(failing);
        // A false suggestion would end this wait as well, which is why the text is checked below:
        // it would carry the summary of `notRun`.
        ASSERT_TRUE(test::waitUntil([&] { return !engine->pendingSuggestions().isEmpty(); }));
        ASSERT_EQ(engine->pendingSuggestions().size(), 1);
        EXPECT_EQ(engine->pendingSuggestions()[0].detail,
                  QStringLiteral("Test 'test suite' failed: FAILED tests/test_app.py::test_total"));
    }
}

// A suggestion counts as dispatched only when a channel showed it.
TEST_F(EngineTest, WithNoReceiverAndNoNotificationNothingCountsAsDelivered) {
    make(true);
    inApp.receiving.clear();
    engine->bootstrap(&store, nullptr);
    // A score of 30 is under the 40 that notifications ask for, and the in-app channels have no
    // receiver, so no channel is left and the state stays pending.
    const ProactiveSuggestion unseen = scored(Type::morningBrief, 30);
    engine->enqueue(unseen);
    settle();
    EXPECT_TRUE(inApp.posts.isEmpty());
    EXPECT_EQ(engine->lifecycleManager().suggestions().value(unseen.id).state, SuggestionState::pending());

    inApp.receiving = {QStringLiteral("TolvaProactiveSuggestion")};
    // Another kind is needed because the unseen `morningBrief` still waits and would block a
    // second one. One post name is received now, so one channel delivers.
    const ProactiveSuggestion shown = scored(Type::contextSwitch, 30);
    engine->enqueue(shown);
    settle();
    EXPECT_EQ(inApp.names(), QStringList{QStringLiteral("TolvaProactiveSuggestion")});
    EXPECT_EQ(engine->lifecycleManager().suggestions().value(shown.id).state,
              SuggestionState::dispatched(QStringLiteral("auto")));
}

// The banner's answers: the lifecycle ends the suggestion, the learner records
// the answer (and with it the kind's cooldown), and it no longer waits.
TEST_F(EngineTest, AnAnswerEndsTheSuggestionAndTeachesTheLearner) {
    make(true);
    const ProactiveSuggestion taken = scored(Type::branchStale, 60);
    const ProactiveSuggestion refused = scored(Type::contextSwitch, 60);
    engine->enqueue(taken);
    engine->enqueue(refused);
    ASSERT_EQ(engine->suggestion(taken.id)->prompt, taken.prompt);
    engine->respond(taken.id, true);
    engine->respond(refused.id, false);
    EXPECT_TRUE(engine->pendingSuggestions().isEmpty());
    EXPECT_FALSE(engine->suggestion(taken.id));
    ASSERT_EQ(engine->lifecycleManager().history().size(), 2);
    // The two lists run in opposite directions: the history puts the later answer first, while the
    // learner keeps answers in the order given.
    EXPECT_EQ(engine->lifecycleManager().history()[0].state, SuggestionState::dismissed()) << "newest first";
    EXPECT_EQ(engine->lifecycleManager().history()[1].state, SuggestionState::accepted());
    ASSERT_EQ(engine->preferenceLearner().records().size(), 2);
    EXPECT_EQ(engine->preferenceLearner().records()[0].action, PreferenceRecord::UserAction::accepted);
    EXPECT_EQ(engine->preferenceLearner().records()[1].action, PreferenceRecord::UserAction::dismissed);
    EXPECT_TRUE(engine->preferenceLearner().isInCooldown(Type::contextSwitch));
    // An id that is not waiting teaches nothing: the count stays at two.
    engine->respond(QStringLiteral("unknown"), true);
    EXPECT_EQ(engine->preferenceLearner().records().size(), 2);
}

TEST_F(EngineTest, OnlyAFailedTestRunBecomesASuggestionAndAReloadRaisesNothing) {
    make(true);
    engine->bootstrap(&store, nullptr);
    store.append(ran(QStringLiteral("run_build"), false));
    store.append(ran(QStringLiteral("run_tests"), true));
    // This failed run reaches the store from its file instead of through `append`. Stored entries
    // must not count as news, or loading a log would announce old failures again.
    home.write(QStringLiteral("activity.json"),
               encodeActivityEntriesJson({ran(QStringLiteral("run_tests"), false)}));
    store.setPersistencePath(home.file(QStringLiteral("activity.json")));
    settle();
    EXPECT_TRUE(engine->pendingSuggestions().isEmpty());
    EXPECT_TRUE(inApp.posts.isEmpty());
}

TEST_F(EngineTest, InTheBackgroundALowScoreReachesNobodyButStaysPending) {
    make(false);
    engine->bootstrap(&store, nullptr);
    // In the background the in-app channels are not offered, and the score is too low for a
    // notification. The suggestion is kept all the same and counts in the badge.
    engine->enqueue(SuggestionFactory::focusReminder(QStringLiteral("f"), 120, clock.now()));
    settle();
    EXPECT_TRUE(inApp.posts.isEmpty());
    EXPECT_TRUE(notifier.notices.isEmpty());
    EXPECT_EQ(engine->suggestionBadgeCount(), 1);
}

TEST_F(EngineTest, PendingSuggestionsAreOrderedByScoreAndOneOfAKindBlocksTheNext) {
    make(true);
    const ProactiveSuggestion low = scored(Type::morningBrief, 40);
    const ProactiveSuggestion first = scored(Type::branchStale, 80);
    const ProactiveSuggestion second = scored(Type::contextSwitch, 80);
    // The two at 80 keep the order they were queued in, ahead of the 40. The last `branchStale`
    // scores 99 and would lead the list, yet it is refused because one of its kind already waits:
    // a higher score does not replace it.
    for (const auto& suggestion : {low, first, second, scored(Type::branchStale, 99)}) {
        engine->enqueue(suggestion);
    }
    ASSERT_EQ(engine->pendingSuggestions().size(), 3);
    EXPECT_EQ(engine->pendingSuggestions()[0].id, first.id);
    EXPECT_EQ(engine->pendingSuggestions()[1].id, second.id);
    EXPECT_EQ(engine->pendingSuggestions()[2].id, low.id);
}

TEST_F(EngineTest, AnAnswerStartsAFiveMinuteCooldownOfItsKind) {
    make(true);
    engine->preferenceLearner().record(Type::testFailure, PreferenceRecord::UserAction::dismissed);
    // The cooldown is 300 s with its end excluded: 299 s after the answer the kind is still
    // refused, at 300 s it is accepted.
    clock.advance(299s);
    engine->enqueue(scored(Type::testFailure, 75));
    EXPECT_TRUE(engine->pendingSuggestions().isEmpty());
    clock.advance(1s);
    engine->enqueue(scored(Type::testFailure, 75));
    EXPECT_EQ(engine->pendingSuggestions().size(), 1);
}

TEST_F(EngineTest, ExpiryRemovesTheSuggestionAndLeavesNoHandleAndRestartsAfterAStop) {
    make(true);
    engine->bootstrap(&store, nullptr);
    ProactiveSuggestion stale = scored(Type::morningBrief, 50);
    // Already a second past its expiry, so its timer is due at once and `advance(0ms)` is enough
    // to fire it.
    stale.expiresAt = clock.now().addingSeconds(-1);
    engine->enqueue(stale);
    clock.advance(0ms);
    settle();
    EXPECT_TRUE(engine->pendingSuggestions().isEmpty());
    EXPECT_EQ(engine->lifecycleManager().history().first().state, SuggestionState::expired());
    // Its dispatch still took place.
    EXPECT_EQ(inApp.names().count(QStringLiteral("TolvaProactiveSuggestion")), 1);
    EXPECT_EQ(engine->expiryTimerCount(), 0);

    const ProactiveSuggestion kept = scored(Type::contextSwitch, 50);
    engine->enqueue(kept);
    engine->stop();
    // Converting to whole seconds drops any fraction, and the added second makes up for it, so the
    // clock surely passes the expiry. The stopped engine lets the suggestion stand; `start` has to
    // take up the overdue expiry again.
    clock.advance(std::chrono::seconds(qint64(kept.expiresAt->secondsSince(clock.now()))) + 1s);
    EXPECT_EQ(engine->suggestionBadgeCount(), 1);
    engine->start();
    clock.advance(0ms);
    EXPECT_EQ(engine->suggestionBadgeCount(), 0);
}

TEST_F(EngineTest, TheEnabledSwitchIsStoredAndGatesTheSchedulerAndEnqueue) {
    defaults.set(ProactiveEngine::kEnabledKey, false);
    make(true);
    engine->bootstrap(&store, nullptr);
    // Jobs, hooks and channels are registered even while disabled; the switch holds back the
    // running scheduler and `enqueue`. Turning it on later therefore needs no second bootstrap.
    EXPECT_EQ(engine->cronScheduler().allJobs().size(), 8);
    EXPECT_EQ(engine->hookRegistry().totalHandlerCount(), 4);
    EXPECT_EQ(engine->channelRegistry().count(), 4);
    EXPECT_FALSE(engine->cronScheduler().isRunning());
    engine->enqueue(scored(Type::testFailure, 75));
    EXPECT_TRUE(engine->pendingSuggestions().isEmpty());
    engine->setEnabled(true);
    EXPECT_EQ(defaults.boolean(ProactiveEngine::kEnabledKey), true);
    EXPECT_TRUE(engine->cronScheduler().isRunning());
    defaults.set(QStringLiteral("other"), 1);
    // A new engine over the same defaults shows that the switch was stored and outlived a write to
    // another key.
    make(true);
    EXPECT_TRUE(engine->isEnabled());
}

TEST_F(EngineTest, TheDaemonTicksEveryMinuteAndChecksItsHealthHourlyOnlyWhileEnabled) {
    for (const bool enabled : {true, false}) {
        defaults.set(ProactiveEngine::kEnabledKey, enabled);
        make();
        int ticks = 0;
        int immune = 0;
        engine->setDaemon({.tick = [&]() -> QCoro::Task<> {
                               ++ticks;
                               co_return;
                           },
                           .immuneTick = [&] { ++immune; }});
        engine->bootstrap(&store, nullptr);
        clock.advance(60s);
        EXPECT_EQ(ticks, enabled ? 1 : 0);
        // 60 s and 3540 s make a full hour: 60 ticks at one a minute, and one health check.
        clock.advance(3540s);
        EXPECT_EQ(ticks, enabled ? 60 : 0);
        EXPECT_EQ(immune, enabled ? 1 : 0);
        // The daemon callbacks hold references to this round's counters, so the engine has to go
        // before they leave scope; the next `make` would destroy it too late.
        engine.reset();
    }
}

TEST_F(EngineTest, TheGitPollCountsRecentEditsSinceTheLastCommit) {
    // The first row meets both limits: three edits, and a last commit 7200 s, or two hours, old.
    // The next three each miss one: two edits, a commit 7140 s (1 h 59 min) old, no commit at all.
    // In the last row a newer failed commit must not reset the age.
    const struct {
        int edits;
        double commitAgeSeconds; // negative: no successful commit
        bool failedCommitNewer;
        bool raises;
    } cases[] = {
        {3, 7200, false, true}, {2, 7200, false, false}, {3, 7140, false, false},
        {3, -1, false, false},  {3, 7200, true, true},
    };
    for (const auto& c : cases) {
        make(true);
        ActivityStore log;
        engine->bootstrap(&log, nullptr);
        QList<ProactiveEvent> raised;
        // Listens next to the built-in hooks, so the test sees the raw event as well as the
        // suggestion made from it.
        engine->hookRegistry().registerHook(ProactiveEventType::git, std::nullopt,
                                            [&](const ProactiveEvent& event) { raised.append(event); });
        if (c.commitAgeSeconds >= 0) {
            log.append(
                ran(QStringLiteral("git_commit"), true, clock.now().addingSeconds(-c.commitAgeSeconds)));
        }
        if (c.failedCommitNewer) {
            log.append(ran(QStringLiteral("git_commit"), false, clock.now()));
        }
        for (int i = 0; i < c.edits; ++i) {
            log.append(ran(i % 2 ? QStringLiteral("edit_file") : QStringLiteral("create_file"), true));
        }
        // A failed write must not count. In the two-edit row it would make three and raise the
        // event; in the rows that do raise it, `fileCount` would read 4.
        log.append(ran(QStringLiteral("write_file"), false));
        engine->pollGitStatus();
        settle();
        ASSERT_EQ(raised.size(), c.raises ? 1 : 0) << c.edits << " " << c.commitAgeSeconds;
        if (c.raises) {
            EXPECT_EQ(raised[0].payload.value(QStringLiteral("fileCount")), QStringLiteral("3"));
            EXPECT_EQ(raised[0].payload.value(QStringLiteral("hours")), QStringLiteral("2"));
            EXPECT_EQ(pendingTypes(), QList<Type>{Type::uncommittedChanges});
        }
        // Destroys the engine while `log` and `raised`, which it works with, still exist.
        engine.reset();
    }
}

TEST_F(EngineTest, BuiltInHooksReadTheirPayloads) {
    using Payload = QHash<QString, QString>;
    // The rows mark the limits and how values are read. Uncommitted work needs two hours: `1`, a
    // missing value and ` 3` with its leading space raise nothing. Being behind starts at five
    // commits, and `+5` is accepted as a number. For an application switch the one being left
    // decides, the two must differ, and a missing `to` raises nothing.
    const struct {
        ProactiveEventType type;
        ProactiveEventAction action;
        Payload payload;
        std::optional<Type> made;
    } cases[] = {
        {ProactiveEventType::git, ProactiveEventAction::uncommitted, {{"hours", "1"}}, std::nullopt},
        {ProactiveEventType::git,
         ProactiveEventAction::uncommitted,
         {{"hours", "2"}, {"fileCount", "x"}},
         Type::uncommittedChanges},
        {ProactiveEventType::git, ProactiveEventAction::uncommitted, {{"fileCount", "4"}}, std::nullopt},
        {ProactiveEventType::git, ProactiveEventAction::uncommitted, {{"hours", " 3"}}, std::nullopt},
        {ProactiveEventType::git, ProactiveEventAction::behind, {{"behindBy", "4"}}, std::nullopt},
        {ProactiveEventType::git, ProactiveEventAction::behind, {{"behindBy", "+5"}}, Type::branchStale},
        {ProactiveEventType::ambient,
         ProactiveEventAction::appSwitch,
         {{"from", "Xcode"}, {"to", "Terminal"}},
         Type::contextSwitch},
        {ProactiveEventType::ambient,
         ProactiveEventAction::appSwitch,
         {{"from", "Mail"}, {"to", "Xcode"}},
         std::nullopt},
        {ProactiveEventType::ambient,
         ProactiveEventAction::appSwitch,
         {{"from", "Xcode"}, {"to", "Xcode"}},
         std::nullopt},
        {ProactiveEventType::ambient, ProactiveEventAction::appSwitch, {{"from", "Xcode"}}, std::nullopt},
        {ProactiveEventType::activity,
         ProactiveEventAction::toolCompleted,
         {{"toolName", "run_tests"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        make(true);
        engine->bootstrap(&store, nullptr);
        engine->hookRegistry().triggerHook(ProactiveEvent::make(c.type, c.action, clock.now(), c.payload));
        settle();
        EXPECT_EQ(pendingTypes(), c.made ? QList<Type>{*c.made} : QList<Type>{})
            << c.payload.keys().join(u',').toStdString();
        // A file count that is no number reads as 0 and does not stop the suggestion, unlike an
        // unreadable hour count.
        if (c.made == Type::uncommittedChanges) {
            EXPECT_EQ(engine->pendingSuggestions()[0].detail,
                      QStringLiteral("0 files changed over 2 hours without a commit."));
        }
        engine.reset();
    }
}

TEST(ProactiveEngineFocus, AReminderComesAfterHalfAnHourWithoutAnApplicationSwitch) {
    const Date now = Date::fromReferenceSeconds(100'000);
    const auto event = [&](AmbientContextEvent::EventType type, double minutesAgo) {
        return AmbientContextEvent{QUuid::createUuid(), type, now.addingSeconds(-minutesAgo * 60), {}};
    };
    using E = AmbientContextEvent::EventType;
    // No events at all give no reminder, whereas a lone clipboard change does: it is an event, but
    // not a switch. A switch 29 minutes ago holds the reminder back, one 31 minutes ago no longer
    // does.
    EXPECT_FALSE(ProactiveEngine::needsFocusReminder({}, now));
    EXPECT_TRUE(ProactiveEngine::needsFocusReminder({event(E::clipboardChange, 1)}, now));
    EXPECT_FALSE(ProactiveEngine::needsFocusReminder({event(E::appSwitch, 29)}, now));
    EXPECT_TRUE(ProactiveEngine::needsFocusReminder({event(E::appSwitch, 31), event(E::appSwitch, 90)}, now));
}

} // namespace
} // namespace tolva
