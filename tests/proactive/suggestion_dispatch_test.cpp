/*
 * Follows a suggestion through the dispatcher: it is either skipped with a reason or handed to the
 * channels that the registry picks by score and application state. Real channels run over a
 * recording in-app sink and notifier, so tests can read what was shown and in which order. The
 * dispatcher remembers when a kind last went out in order to turn away repeats, and reports a
 * delivery as a hook event. The last test covers the hook registry by itself.
 */
#include "proactive/suggestion_dispatcher.h"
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
using ::testing::ElementsAre;

// Records what the notification channel asks for; `hold` keeps each post open in virtual time.
class RecordingNotifier final : public SuggestionNotifier {
public:
    explicit RecordingNotifier(ManualClock& clock) : clock_(clock) {}
    QCoro::Task<std::optional<QString>> postSuggestion(SuggestionNotice notice) override {
        // Recorded before the hold, so a notice counts while its post is still open.
        notices.append(notice);
        if (hold > Clock::Duration(0)) {
            co_await clock_.sleep(hold);
        }
        co_return error;
    }
    QList<SuggestionNotice> notices;
    std::optional<QString> error;
    Clock::Duration hold{0};

private:
    ManualClock& clock_;
};

QList<QString> channelIdsOf(const QList<std::shared_ptr<SuggestionChannel>>& channels) {
    QList<QString> ids;
    for (const auto& channel : channels) {
        ids.append(channel->id());
    }
    return ids;
}

class DispatchTest : public ::testing::Test {
protected:
    // Registration order is the order in which channels are resolved and delivered, which puts the
    // notification result at index 1. The agent hook collects the reports sent after deliveries.
    DispatchTest() {
        channels.registerChannel(std::make_shared<BannerChannel>(inApp));
        channels.registerChannel(std::make_shared<NotificationChannel>(notifier));
        channels.registerChannel(std::make_shared<MenuBarChannel>(inApp));
        channels.registerChannel(std::make_shared<PopoverChannel>(inApp));
        hooks.registerHook(ProactiveEventType::agent, std::nullopt,
                           [this](const ProactiveEvent& event) { events.append(event); });
    }

    ProactiveSuggestion scored(int score,
                               ProactiveSuggestionType type = ProactiveSuggestionType::testFailure) {
        ProactiveSuggestion suggestion =
            SuggestionFactory::testFailure(QStringLiteral("t"), QStringLiteral("e"), clock.now());
        suggestion.type = type;
        suggestion.urgency = UrgencyLevel::fromScore(score);
        return suggestion;
    }
    // `waitFor` spins the event loop but does not move the manual clock. With `notifier.hold` set
    // it would not return, so a held dispatch has to be started directly and the clock advanced by
    // the test.
    DispatchResult run(const ProactiveSuggestion& suggestion, bool foreground = true) {
        return QCoro::waitFor(dispatcher.dispatch(suggestion, learner, foreground));
    }

    test::TemporaryHome home;
    ManualClock clock{Date::fromReferenceSeconds(500'000'000)};
    RecordingNotifier notifier{clock};
    test::RecordingSuggestionSink inApp;
    QList<std::pair<QString, QVariantMap>>& posts = inApp.posts;
    QList<ProactiveEvent> events;
    SuggestionChannelRegistry channels;
    ProactiveHookRegistry hooks;
    PreferenceLearner learner{home.path(), clock};
    // Built from the registries and the clock, so it must stay below them: members are initialised
    // in declaration order.
    SuggestionDispatcher dispatcher{channels, hooks, clock};
};

TEST_F(DispatchTest, ChannelsResolveByScoreAndApplicationState) {
    // In the foreground a notification needs a score of 40, while the in-app channels take 39 as
    // well. In the background the in-app channels drop out, which leaves the notification for 80
    // and nothing for 39.
    const struct {
        bool foreground;
        int score;
        QList<QString> expected;
    } cases[] = {
        {true, 75, {"banner", "notification", "menubar", "popover"}},
        {true, 40, {"banner", "notification", "menubar", "popover"}},
        {true, 39, {"banner", "menubar", "popover"}},
        {false, 80, {"notification"}},
        {false, 39, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channelIdsOf(channels.resolveChannels(UrgencyLevel::fromScore(c.score), c.foreground)),
                  c.expected)
            << c.foreground << " " << c.score;
    }
    // A second banner under the same id must not become a fifth channel, or suggestions would be
    // posted twice.
    channels.registerChannel(std::make_shared<BannerChannel>(inApp));
    EXPECT_EQ(channels.count(), 4);

    // An in-app channel that nothing in the window receives is not offered.
    inApp.receiving = {QStringLiteral("TolvaProactiveSuggestion")};
    EXPECT_EQ(channelIdsOf(channels.resolveChannels(UrgencyLevel::fromScore(39), true)),
              QList<QString>{"banner"});
    inApp.receiving.clear();
    EXPECT_TRUE(channels.resolveChannels(UrgencyLevel::fromScore(39), true).isEmpty());
}

