/*
 * Checks how a goal and its steps are drawn from a message, how an intent is put into words, and
 * how a project's intents last from one service object to the next. The first two tests work on
 * values alone. The others load a service on a project folder in a temporary home, change the
 * active intent, and load a second service on the same folder to see what was saved. Each service
 * is loaded before it is used, since that call tells it which folder to save in, and times are
 * passed in so the results do not depend on the clock.
 */
#include "brain/intent_continuity_service.h"
#include "os/atomic_file.h"
#include "support/fixed_dates.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::kNow;

// A message gives an intent if it holds a task keyword, even inside a longer word, unless it is a
// short request with a small-task word. The result is a goal, taken from the first sentence, and
// the listed steps.
TEST(IntentExtraction, LongRunningRequestsGiveAGoalAndTheirListedSteps) {
    struct Case {
        const char* name;
        QString message;
        std::optional<ExtractedIntent> intent;
    };
    // At 112 characters this counts as a long request, so the word "fix" does not rule it out as
    // it does in the 24 characters of "Add a fix for the button". It is also under 150, so the
    // goal is the whole text.
    const QString longFix =
        QStringLiteral("Please add a fix for the button that stays disabled after the form is "
                       "reset and the page has been reloaded twice");
    // 166 characters without a period: the goal is "Build " and the first 144 letters.
    const QString noPeriod = QStringLiteral("Build ") + QString(160, u'a');
    // A step needs a marker ("1.", "2)", "-" or "*") and a blank after it, so "3.Words" and
    // "plain" are passed over. The blanks before "Implement" are trimmed, and a step of 120
    // characters is cut to 100.
    const QList<Case> cases{
        {"a keyword inside a word", QStringLiteral("Validate the address field"),
         ExtractedIntent{QStringLiteral("Validate the address field"), {}}},
        {"no task keyword", QStringLiteral("Fix the button"), std::nullopt},
        {"a small task", QStringLiteral("Add a fix for the button"), std::nullopt},
        {"a small-task word in a long request", longFix, ExtractedIntent{longFix, {}}},
        {"the first sentence, period included",
         QStringLiteral(
             "  Implement sync. It should retry.\n1. Queue\n2) Retry\n- Backoff\n* Tests\n3.Words\nplain"),
         ExtractedIntent{QStringLiteral("Implement sync."),
                         {QStringLiteral("Queue"), QStringLiteral("Retry"), QStringLiteral("Backoff"),
                          QStringLiteral("Tests")}}},
        {"no period: the first 150 characters", noPeriod, ExtractedIntent{noPeriod.left(150), {}}},
        {"a long milestone is cut", QStringLiteral("Create the app.\n- ") + QString(120, u'm'),
         ExtractedIntent{QStringLiteral("Create the app."), {QString(100, u'm')}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntentContinuityService::extractIntent(c.message), c.intent) << c.name;
    }
}

TEST(UserIntentTexts, ProgressAndTimeRead) {
    UserIntent intent;
    intent.goal = QStringLiteral("Ship it");
    intent.sessionCount = 2;
    intent.lastSessionAt = kNow;
    EXPECT_EQ(intent.progressSummary(), QStringLiteral("No milestones defined yet"));
    EXPECT_EQ(intent.timeSinceLastSession(kNow), QStringLiteral("0 minutes ago"));
    // Units are rounded down and keep their plural: 90 minutes read as "1 hours", and 50 hours,
    // two days and two hours, read as "2 days".
    EXPECT_EQ(intent.timeSinceLastSession(kNow.addingSeconds(90 * 60)), QStringLiteral("1 hours ago"));
    EXPECT_EQ(intent.timeSinceLastSession(kNow.addingSeconds(50 * 3600)), QStringLiteral("2 days ago"));

    // One of three is done, so the summary counts 1/3 with 2 remaining, and the next milestone is
    // the first open one in list order, "Two".
    intent.milestones = {{QUuid::createUuid(), QStringLiteral("One"), true, kNow, std::nullopt},
                         {QUuid::createUuid(), QStringLiteral("Two"), false, std::nullopt, std::nullopt},
                         {QUuid::createUuid(), QStringLiteral("Three"), false, std::nullopt, std::nullopt}};
    EXPECT_EQ(intent.progressSummary(), QStringLiteral("1/3 milestones done — 2 remaining"));
    EXPECT_EQ(
        intent.promptFragment(kNow),
        QStringLiteral(
            "# Active Intent\n**Goal:** Ship it\n**Progress:** 1/3 milestones done — 2 remaining\n"
            "**Sessions:** 2 (last: 0 minutes ago)\n\n**Milestones:**\n- [x] One\n- [ ] Two\n- [ ] Three\n"
            "\n**Next milestone:** Two\n\nContinue working toward this goal. Update milestones as they "
            "are completed."));
}

class IntentStore : public ::testing::Test {
protected:
    // The home member is already built when the constructor body runs, although it is declared
    // further down, so project() can be used here.
    IntentStore() { QDir().mkpath(project()); }
    QString project() const { return home.file(QStringLiteral("project")); }

    test::TemporaryHome home;
};

// Follows one intent from creation to completion. Tokenizer stays open after the first update
// because neither "parse" entry matches it, which leaves it and Docs for the last update to
// finish.
TEST_F(IntentStore, AnIntentIsCreatedUpdatedCompletedAndReadBack) {
    IntentContinuityService service;
    service.load(project());
    EXPECT_EQ(service.activeIntent(), std::nullopt);

    service.createIntent(
        QStringLiteral("Build the parser"), QString(),
        {QStringLiteral("Tokenizer"), QStringLiteral("Parse tree"), QStringLiteral("Parse errors")}, kNow);
    ASSERT_TRUE(service.activeIntent().has_value());
    EXPECT_EQ(service.activeIntent()->sessionCount, 1);

    // "parse" ticks the first open match; given twice it ticks the next one too.
    // A new title that differs only in case adds nothing.
    service.updateActiveIntent(
        QStringLiteral("Using a recursive descent"), {QStringLiteral("PARSE"), QStringLiteral("parse")},
        {QStringLiteral("tokenizer"), QStringLiteral("Docs")}, QStringLiteral("C-1"), kNow.addingSeconds(60));
    // A copy, so the later comparison with the reloaded service is against the state at this
    // moment.
    const UserIntent updated = *service.activeIntent();
    EXPECT_EQ(updated.context, QStringLiteral("Using a recursive descent"));
    EXPECT_EQ(updated.sessionCount, 2);
    // Three at the start plus "Docs"; "tokenizer" is already there in another case.
    ASSERT_EQ(updated.milestones.size(), 4);
    EXPECT_FALSE(updated.milestones[0].isCompleted);
    EXPECT_TRUE(updated.milestones[1].isCompleted);
    EXPECT_EQ(updated.milestones[1].conversationId, QStringLiteral("C-1"));
    EXPECT_TRUE(updated.milestones[2].isCompleted);
    EXPECT_EQ(updated.milestones[3].title, QStringLiteral("Docs"));

    IntentContinuityService reloaded;
    reloaded.load(project());
    // Equality covers the milestones too, so ids and times must come through the file without
    // loss.
    EXPECT_EQ(reloaded.activeIntent(), updated);
    EXPECT_EQ(reloaded.allIntents(), QList<UserIntent>{updated});

    // The last open milestones done: the intent completes and is no longer active.
    service.updateActiveIntent(std::nullopt, {QStringLiteral("token"), QStringLiteral("docs")}, {},
                               std::nullopt, kNow);
    // The completed intent leaves the active place but stays in the list with its new status.
    EXPECT_EQ(service.activeIntent(), std::nullopt);
    EXPECT_EQ(service.allIntents().first().status, IntentStatus::completed);
}

// An update with no active intent must not create one. An intent without milestones must not
// complete either, although no open milestone is left in its empty list.
TEST_F(IntentStore, UpdatingWithoutAnActiveIntentOrMilestonesChangesLittle) {
    IntentContinuityService service;
    service.load(project());
    service.updateActiveIntent(std::nullopt, {}, {}, QStringLiteral("C"), kNow);
    EXPECT_TRUE(service.allIntents().isEmpty());

    service.createIntent(QStringLiteral("Migrate the data"), QString(), {}, kNow);
    service.updateActiveIntent(std::nullopt, {QStringLiteral("anything")}, {}, QStringLiteral("C"), kNow);
    ASSERT_TRUE(service.activeIntent().has_value());
    EXPECT_EQ(service.activeIntent()->status, IntentStatus::active);
    // The update matched nothing, yet it still counts as a session.
    EXPECT_EQ(service.activeIntent()->sessionCount, 2);

    service.pauseActiveIntent(kNow);
    EXPECT_EQ(service.activeIntent(), std::nullopt);
    // Sees the pause without any separate save call, so pausing writes the file itself.
    IntentContinuityService reloaded;
    reloaded.load(project());
    EXPECT_EQ(reloaded.activeIntent(), std::nullopt);
    EXPECT_EQ(reloaded.allIntents().first().status, IntentStatus::paused);
}

// The status "someday" is unknown, and that single value makes the whole file unreadable instead
// of costing just one intent.
TEST_F(IntentStore, AnUnreadableStoreReadsEmptyAndIsKeptAside) {
    home.write(
        QStringLiteral("project/.tolva/intents.json"),
        R"({"version":1,"intents":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","goal":"g","context":"",
                  "status":"someday","milestones":[],"createdAt":0,"updatedAt":0,"lastSessionAt":0,
                  "sessionCount":1,"tags":[]}]})");
    IntentContinuityService service;
    service.load(project());
    EXPECT_TRUE(service.allIntents().isEmpty());
    service.createIntent(QStringLiteral("Build it"), QString(), {}, kNow);
    // Two files: the new intents.json and the old one under another name. A count of one would
    // mean that the unreadable data had been overwritten.
    EXPECT_EQ(QDir(home.file(QStringLiteral("project/.tolva"))).entryList(QDir::Files).size(), 2);

    // Without a folder nothing is written.
    IntentContinuityService unsaved;
    // An empty folder name still gives a working service whose intents live in memory.
    unsaved.load(QString());
    unsaved.createIntent(QStringLiteral("Build it"), QString(), {}, kNow);
    EXPECT_TRUE(unsaved.activeIntent().has_value());
}

} // namespace
} // namespace tolva