TEST_F(DispatchTest, AForegroundDeliveryGoesToEveryChannelInOrderAndIsReported) {
    const ProactiveSuggestion suggestion = scored(75);
    const DispatchResult result = run(suggestion);
    ASSERT_TRUE(result.delivered());
    // Four channels answer but three posts appear, because the notification goes through the
    // notifier. `keys()` of a `QVariantMap` is sorted, so the expected lists are alphabetical.
    EXPECT_EQ(result.results.size(), 4);
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[0].first, QStringLiteral("TolvaProactiveSuggestion"));
    EXPECT_EQ(posts[0].second.keys(), (QStringList{"detail", "icon", "suggestionId", "title"}));
    EXPECT_EQ(posts[1].first, QStringLiteral("TolvaMenuBarSuggestion"));
    EXPECT_EQ(posts[1].second.keys(), (QStringList{"icon", "suggestionId", "title"}));
    EXPECT_EQ(posts[2].first, QStringLiteral("TolvaPopoverSuggestion"));
    EXPECT_EQ(posts[2].second.keys(), (QStringList{"prompt", "suggestionId", "title"}));
    ASSERT_EQ(notifier.notices.size(), 1);
    EXPECT_FALSE(notifier.notices[0].withSound);
    EXPECT_EQ(notifier.notices[0].userInfo.value(QStringLiteral("suggestionType")),
              QStringLiteral("testFailure"));
    // Hook handlers run on a later turn of the event loop, so the report may not have arrived when
    // `run` returns.
    ASSERT_TRUE(test::waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].action, ProactiveEventAction::completed);
    EXPECT_EQ(events[0].payload.value(QStringLiteral("channels")),
              QStringLiteral("banner,notification,menubar,popover"));
    EXPECT_EQ(events[0].payload.value(QStringLiteral("suggestionId")), suggestion.id);
}

TEST_F(DispatchTest, ACriticalSuggestionSoundsAndAFailedNotificationStopsNothing) {
    notifier.error = QStringLiteral("notifications unavailable");
    const DispatchResult result = run(scored(85));
    ASSERT_TRUE(result.delivered());
    // The failure is kept as that channel's own result; the other three still deliver, which is
    // enough for `delivered()`.
    EXPECT_EQ(result.results[1], DeliveryResult::failed(QStringLiteral("notifications unavailable")));
    EXPECT_EQ(posts.size(), 3);
    EXPECT_TRUE(notifier.notices[0].withSound);
    EXPECT_EQ(SuggestionNotifier::unavailable().postSuggestion({}).isReady(), true);
}

TEST_F(DispatchTest, RepeatsOfAKindWithinTheWindowAreDuplicates) {
    ASSERT_TRUE(run(scored(75)).delivered());
    // The window is 300 s for each kind on its own: at 299 s the same kind is a duplicate while
    // another passes. The repeat goes through at 300 s, which also shows that the refused attempt
    // did not restart the window.
    clock.advance(299s);
    EXPECT_EQ(run(scored(75)).skipped, DispatchSkipReason::duplicate);
    EXPECT_TRUE(run(scored(75, ProactiveSuggestionType::morningBrief)).delivered());
    clock.advance(1s);
    EXPECT_TRUE(run(scored(75)).delivered());
}

TEST_F(DispatchTest, ASecondOfTheKindWhileTheFirstIsBeingDeliveredIsADuplicate) {
    notifier.hold = 5s;
    // A `QCoro::Task` starts when called, so this one has reached the notifier's 5 s hold before
    // the second begins. The kind must be marked as taken before that wait; marking it after
    // delivery would let the second through.
    QCoro::Task<DispatchResult> first = dispatcher.dispatch(scored(75), learner, true);
    QCoro::Task<DispatchResult> second = dispatcher.dispatch(scored(75), learner, true);
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(QCoro::waitFor(second).skipped, DispatchSkipReason::duplicate);
    clock.advance(5s);
    ASSERT_TRUE(first.isReady());
    EXPECT_TRUE(QCoro::waitFor(first).delivered());
    EXPECT_EQ(notifier.notices.size(), 1);
}

TEST_F(DispatchTest, TheLearnedMultiplierRescalesBeforeTheThreshold) {
    home.write(QStringLiteral("prefs/.tolva/preference_learner.json"),
               PreferenceLearner::encode(
                   {{QStringLiteral("testFailure"), PreferenceRecord::UserAction::snoozed, clock.now(), 1}}));
    const PreferenceLearner snoozing(home.file(QStringLiteral("prefs")), clock);
    // The snooze scales scores by 0.8: 25 becomes 20 and just passes, 24 becomes 19.2 and falls
    // below. The skipped attempt is not remembered, so the next one of the same kind is no
    // duplicate.
    EXPECT_EQ(QCoro::waitFor(dispatcher.dispatch(scored(24), snoozing, true)).skipped,
              DispatchSkipReason::belowThreshold);
    ASSERT_TRUE(QCoro::waitFor(dispatcher.dispatch(scored(25), snoozing, true)).delivered());
    // Score 20: the in-app channels only.
    EXPECT_EQ(posts.size(), 3);
    EXPECT_TRUE(notifier.notices.isEmpty());
}

TEST_F(DispatchTest, SkipsLeaveNoTrace) {
    // Score 30 in the background leaves no channel to deliver to, which is reported as `disabled`.
    EXPECT_EQ(run(scored(30), false).skipped, DispatchSkipReason::disabled);
    EXPECT_TRUE(dispatcher.recentDispatches().isEmpty());
    dispatcher.setFocusMode(true);
    // Focus mode holds back 70 and lets 80 through. Both are the same kind, so had the suppressed
    // one been remembered, the next would be a duplicate.
    EXPECT_EQ(run(scored(70)).skipped, DispatchSkipReason::focusSuppressed);
    EXPECT_TRUE(run(scored(80)).delivered());
    dispatcher.setFocusMode(false);
    EXPECT_TRUE(run(scored(30, ProactiveSuggestionType::focusReminder)).delivered());
}

TEST_F(DispatchTest, TheCleanupAfterADeliveryDropsEntriesOlderThanTwiceTheWindow) {
    ASSERT_TRUE(run(scored(75, ProactiveSuggestionType::morningBrief)).delivered());
    // The third delivery comes at 601 s. The first entry is then 601 s old, past twice the 300 s
    // window, and is dropped; the second is 599 s old and stays.
    clock.advance(2s);
    ASSERT_TRUE(run(scored(75, ProactiveSuggestionType::endOfDayReview)).delivered());
    clock.advance(599s);
    ASSERT_TRUE(run(scored(75, ProactiveSuggestionType::branchStale)).delivered());
    EXPECT_FALSE(dispatcher.recentDispatches().contains(QStringLiteral("morningBrief")));
    EXPECT_TRUE(dispatcher.recentDispatches().contains(QStringLiteral("endOfDayReview")));
}

TEST(ProactiveHookRegistry, MatchesByTypeAndActionAndRunsHandlersLater) {
    ProactiveHookRegistry hooks;
    QStringList ran;
    hooks.registerHook(ProactiveEventType::activity, std::nullopt,
                       [&](const ProactiveEvent&) { ran << "any"; });
    const auto failed = [&](const ProactiveEvent&) { ran << "failed"; };
    hooks.registerHook(ProactiveEventType::activity, ProactiveEventAction::toolFailed, failed);
    // Registering the same handler twice is allowed and makes it run twice.
    hooks.registerHook(ProactiveEventType::activity, ProactiveEventAction::toolFailed, failed);
    hooks.triggerHook(
        ProactiveEvent::make(ProactiveEventType::activity, ProactiveEventAction::toolFailed, {}, {}));
    // Returns before any handler ran; a later registration does not see the event.
    EXPECT_TRUE(ran.isEmpty());
    hooks.registerHook(ProactiveEventType::activity, std::nullopt,
                       [&](const ProactiveEvent&) { ran << "late"; });
    // A handler without an action still matches on type: none here is registered for git, so this
    // event adds nothing to `ran`.
    hooks.triggerHook(
        ProactiveEvent::make(ProactiveEventType::git, ProactiveEventAction::uncommitted, {}, {}));
    QCoreApplication::processEvents();
    EXPECT_THAT(ran, ElementsAre("any", "failed", "failed"));
    ran.clear();
    hooks.triggerHook(
        ProactiveEvent::make(ProactiveEventType::activity, ProactiveEventAction::toolCompleted, {}, {}));
    QCoreApplication::processEvents();
    EXPECT_THAT(ran, ElementsAre("any", "late"));
}

} // namespace
} // namespace tolva
