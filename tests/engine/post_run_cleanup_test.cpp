/*
 * Tests the pass that follows an agent run, on two levels. First `PostRunSequence::run` is driven
 * with `RecordingSteps`, which answers its questions from plain fields and logs its actions, so
 * order and conditions are compared as lists of strings. Then the same pass runs behind a real
 * `ChatViewModel` with scripted replies and a clock moved by hand, with fakes for learning and
 * follow-ups where a test needs to control them. The last part puts the real lesson, proposal and
 * reflection stores behind the view model and follows a run's lessons into the next prompt.
 */
#include "agent_scenario.h"
#include "brain/outcome_ledger.h"
#include "core/skills_settings_storage.h"
#include "core/uuid_text.h"
#include "engine/run/loop_intervention.h"
#include "engine/run/post_run_sequence.h"
#include "engine/run/run_learning.h"
#include "engine/system_prompt.h"
#include "engine/system_prompt_learning.h"
#include "providers/model_router.h"
#include "providers/multi_provider_ai_service.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::SseScript;

// ===================================================================
// The pass's order and conditions, traced through recording steps
// ===================================================================

// Answers the pass's questions from its fields and writes one line per action.
class RecordingSteps final : public PostRunSteps {
public:
    // The id is fixed because `updateActiveIntent` traces its first eight characters, and the
    // table below expects "5A1D0000". The title "Chat" is likewise spelled out in `notified`.
    RecordingSteps() {
        conversationValue.id = QUuid::fromString(QStringLiteral("{5A1D0000-0000-4000-8000-000000000001}"));
        conversationValue.title = QStringLiteral("Chat");
    }

    bool isGone() const override { return gone; }
    // Hands out the live member, so a message the pass appends is visible when it reads the
    // conversation again. Null stands for a run whose conversation no longer exists.
    const Conversation* conversation() const override {
        return hasConversation ? &conversationValue : nullptr;
    }

    void clearStepIndicator() override { trace.append(QStringLiteral("clearStepIndicator")); }
    // Changes the conversation as well as the trace: the follow-ups and the notification are built
    // from the last answer, so the step-limit message or the review card has to become that
    // answer. The trace line is written even without a conversation, and holds 40 characters at
    // most.
    void appendAssistantMessage(const QString& content) override {
        trace.append(QStringLiteral("append: ") + content.left(40));
        if (hasConversation) {
            conversationValue.messages.append(Message::make(Message::Role::assistant, content));
        }
    }
    void startToolStripClearing() override { trace.append(QStringLiteral("startToolStripClearing")); }
    void endStreamMetrics() override { trace.append(QStringLiteral("endStreamMetrics")); }
    // Completes without suspending, so the whole pass runs inside one call. The frame counter sits
    // behind the `&&` and moves only when `leavesAt` is `atTheFrame`; with `leavingFrame` 2, the
    // second call sets `gone`. Once set, `gone` stays set.
    QCoro::Task<> afterNextFrame() override {
        trace.append(QStringLiteral("afterNextFrame"));
        gone = gone || (leavesAt == Leaving::atTheFrame && ++framesWaited == leavingFrame);
        co_return;
    }

    AgentMode agentMode() const override { return mode; }
    QList<CodeChange> runCodeChanges() const override { return changes; }
    // The line is traced before the owner leaves, and the report is still returned afterwards. A
    // pass that went on in spite of `gone` would therefore show up by appending the card.
    QCoro::Task<std::optional<AdversarialReviewReport>> reviewCodeChanges(QList<CodeChange> reviewed,
                                                                          QString context) override {
        trace.append(
            QStringLiteral("review: %1 change(s), context \"%2\"").arg(reviewed.size()).arg(context));
        gone = gone || leavesAt == Leaving::atTheReview;
        co_return report;
    }
    // Really empties the list. The trace has `assessConfidence` after this step and still expects
    // the file names there, so the pass has to take its copy of the changes before it calls this.
    void clearRunCodeChanges() override {
        trace.append(QStringLiteral("clearRunCodeChanges"));
        changes.clear();
    }

    QList<RecentToolResult> recentToolResults() const override { return recent; }
    void recordCalibrationOutcome(bool success) override {
        trace.append(QStringLiteral("recordCalibrationOutcome: ") + text(success));
    }

    // Read from a field that `resetLoopDetector` leaves alone, so the trace shows the order of the
    // two calls but not what a real reset does to the count.
    int loopPivots() const override { return pivots; }
    void recordPivotOutcome(bool success) override {
        trace.append(QStringLiteral("recordPivotOutcome: ") + text(success));
    }
    void resetLoopDetector() override { trace.append(QStringLiteral("resetLoopDetector")); }

    bool hasActiveIntent() const override { return activeIntent; }
    // Puts the goal and the milestones on one line, as in "createIntent: Implement the parser.
    // [Tokens; Grammar]", so one string comparison covers both.
    void createIntent(const ExtractedIntent& intent) override {
        trace.append(QStringLiteral("createIntent: ") + intent.goal + QStringLiteral(" [") +
                     intent.milestones.join(QStringLiteral("; ")) + u']');
    }
    void updateActiveIntent(const QUuid& conversationId) override {
        trace.append(QStringLiteral("updateActiveIntent: ") + uuidText(conversationId).left(8));
    }

    // Writes the sizes and texts of what was passed in. An empty file list gives "files []" and a
    // missing task gives "task \"\"", which is how the tests below tell that nothing was read.
    void assessConfidence(const QList<RecentToolResult>& results, const QStringList& targetFiles,
                          const QString& taskDescription, int loopPivotCount) override {
        trace.append(QStringLiteral("assessConfidence: %1 result(s), files [%2], task \"%3\", pivots %4")
                         .arg(results.size())
                         .arg(targetFiles.join(u','), taskDescription)
                         .arg(loopPivotCount));
    }
    QCoro::Task<> showFollowUps(QString answer) override {
        trace.append(QStringLiteral("showFollowUps: ") + answer.left(40));
        co_return;
    }
    // The four values here are those the pass worked out itself, so a change in the turns, the
    // result, the critical findings or the pivots shows in this one line.
    void recordRunOutcome(const PostRunResult& result) override {
        trace.append(QStringLiteral("recordRunOutcome: turns %1, success %2, criticals %3, pivots %4")
                         .arg(result.iterationCount)
                         .arg(text(result.success))
                         .arg(result.adversarialCriticals)
                         .arg(result.loopPivots));
    }

    bool hasPendingSave() const override { return pendingSave; }
    void flushPendingSave() override { trace.append(QStringLiteral("flushPendingSave")); }
    void saveToProjectMemory() override { trace.append(QStringLiteral("saveToProjectMemory")); }
    void notifyTaskComplete(const Conversation& notified, const QString& summary) override {
        trace.append(QStringLiteral("notifyTaskComplete: ") + notified.title + QStringLiteral(" \"") +
                     summary + u'"');
    }

    // Adds a message without tracing it, so a test can set up the conversation before the pass and
    // still begin with an empty trace.
    void say(Message::Role role, const QString& content) {
        conversationValue.messages.append(Message::make(role, content));
    }

    static QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    // What the pass finds.
    bool gone = false;
    // Where the owner goes while the pass waits.
    enum class Leaving { never, atTheFrame, atTheReview } leavesAt = Leaving::never;
    // Which of the pass's frames it leaves at, from 1.
    int leavingFrame = 1;
    // Stays 0 unless `leavesAt` is `atTheFrame`.
    int framesWaited = 0;
    bool hasConversation = true;
    Conversation conversationValue;
    // Plan mode by default, so a test that does not call `meetEveryCondition` gets no review.
    AgentMode mode = AgentMode::plan;
    QList<CodeChange> changes;
    std::optional<AdversarialReviewReport> report;
    QList<RecentToolResult> recent;
    int pivots = 0;
    bool activeIntent = false;
    bool pendingSave = false;

    // One line per action, in call order. Questions such as `isGone` or `agentMode` leave no line.
    QStringList trace;
};

// The recording steps contain no real wait, so the task must be finished as soon as `run` returns;
// `isReady` guards that, since a suspended pass would give a shortened trace. The steps are
// changed by the pass, so one object serves one trace.
QStringList traceOf(RecordingSteps& steps, qint64 iterations, qint64 limit) {
    QCoro::Task<> pass = PostRunSequence::run(steps, iterations, limit);
    EXPECT_TRUE(pass.isReady());
    return steps.trace;
}

// The path is the one part of a change that reaches the trace, through the file list of
// `assessConfidence`. The id is new on each call.
CodeChange change(const QString& path) {
    return CodeChange{QUuid::createUuid(), path, CodeChange::Operation::edited, QStringLiteral("new text")};
}

// Only the severity varies. The id is new on each call, so the card expected by a test matches the
// one the pass makes only while the summary's text does not depend on it.
ReviewFinding finding(FindingSeverity severity) {
    return ReviewFinding{QUuid::createUuid(),
                         severity,
                         FindingCategory::bug,
                         QStringLiteral("Off by one"),
                         QStringLiteral("The loop skips the last line."),
                         QStringLiteral("a.txt"),
                         std::nullopt,
                         std::nullopt};
}

// The first line is expected back as the intent's goal, and the numbered and the bulleted line as
// its two milestones, without their markers.
const QString kTask = QStringLiteral("Implement the parser.\n1. Tokens\n- Grammar");

// The lines the recording steps write for a message and for the follow-ups.
QString appended(const QString& content) {
    // Must cut at the same 40 characters as `appendAssistantMessage`, or no expected line would
    // match.
    return QStringLiteral("append: ") + content.left(40);
}
// Cuts at 40 like `showFollowUps`, so two long answers that begin alike give the same line here.
QString followedUp(const QString& answer) {
    return QStringLiteral("showFollowUps: ") + answer.left(40);
}
// Takes the summary uncut, unlike the two helpers above. Callers pass `left(200)` where the answer
// may be longer than the notification shows.
QString notified(const QString& summary) {
    return QStringLiteral("notifyTaskComplete: Chat \"") + summary + u'"';
}
// Sets nothing but the findings, while the report in `meetEveryCondition` also names a model, a
// number and a date. The comparisons hold because the compared start of the summary, at most 200
// characters, is the same for both. With no severities it gives the card of a report without
// findings.
QString cardOf(std::initializer_list<FindingSeverity> severities) {
    AdversarialReviewReport report;
    for (const FindingSeverity severity : severities) {
        report.findings.append(finding(severity));
    }
    return report.markdownSummary();
}
const QString kAnswer = QStringLiteral("Parser written.");

// A run in full-stack mode that meets every condition: it used all its steps,
// changed a file, drew a review with a critical finding, pivoted once, had a
// save pending and answered.
void meetEveryCondition(RecordingSteps& steps) {
    // The task has to be the first message: the row about a small task replaces `messages[0]`, and
    // the task text in the trace is taken from it.
    steps.say(Message::Role::user, kTask);
    steps.say(Message::Role::assistant, kAnswer);
    steps.mode = AgentMode::fullStack;
    steps.changes = {change(QStringLiteral("src/parser.cpp"))};
    steps.report = AdversarialReviewReport{
        QUuid::createUuid(), {finding(FindingSeverity::critical)}, QStringLiteral("Model"), 1.0, Date()};
    // Both results succeeded, which makes the run a success. A row of the table appends one failed
    // result to turn that round.
    steps.recent = {{QStringLiteral("write_file"), true}, {QStringLiteral("read_file"), true}};
    steps.pivots = 1;
    steps.pendingSave = true;
}

TEST(PostRunSequence, RunsEveryStepInOrderWhenEveryConditionHolds) {
    RecordingSteps steps;
    meetEveryCondition(steps);

    // Five turns against a limit of five count as having used them up, so the closing message is
    // expected. The table below tries four against five and 201 against 200.
    const QStringList trace = traceOf(steps, 5, 5);
    const QString card = cardOf({FindingSeverity::critical});
    // The step-limit message and the review card come before the steps that read
    // the last answer, so the follow-ups and the notification are built from them.
    EXPECT_EQ(trace, (QStringList{
                         QStringLiteral("afterNextFrame"),
                         QStringLiteral("clearStepIndicator"),
                         appended(PostRunSequence::stepLimitMessage(5)),
                         QStringLiteral("startToolStripClearing"),
                         QStringLiteral("endStreamMetrics"),
                         QStringLiteral("afterNextFrame"),
                         QStringLiteral("review: 1 change(s), context \"") + kTask + u'"',
                         appended(card),
                         QStringLiteral("clearRunCodeChanges"),
                         QStringLiteral("recordCalibrationOutcome: true"),
                         QStringLiteral("recordPivotOutcome: true"),
                         QStringLiteral("resetLoopDetector"),
                         QStringLiteral("createIntent: Implement the parser. [Tokens; Grammar]"),
                         QStringLiteral("assessConfidence: 2 result(s), files [src/parser.cpp], task \"") +
                             kTask + QStringLiteral("\", pivots 1"),
                         followedUp(card),
                         QStringLiteral("afterNextFrame"),
                         QStringLiteral("recordRunOutcome: turns 5, success true, criticals 1, pivots 1"),
                         QStringLiteral("afterNextFrame"),
                         QStringLiteral("flushPendingSave"),
                         QStringLiteral("saveToProjectMemory"),
                         notified(card.left(200)),
                     }));
}

// Each row changes one thing of the run above and names the lines of the trace
// that change with it: what is no longer there, and what is there instead.
struct ConditionCase {
    // Printed with each failed check, since the loop runs the rows inside one test.
    const char* name;
    // Applied after `meetEveryCondition`. Left empty in the rows that vary only the turns and the
    // limit.
    std::function<void(RecordingSteps&)> change;
    qint64 iterations = 5;
    qint64 limit = 5;
    // Lines that must be in the baseline trace and missing from this row's trace.
    QStringList gone;
    // Lines that must be in this row's trace. They are looked up by presence, and their position
    // is not compared.
    QStringList added;
};

TEST(PostRunSequence, EachConditionMetAndNotMet) {
    // The card's full text is kept next to its `append` line because three lines depend on it: the
    // append and the follow-ups with 40 characters, the notification with 200.
    const QString cardText = cardOf({FindingSeverity::critical});
    const QString emptyCard = cardOf({});
    const QString closing = appended(PostRunSequence::stepLimitMessage(5));
    const QString review = QStringLiteral("review: 1 change(s), context \"") + kTask + u'"';
    const QString card = appended(cardText);
    const QString assess = QStringLiteral("assessConfidence: 2 result(s), files [src/parser.cpp], task \"") +
                           kTask + QStringLiteral("\", pivots 1");
    const QString followCard = followedUp(cardText);
    const QString outcome = QStringLiteral("recordRunOutcome: turns 5, success true, criticals 1, pivots 1");
    const QString intent = QStringLiteral("createIntent: Implement the parser. [Tokens; Grammar]");
    const auto notify = notified;

    // When the card goes, the follow-ups and the notification fall back to the step-limit message,
    // so most rows that touch the review replace those lines too. The row with the limit of 200
    // does not list the closing line as gone: the messages for 5 and 200 share their first 40
    // characters, and the notification, with up to 200, is the line that tells them apart.
    const QList<ConditionCase> cases{
        {"one turn short of the limit: no closing message",
         {},
         4,
         5,
         {closing, outcome},
         {QStringLiteral("recordRunOutcome: turns 4, success true, criticals 1, pivots 1")}},
        {"stopped before the first turn: no closing message, even with no limit",
         {},
         0,
         0,
         {closing, outcome},
         {QStringLiteral("recordRunOutcome: turns 0, success true, criticals 1, pivots 1")}},
        {"the closing message names the limit, not the turns taken",
         [](RecordingSteps& s) { s.changes.clear(); },
         201,
         200,
         {review, card, followCard, assess, outcome, notify(cardText.left(200))},
         {QStringLiteral("assessConfidence: 2 result(s), files [], task \"") + kTask +
              QStringLiteral("\", pivots 1"),
          followedUp(PostRunSequence::stepLimitMessage(200)),
          QStringLiteral("recordRunOutcome: turns 201, success true, criticals 0, pivots 1"),
          notify(PostRunSequence::stepLimitMessage(200))}},
        {"plan mode: no review, the changes still go",
         [](RecordingSteps& s) { s.mode = AgentMode::plan; },
         5,
         5,
         {review, card, followCard, outcome, notify(cardText.left(200))},
         {followedUp(PostRunSequence::stepLimitMessage(5)),
          QStringLiteral("recordRunOutcome: turns 5, success true, criticals 0, pivots 1"),
          notify(PostRunSequence::stepLimitMessage(5))}},
        {"full-stack mode without changes: no review",
         [](RecordingSteps& s) { s.changes.clear(); },
         5,
         5,
         {review, card, followCard, assess, outcome, notify(cardText.left(200))},
         {QStringLiteral("assessConfidence: 2 result(s), files [], task \"") + kTask +
              QStringLiteral("\", pivots 1"),
          followedUp(PostRunSequence::stepLimitMessage(5)),
          QStringLiteral("recordRunOutcome: turns 5, success true, criticals 0, pivots 1"),
          notify(PostRunSequence::stepLimitMessage(5))}},
        {"no report comes back: no card, no criticals",
         [](RecordingSteps& s) { s.report.reset(); },
         5,
         5,
         {card, followCard, outcome, notify(cardText.left(200))},
         {followedUp(PostRunSequence::stepLimitMessage(5)),
          QStringLiteral("recordRunOutcome: turns 5, success true, criticals 0, pivots 1"),
          notify(PostRunSequence::stepLimitMessage(5))}},
        {"a report without findings still gives its card",
         [](RecordingSteps& s) { s.report->findings.clear(); },
         5,
         5,
         {card, followCard, outcome, notify(cardText.left(200))},
         {appended(emptyCard), followedUp(emptyCard),
          QStringLiteral("recordRunOutcome: turns 5, success true, criticals 0, pivots 1"),
          notify(emptyCard)}},
        {"one failed result among the newest: the run failed",
         [](RecordingSteps& s) { s.recent.append({QStringLiteral("run_tests"), false}); },
         5,
         5,
         {QStringLiteral("recordCalibrationOutcome: true"), QStringLiteral("recordPivotOutcome: true"),
          assess, outcome},
         {QStringLiteral("recordCalibrationOutcome: false"), QStringLiteral("recordPivotOutcome: false"),
          QStringLiteral("assessConfidence: 3 result(s), files [src/parser.cpp], task \"") + kTask +
              QStringLiteral("\", pivots 1"),
          QStringLiteral("recordRunOutcome: turns 5, success false, criticals 1, pivots 1")}},
        {"no tool calls at all: the run succeeded",
         [](RecordingSteps& s) { s.recent.clear(); },
         5,
         5,
         {assess},
         {QStringLiteral("assessConfidence: 0 result(s), files [src/parser.cpp], task \"") + kTask +
          QStringLiteral("\", pivots 1")}},
        {"no pivot: no pivot outcome, the detector is still reset",
         [](RecordingSteps& s) { s.pivots = 0; },
         5,
         5,
         {QStringLiteral("recordPivotOutcome: true"), assess, outcome},
         {QStringLiteral("assessConfidence: 2 result(s), files [src/parser.cpp], task \"") + kTask +
              QStringLiteral("\", pivots 0"),
          QStringLiteral("recordRunOutcome: turns 5, success true, criticals 1, pivots 0")}},
        {"an active intent: it records the conversation, no new one",
         [](RecordingSteps& s) { s.activeIntent = true; },
         5,
         5,
         {intent},
         {QStringLiteral("updateActiveIntent: 5A1D0000")}},
        {"a small task gives no intent",
         [](RecordingSteps& s) { s.conversationValue.messages[0].content = QStringLiteral("Fix the typo"); },
         5,
         5,
         {intent, review, assess},
         {QStringLiteral("review: 1 change(s), context \"Fix the typo\""),
          QStringLiteral(
              "assessConfidence: 2 result(s), files [src/parser.cpp], task \"Fix the typo\", pivots 1")}},
        {"no save pending: nothing flushed",
         [](RecordingSteps& s) { s.pendingSave = false; },
         5,
         5,
         {QStringLiteral("flushPendingSave")},
         {}},
    };

    for (const ConditionCase& c : cases) {
        // Rebuilt for each row, because running the pass empties the changes and adds messages to
        // the conversation.
        RecordingSteps baseline;
        meetEveryCondition(baseline);
        QStringList expected = traceOf(baseline, 5, 5);

        RecordingSteps steps;
        meetEveryCondition(steps);
        // Calling an empty `std::function` throws, so the rows without a change skip this.
        if (c.change) {
            c.change(steps);
        }
        const QStringList actual = traceOf(steps, c.iterations, c.limit);
        // The check against the baseline catches a row that names a line which was never there;
        // without it, a misspelt line would count as gone.
        for (const QString& line : c.gone) {
            EXPECT_TRUE(expected.contains(line)) << c.name << ": baseline lacks " << line.toStdString();
            EXPECT_FALSE(actual.contains(line)) << c.name << ": still has " << line.toStdString();
        }
        for (const QString& line : c.added) {
            EXPECT_TRUE(actual.contains(line)) << c.name << ": lacks " << line.toStdString();
        }
        // Nothing else changed, and the order stays the pass's order.
        for (const QString& line : c.gone) {
            expected.removeAll(line);
        }
        // With the row's own lines taken out of both lists, what remains must match line by line.
        // For the row with no save pending, the baseline loses "flushPendingSave" and the actual
        // trace loses nothing, and the two have to be equal.
        QStringList kept = actual;
        for (const QString& line : c.added) {
            kept.removeAll(line);
        }
        EXPECT_EQ(kept, expected) << c.name;
    }
}

// The changes are cleared so that the review does not come into play. What depends on the
// conversation drops out: no intent, no follow-ups, no notification, and an empty task for the
// confidence. The outcomes, the reset and the save still take place.
TEST(PostRunSequence, WithoutAConversationNothingIsReadFromItAndNothingIsNotified) {
    RecordingSteps steps;
    meetEveryCondition(steps);
    steps.hasConversation = false;
    steps.changes.clear();

    EXPECT_EQ(traceOf(steps, 5, 5),
              (QStringList{
                  QStringLiteral("afterNextFrame"),
                  QStringLiteral("clearStepIndicator"),
                  appended(PostRunSequence::stepLimitMessage(5)),
                  QStringLiteral("startToolStripClearing"),
                  QStringLiteral("endStreamMetrics"),
                  QStringLiteral("afterNextFrame"),
                  QStringLiteral("clearRunCodeChanges"),
                  QStringLiteral("recordCalibrationOutcome: true"),
                  QStringLiteral("recordPivotOutcome: true"),
                  QStringLiteral("resetLoopDetector"),
                  QStringLiteral("assessConfidence: 2 result(s), files [], task \"\", pivots 1"),
                  QStringLiteral("afterNextFrame"),
                  QStringLiteral("recordRunOutcome: turns 5, success true, criticals 0, pivots 1"),
                  QStringLiteral("afterNextFrame"),
                  QStringLiteral("flushPendingSave"),
                  QStringLiteral("saveToProjectMemory"),
              }));
}

// One turn of five leaves out the step-limit message, so the last answer is the one written here:
// 250 characters, of which the notification shows 200. The second half has a user message and no
// answer, which gives the fixed text and no follow-ups at all.
TEST(PostRunSequence, TheNotificationShowsTheStartOfTheAnswerOrSaysTheTaskIsDone) {
    RecordingSteps steps;
    steps.say(Message::Role::user, QStringLiteral("Write it"));
    steps.say(Message::Role::assistant, QString(250, u'x'));
    EXPECT_EQ(traceOf(steps, 1, 5).last(),
              QStringLiteral("notifyTaskComplete: Chat \"") + QString(200, u'x') + u'"');

    RecordingSteps silent;
    silent.say(Message::Role::user, QStringLiteral("Write it"));
    const QStringList trace = traceOf(silent, 1, 5);
    EXPECT_EQ(trace.last(), QStringLiteral("notifyTaskComplete: Chat \"Task completed.\""));
    EXPECT_FALSE(std::any_of(trace.cbegin(), trace.cend(), [](const QString& line) {
        return line.startsWith(QStringLiteral("showFollowUps"));
    }));
}

// The pass waits for frames between its steps, and for the review: an owner
// gone meanwhile gets no step after the wait.
TEST(PostRunSequence, StopsAfterAWaitWhenItsOwnerIsGone) {
    using Leaving = RecordingSteps::Leaving;
    const QString frame = QStringLiteral("afterNextFrame");
    // The frames count from 1: before the step indicator is cleared, after the stream metrics end,
    // after the follow-ups, and after the outcome is recorded. That makes the fourth one follow
    // "recordRunOutcome". In the review row the trace must end with the review itself, although a
    // report came back.
    const struct {
        Leaving leaving;
        int frame;
        // The last two lines of the trace.
        QStringList end;
    } cases[] = {
        {Leaving::atTheFrame, 1, {QString(), frame}},
        {Leaving::atTheFrame, 2, {QStringLiteral("endStreamMetrics"), frame}},
        {Leaving::atTheReview, 1, {frame, QStringLiteral("review: 1 change(s), context \"") + kTask + u'"'}},
        {Leaving::atTheFrame,
         4,
         {QStringLiteral("recordRunOutcome: turns 1, success true, criticals 1, pivots 1"), frame}},
    };
    for (const auto& c : cases) {
        // One turn against a limit of five keeps the step-limit message out, and
        // `meetEveryCondition` makes sure there would be further steps to run after each of these
        // waits.
        RecordingSteps steps;
        meetEveryCondition(steps);
        steps.leavesAt = c.leaving;
        steps.leavingFrame = c.frame;
        QStringList trace = traceOf(steps, 1, 5);
        // A pass that stops at its first frame leaves a single line. The empty line in front makes
        // taking the last two valid there, and matches the empty string in the first row.
        trace.prepend(QString());
        EXPECT_EQ(trace.sliced(trace.size() - 2), c.end) << "frame " << c.frame;
    }
}

// ===================================================================
// The pass on the view model, over a real run
// ===================================================================

// Records the lessons' outcomes and answers reflections when the test says so.
class ScriptedLearning final : public RunLearning {
public:
    void setProjectDirectory(const QString& folder) override { projects.append(folder); }
    // Keeps the calls in order, with the ids as given. A run without injected lessons shows up as
    // an empty list beside its result.
    void recordLessonOutcome(const QStringList& ids, bool success) override {
        lessonOutcomes.append({ids, success});
    }
    // Makes up a lesson for whatever id is asked for, so no id is ever reported as unknown.
    QList<Lesson> lessons(const QStringList& ids) const override {
        QList<Lesson> found;
        for (const QString& id : ids) {
            found.append(Lesson{.id = id, .text = QStringLiteral("Lesson ") + id});
        }
        return found;
    }
    LearningSettings learningSettings() const override { return settings; }
    QStringList rejectedProposalNames() const override { return {QStringLiteral("rejected-skill")}; }
    // The request is recorded before the wait, so a test can look at it while the answer is still
    // outstanding. With `answerAfter` set, `clock` must be set too, as it is dereferenced here.
    // `answer` is read after the sleep, so what counts is its value at that time.
    QCoro::Task<std::optional<ReflectionResult>> reflect(RunOutcome outcome, QString transcriptTail,
                                                         QList<Lesson>, QStringList, EnhancedAIModel,
                                                         QString trigger) override {
        reflections.append({outcome, transcriptTail, trigger});
        if (answerAfter) {
            co_await clock->sleep(*answerAfter);
        }
        co_return answer;
    }

    struct Reflection {
        RunOutcome outcome;
        QString transcriptTail;
        QString trigger;
    };
    // Tests change these before the run: how often a reflection falls due, and whether notices are
    // shown.
    LearningSettings settings;
    QStringList projects;
    // Left empty, the reflection comes back without a result.
    std::optional<ReflectionResult> answer;
    // Left empty, the reflection answers at once and needs no clock.
    std::optional<Clock::Duration> answerAfter;
    Clock* clock = nullptr;
    QList<std::pair<QStringList, bool>> lessonOutcomes;
    QList<Reflection> reflections;
};

// Offers one chip naming the answer it was given.
class EchoFollowUps final : public FollowUpGenerator {
public:
    // Puts the answer into the label, so a test can read off the chip which answer the generator
    // was given.
    QList<FollowUpSuggestion> generate(const QString& answer, AgentMode) const override {
        return {
            FollowUpSuggestion{QUuid(), answer, answer, QString(), FollowUpSuggestion::Category::explain}};
    }
};

// Reads the answer only once the test lets it, noting whether that held up the
// GUI thread (where it does not wait, or the test would hang).
class GatedFollowUps final : public FollowUpGenerator {
public:
    // On a worker thread it first reports that it has begun and then blocks until the test
    // releases it, which gives the test a window in which to switch conversations or destroy the
    // view model.
    QList<FollowUpSuggestion> generate(const QString& answer, AgentMode) const override {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            onGuiThread = true;
        } else {
            started.release();
            allowed.acquire();
        }
        return {
            FollowUpSuggestion{QUuid(), answer, answer, QString(), FollowUpSuggestion::Category::explain}};
    }

    // Mutable, like the semaphores, because `generate` is const. Atomic, so that it can be read
    // from another thread than the one that sets it.
    mutable std::atomic<bool> onGuiThread = false;
    // Counts calls that have begun. The tests take one permit per call, so a later wait cannot be
    // satisfied by an earlier call.
    mutable QSemaphore started;
    // Needs one release per call, or the worker thread would stay blocked.
    mutable QSemaphore allowed;
};

class PostRunCleanup : public test::AgentScenario {
protected:
    static inline const QString kRead = QStringLiteral("read_file");
    static inline const QString kList = QStringLiteral("list_directory");

    // Builds the view model itself instead of going through `start()`, because the learning and
    // the follow-ups have to be in the dependencies before it is constructed. Both are used in
    // place: the tests read what was recorded from their own objects. The tool routes and the
    // offered tools are set afterwards, before a test sends anything.
    ChatViewModel& startWith(RunLearning& learning,
                             const FollowUpGenerator& followUps = FollowUpGenerator::none()) {
        ChatViewModel::Dependencies dependencies = h.dependencies();
        dependencies.runLearning = learning;
        dependencies.followUpGenerator = followUps;
        h.viewModel = std::make_unique<ChatViewModel>(dependencies);
        vm().setToolDispatchServices({.routes = routes});
        vm().setAppliedPresetToolAllowlist(kOfferedTools);
        return vm();
    }

    // Can be called again for the same path, since `mkpath` also succeeds when the folder exists.
    // The outcome test uses it once to set the project and once to find the file written there.
    QString project() {
        const QString folder = h.home.file(QStringLiteral("project"));
        QDir().mkpath(folder);
        return folder;
    }

    // An activity entry that the run under test did not make. The conversation id decides whether
    // it looks like an earlier run of the same conversation or like one from elsewhere.
    static ActivityEntry foreignEntry(const QString& tool, bool success,
                                      std::optional<QUuid> conversationId) {
        return ActivityEntry{QUuid::createUuid(), Date(),      tool, QStringLiteral("elsewhere"), success,
                             conversationId,      std::nullopt};
    }

    std::optional<Conversation> listed(const QUuid& id) { return test::listedConversation(vm(), id); }
};

// Two runs share one strip. Counted from the end of the first run, the second one starts its tool
// at 1 s, the first run's clearing falls due at 2 s and must leave `call_b` alone, and the held
// tool returns at 6 s, five seconds after its start.
TEST_F(PostRunCleanup, TheStripIsClearedOnlyOfItsOwnRunsCalls) {
    start();
    serve(kRead, QStringLiteral("contents"));
    serveHeld(kList, 5s, QStringLiteral("a.txt"));
    script(SseScript::toolCall(QStringLiteral("call_a"), kRead));
    script(SseScript::answer(QStringLiteral("Read.")));
    send(QStringLiteral("Read it"));
    ASSERT_TRUE(finishRuns());
    // The finished call stays visible for now: the pass starts the clearing, but the clock has not
    // moved yet.
    ASSERT_EQ(vm().activeToolCalls().size(), 1);
    EXPECT_EQ(vm().activeToolCalls()[0].id, QStringLiteral("call_a"));

    // During the first run's 2 s the next run puts its own call in the strip.
    h.clock.advance(1s);
    script(SseScript::toolCall(QStringLiteral("call_b"), kList));
    script(SseScript::answer(QStringLiteral("Listed.")));
    send(QStringLiteral("List it"));
    // Waits until the second tool is really running, so that `call_b` is in the strip before the
    // first run's delay runs out.
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 2; }));
    h.clock.advance(1s);
    ASSERT_EQ(vm().activeToolCalls().size(), 1);
    EXPECT_EQ(vm().activeToolCalls()[0].id, QStringLiteral("call_b"));

    // That run's own pass clears its calls 2 s after it.
    h.clock.advance(4s);
    ASSERT_TRUE(finishRuns());
    // One millisecond short of the delay the call is still there, and the next step removes it.
    // Together they pin the moment exactly.
    h.clock.advance(ChatViewModel::kToolStripClearDelay - 1ms);
    EXPECT_EQ(vm().activeToolCalls().size(), 1);
    h.clock.advance(1ms);
    EXPECT_TRUE(vm().activeToolCalls().isEmpty());
}

TEST_F(PostRunCleanup, TheOutcomeCountsTheRunsOwnCallsWhateverElseTheLogHolds) {
    ScriptedLearning learning;
    startWith(learning);
    vm().setWorkingDirectory(project());
    // A failure another run logged earlier in this conversation, and the newest
    // entries, from elsewhere, logged while this run's tool runs.
    vm().activityStore()->append(
        foreignEntry(QStringLiteral("run_tests"), false, vm().currentConversation()->id));
    // Held, so that the foreign entries below can be logged between the start and the end of this
    // run's own call.
    serveHeld(kRead, 5s, QStringLiteral("contents"));
    serve(kList, QStringLiteral("a.txt"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    script(SseScript::toolCall(QStringLiteral("call_2"), kList));
    script(SseScript::answer(QStringLiteral("Done.")));
    send(QStringLiteral("Find the config files"));
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));
    // The twelve failures are newer than the run's start and belong to other conversations. If the
    // outcome were taken from the newest entries in the log, they would turn this run into a
    // failure.
    for (int i = 0; i < 12; ++i) {
        vm().activityStore()->append(foreignEntry(QStringLiteral("git_push"), false, QUuid::createUuid()));
    }
    h.clock.advance(5s);
    ASSERT_TRUE(finishRuns());

    const QList<RunOutcome>& outcomes = vm().outcomeLedger().outcomes();
    ASSERT_EQ(outcomes.size(), 1);
    const RunOutcome& outcome = outcomes[0];
    EXPECT_TRUE(outcome.success);
    // Each entry is a tool, its calls and its failures. The comparison depends on the order, and
    // the directory listing comes first although it was called second.
    EXPECT_EQ(outcome.toolStats, (QList<RunOutcome::ToolStat>{{kList, 1, 0}, {kRead, 1, 0}}));
    EXPECT_EQ(outcome.buildFailures, 0);
    // Three requests went to the model: two answered with a tool call and one with the final text.
    EXPECT_EQ(outcome.iterations, 3);
    EXPECT_EQ(outcome.conversationId, vm().currentConversation()->id);
    EXPECT_EQ(outcome.taskType, QStringLiteral("search"));
    // No lesson was injected into this run, so its result is reported for an empty list of ids.
    EXPECT_EQ(learning.lessonOutcomes, (QList<std::pair<QStringList, bool>>{{QStringList(), true}}));

    // As written in the project.
    const auto stored = decodeRunOutcomesJson(test::readFile(OutcomeLedger::outcomesFilePath(project())));
    // Stops here if the file could not be decoded, because the next line reads the value.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, outcomes);
}

TEST_F(PostRunCleanup, ARunWithoutToolCallsSucceedsAndAFailedCallOfItsOwnFailsIt) {
    ScriptedLearning learning;
    // Two runs cannot reach 100, so a reflection here can have no cause but the failure.
    learning.settings.reflectionEveryNRuns = 100;
    startWith(learning);
    script(SseScript::answer(QStringLiteral("Nothing to do.")));
    send(QStringLiteral("Hello"));
    ASSERT_TRUE(finishRuns());

    // The tool does return, but its text starts with "Error:", and the run is expected to count
    // that as a failed call.
    serve(kRead, QStringLiteral("Error: no such file"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    script(SseScript::answer(QStringLiteral("It is missing.")));
    send(QStringLiteral("Read missing.txt"));
    ASSERT_TRUE(finishRuns());

    const QList<RunOutcome>& outcomes = vm().outcomeLedger().outcomes();
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_TRUE(outcomes[0].success);
    EXPECT_TRUE(outcomes[0].toolStats.isEmpty());
    EXPECT_FALSE(outcomes[1].success);
    // One call, one failure: the first run's empty statistics are not mixed into the second.
    EXPECT_EQ(outcomes[1].toolStats, (QList<RunOutcome::ToolStat>{{kRead, 1, 1}}));
    // Only the failed run called for a reflection, by its failure.
    ASSERT_EQ(learning.reflections.size(), 1);
    EXPECT_EQ(learning.reflections[0].trigger, QStringLiteral("signal"));
    EXPECT_EQ(learning.reflections[0].outcome, outcomes[1]);
    // The counter is back at 0 although two runs were recorded, because the second one was
    // reflected on.
    EXPECT_EQ(vm().outcomeLedger().runsSinceReflection(), 0);
    // The calibration learnt each run's result under the level it predicted,
    // moderate before the first assessment.
    const auto& history = vm().confidenceCalibration().calibrationHistory();
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0], (ConfidenceCalibration::Prediction{ConfidenceLevel::moderate, true}));
    // Only the result is compared for the second run. Its predicted level comes from the
    // assessment made after the first one, which this test does not fix.
    EXPECT_FALSE(history[1].actualSuccess);
}

TEST_F(PostRunCleanup, ALearningNoticeGoesToTheRunsConversationAfterItsLastWords) {
    ScriptedLearning learning;
    // Needed with the delay below. The sleep is on the harness clock, so the reflection stays open
    // until the test moves the time on.
    learning.clock = &h.clock;
    learning.answer = ReflectionResult{.lessonsAdded = 1};
    learning.answerAfter = 30s;
    startWith(learning);
    serve(kRead, QStringLiteral("Error: denied"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    script(SseScript::answer(QStringLiteral("I could not read it.")));
    send(QStringLiteral("Read secret.txt"));
    // Taken now, because by the time the notice arrives another conversation is current.
    const QUuid runConversation = vm().currentConversation()->id;
    ASSERT_TRUE(finishRuns());
    // The run counts as finished while its reflection is still waiting, which is what lets the
    // user go on chatting below.
    ASSERT_EQ(learning.reflections.size(), 1);
    // The assistant's tool call has no text and leaves an empty entry, and the tool's result is
    // listed under "assistant" as well.
    EXPECT_EQ(learning.reflections[0].transcriptTail,
              QStringLiteral("user: Read secret.txt\n---\nassistant: \n---\nassistant: Error: denied\n---\n"
                             "assistant: I could not read it."));

    // Before the reflection answers, the user sends again in that conversation
    // and then opens another one.
    script(SseScript::answer(QStringLiteral("Hello again.")));
    send(QStringLiteral("Thanks"));
    ASSERT_TRUE(finishRuns());
    vm().createNewConversation();
    // A copy, so that the comparison after the notice would show a message added to the
    // conversation on screen.
    const Conversation other = *vm().currentConversation();
    // Lets the reflection's 30 s pass, after which the notice is written.
    h.clock.advance(30s);
    // The debounced save of the conversation the notice went to.
    h.clock.advance(1s);

    EXPECT_EQ(*vm().currentConversation(), other);
    const auto first = listed(runConversation);
    ASSERT_TRUE(first.has_value());
    QStringList contents;
    for (const Message& message : first->messages) {
        contents.append(message.content);
    }
    // The notice stands directly after the answer of the run it is about, ahead of "Thanks",
    // although that message was sent earlier than the notice was made.
    EXPECT_EQ(contents,
              (QStringList{QStringLiteral("Read secret.txt"), QString(), QStringLiteral("Error: denied"),
                           QStringLiteral("I could not read it."),
                           QStringLiteral("Learning: saved 1 lesson. Review in the Learning panel."),
                           QStringLiteral("Thanks"), QStringLiteral("Hello again.")}));
    // Putting a message into the middle must not separate a tool call from its result.
    test::expectEveryCallAnswered(first->messages);
    const auto stored = h.storedConversations();
    ASSERT_TRUE(stored.has_value());
    const auto storedFirst = std::find_if(stored->cbegin(), stored->cend(),
                                          [&](const Conversation& c) { return c.id == runConversation; });
    ASSERT_NE(storedFirst, stored->cend());
    // The stored conversation must match the one in memory message by message, which covers the
    // position of the notice on disk too.
    EXPECT_EQ(storedFirst->messages, first->messages);
}

// The switch concerns the message alone: the failed run is still reflected on and the result says
// one lesson was added, yet the answer stays the last message.
TEST_F(PostRunCleanup, NoticesAreLeftOutWhenSwitchedOff) {
    ScriptedLearning learning;
    learning.settings.learningNoticesEnabled = false;
    learning.answer = ReflectionResult{.lessonsAdded = 1};
    startWith(learning);
    serve(kRead, QStringLiteral("Error: denied"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    script(SseScript::answer(QStringLiteral("No luck.")));
    send(QStringLiteral("Read it"));
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(learning.reflections.size(), 1);
    EXPECT_EQ(messages().last().content, QStringLiteral("No luck."));
}

TEST_F(PostRunCleanup, TheStepLimitMessageAndTheNotificationGoToTheRunsConversation) {
    // Set before the view model is made. Five tool calls are scripted and no closing answer, so
    // the run has to end at the limit.
    h.defaults.set(QStringLiteral("MaxAgentSteps"), 5);
    const EchoFollowUps followUps;
    startWith(RunLearning::none(), followUps);
    // Each call takes a second of the harness clock, which keeps the run going while the test
    // opens another conversation.
    serveHeld(kRead, 1s, QStringLiteral("contents"));
    for (int i = 1; i <= 5; ++i) {
        script(SseScript::toolCall(QStringLiteral("call_%1").arg(i), kRead));
    }
    send(QStringLiteral("Keep reading"));
    const QUuid runConversation = vm().currentConversation()->id;
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));
    vm().createNewConversation();
    // Advances once per call, and only after that call has begun; a step taken too early would not
    // count towards its hold. The first condition already holds from above.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == i + 1; }));
        h.clock.advance(1s);
    }
    ASSERT_TRUE(finishRuns());

    // Neither the step-limit message nor a tool result may end up in the conversation on screen.
    EXPECT_TRUE(vm().currentConversation()->messages.isEmpty());
    const auto first = listed(runConversation);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->messages.last().content, PostRunSequence::stepLimitMessage(5));
    // One notification for the whole run, not one per step, and it carries the id of the run's own
    // conversation.
    ASSERT_EQ(h.notifier.completed.size(), 1);
    EXPECT_EQ(h.notifier.completed[0].conversationId, runConversation);
    EXPECT_EQ(h.notifier.completed[0].text, PostRunSequence::stepLimitMessage(5).left(200));
    // Chips belong under the answer on screen, which is not this run's.
    EXPECT_TRUE(vm().followUpSuggestions().isEmpty());

    // A run on screen gets them, for its last answer.
    script(SseScript::answer(QStringLiteral("Here you are.")));
    send(QStringLiteral("Hello"));
    ASSERT_TRUE(finishRuns());
    ASSERT_EQ(vm().followUpSuggestions().size(), 1);
    EXPECT_EQ(vm().followUpSuggestions()[0].label, QStringLiteral("Here you are."));
}

TEST_F(PostRunCleanup, TheChipsAreReadOffTheGuiThreadAndDroppedOnceTheUserMovedOn) {
    const GatedFollowUps followUps;
    startWith(RunLearning::none(), followUps);
    script(SseScript::answer(QStringLiteral("Here you are.")));
    send(QStringLiteral("Hello"));
    // Ends on either outcome. A call on the GUI thread is then reported by the assertion below,
    // without first waiting for a start on a worker thread that would not come.
    ASSERT_TRUE(pumpUntil([&] { return followUps.started.tryAcquire() || followUps.onGuiThread; }));
    ASSERT_FALSE(followUps.onGuiThread);
    // Another conversation comes on screen while the answer is read.
    vm().createNewConversation();
    // Released after the switch, so the chips are ready only when their conversation is no longer
    // on screen.
    followUps.allowed.release();
    ASSERT_TRUE(finishRuns());
    EXPECT_TRUE(vm().followUpSuggestions().isEmpty());

    script(SseScript::answer(QStringLiteral("Here again.")));
    send(QStringLiteral("Hello again"));
    // Takes the permit of the second call; the first one was used up above.
    ASSERT_TRUE(pumpUntil([&] { return followUps.started.tryAcquire(); }));
    // The view model goes while its answer is read: the chips have nowhere to go.
    h.viewModel.reset();
    followUps.allowed.release();
    // The generator is a local of this test and the worker may still be inside it, so the pool has
    // to be finished before the test returns.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers what the worker posted back to this thread, now that the view model it was meant
    // for is gone.
    QCoreApplication::processEvents();
    // `processEvents` does not carry out deferred deletions here, so they are sent explicitly.
    // Objects released with `deleteLater` are then destroyed within the test, where a wrong access
    // would show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PostRunCleanup, AStopWhileTheAnswerStreamsEndsTheMetricsWithoutTheCleanUp) {
    ScriptedLearning learning;
    startWith(learning);
    // Sends two pieces of text and then nothing more, so the run can end only by being stopped.
    script(SseScript().text(QStringLiteral("Let me ")).text(QStringLiteral("look\n")).stalledAfter(2));
    send(QStringLiteral("Look"));
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Let me look\n"); }));
    EXPECT_EQ(vm().streamMetrics()->phase(), StreamMetrics::StreamPhase::streaming());
    vm().cancelCurrentRun();
    ASSERT_TRUE(finishRuns());

    // Ending the metrics is the one thing expected after a stop. No notification is sent, and
    // neither an outcome nor a calibration result is recorded for an answer that was cut off.
    EXPECT_EQ(vm().streamMetrics()->phase(), StreamMetrics::StreamPhase::complete());
    EXPECT_TRUE(h.notifier.completed.isEmpty());
    EXPECT_TRUE(vm().outcomeLedger().outcomes().isEmpty());
    EXPECT_TRUE(vm().confidenceCalibration().calibrationHistory().isEmpty());
}

} // namespace
} // namespace tolva

namespace tolva {
namespace {

// The learning loop for real, over the stores of the scenario's home and the
// loopback server that also answers the reflection.
// The learning layer the application installs, over the temporary home, its
// reflections asking the loopback server.
struct HomeLearning {
    // Later members are built from earlier ones: the lessons read the config, the reflection needs
    // the lessons, the proposals and the config, and the learning takes all four. The files lie
    // under the harness's temporary home, so nothing reaches the user's own. The two lambdas hold
    // the harness by reference and must not be called after it is gone.
    explicit HomeLearning(test::ViewModelHarness& h)
        : config(h.home.file(QStringLiteral(".tolva/brain.json"))),
          lessons(h.home.file(QStringLiteral(".tolva/lessons.json")), config),
          proposals(h.home.file(QStringLiteral(".tolva/skill-proposals.json")), h.defaults),
          // Looked up at each pass: the scenario makes its registry after this.
          reflection(lessons, proposals, config,
                     {.fallbackChain =
                          [&h](TaskType type, const EnhancedAIModel& fallback) {
                              return ModelRouter::fallbackChain(type, fallback, *h.registry);
                          },
                      .stream =
                          [&h](const QList<Message>& messages, const EnhancedAIModel& model) {
                              return MultiProviderAIService::streamForModel(messages, model, *h.registry);
                          }}),
          learning(lessons, config, proposals, reflection), prompt(lessons, config) {}

    // Members are initialised in the order they are declared, whatever the constructor's list
    // says. Moving one above a member it is built from would hand over an object that does not
    // exist yet.
    BrainConfigStore config;
    LessonStore lessons;
    SkillProposalStore proposals;
    ReflectionEngine reflection;
    StoreRunLearning learning;
    LearningFiles prompt;
};

class PostRunLearning : public PostRunCleanup {
protected:
    // Like `startWith`, with one more connection: the lessons are also given to the system prompt.
    // Without it a run would still be reflected on, but what was learnt could not appear in the
    // next prompt.
    ChatViewModel& startLearning() {
        ChatViewModel::Dependencies dependencies = h.dependencies();
        dependencies.runLearning = home.learning;
        dependencies.systemPromptSources.learning = home.prompt;
        h.viewModel = std::make_unique<ChatViewModel>(dependencies);
        vm().setToolDispatchServices({.routes = routes});
        vm().setAppliedPresetToolAllowlist(kOfferedTools);
        return vm();
    }

    // Built after the base classes, so the harness it refers to is already there, and destroyed
    // before them.
    HomeLearning home{h};
};

TEST_F(PostRunLearning, AFailingRunIsReflectedOnAndWhatItTeachesReachesTheNextPrompt) {
    LessonStore& lessons = home.lessons;
    SkillProposalStore& proposals = home.proposals;
    // Added before the run. Its keyword "read" fits the message "Read secret.txt", and the test
    // expects the lesson among those injected and later reinforced by its id.
    const Lesson injected =
        lessons.add(QStringLiteral("Read a file before you change it"), Lesson::Category::toolUse,
                    {QStringLiteral("read")}, Lesson::Scope::global, {});
    startLearning();

    serve(kRead, QStringLiteral("Error: denied"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    script(SseScript::answer(QStringLiteral("I could not read it.")));
    // Five operations in a fenced block. Two add lessons, the second without a category or scope,
    // one reinforces the injected lesson, and one proposes a skill. "forget" is no operation the
    // notice counts, and it must not spoil the others: the notice reads 2 saved, 1 reinforced, 1
    // proposed.
    const QString reply =
        QStringLiteral("```json\n[{\"op\":\"add\",\"text\":\"Ask for read access before reading secrets\","
                       "\"category\":\"process\",\"keywords\":[\"secret\"],\"scope\":\"global\"},"
                       "{\"op\":\"add\",\"text\":\"Check the file exists first\",\"keywords\":[\"read\"]},"
                       "{\"op\":\"reinforce\",\"id\":\"") +
        injected.id +
        QStringLiteral(
            "\"},{\"op\":\"propose_skill\",\"skill_id\":\"careful-reads\",\"name\":\"Careful reads\","
            "\"description\":\"when reading files\",\"body\":\"# Careful reads\\n\\nAsk first.\","
            "\"lesson_ids\":[\"a\",\"b\",\"c\"]},{\"op\":\"forget\"}]\n```");
    // The third script, after the two replies of the run itself, so it answers the reflection's
    // request.
    script(SseScript::answer(reply));
    send(QStringLiteral("Read secret.txt"));
    ASSERT_TRUE(finishRuns());
    const QString notice =
        QStringLiteral("Learning: saved 2 lessons, reinforced 1, proposed 1 skill change (pending "
                       "your approval). Review in the Learning panel.");
    // The reflection may still be under way when the run has finished, so the test waits for the
    // notice itself.
    ASSERT_TRUE(pumpUntil([&] {
        const auto& messages = vm().currentConversation()->messages;
        return !messages.isEmpty() && messages.last().content == notice;
    }));

    // The reflection request: the fixed system message, then the run, and no tools.
    ASSERT_EQ(chatRequests().size(), 3);
    // Index 2 is the reflection: the tool call and the final answer took requests 0 and 1.
    EXPECT_FALSE(requestBody(2).contains(QStringLiteral("tools")));
    const QJsonArray messages = requestMessages(2);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0][QStringLiteral("content")].toString(), ReflectionEngine::systemPrompt());
    const QString input = messages[1][QStringLiteral("content")].toString();
    EXPECT_TRUE(input.startsWith(QStringLiteral("Trigger: signal\n\n## Run outcome\nid: ")))
        << input.toStdString();
    const qsizetype injectedAt =
        input.indexOf(QStringLiteral("## Lessons injected into this run\n[") + injected.id);
    const qsizetype digestAt =
        input.indexOf(QStringLiteral("## Existing lesson digest (do not duplicate)\n"));
    const qsizetype tailAt = input.indexOf(QStringLiteral("## Transcript tail\nuser: Read secret.txt"));
    // `indexOf` gives -1 for a missing section. Since the first position must be above 0 and each
    // later one above the one before, these checks prove both that the three sections are there
    // and that they come in this order.
    EXPECT_GT(injectedAt, 0);
    EXPECT_GT(digestAt, injectedAt);
    EXPECT_GT(tailAt, digestAt);

    // Approval installs the draft and enables it.
    ASSERT_EQ(proposals.pending().size(), 1);
    // Until this call the skill is only a pending draft, as the notice says. The checks after it
    // look for the file and for the entry in the allowlist.
    EXPECT_TRUE(proposals.approve(proposals.pending().first().id, QString()));
    QFile skill(h.home.file(QStringLiteral(".tolva/skills/careful-reads/SKILL.md")));
    ASSERT_TRUE(skill.open(QIODevice::ReadOnly));
    // Checks the end of the file: the closing line of the header, a blank line and then the
    // proposed body unchanged.
    EXPECT_TRUE(skill.readAll().endsWith("---\n\n# Careful reads\n\nAsk first."));
    EXPECT_TRUE(
        SkillsSettingsStorage::loadAllowlist(h.defaults).contains(QStringLiteral("global:careful-reads")));

    // The next prompt holds the new lessons, within the block's limit.
    const QString next = vm().effectiveAgentConfig().prompt;
    const qsizetype block = next.indexOf(SystemPromptTexts::lessonsHeading());
    ASSERT_GE(block, 0);
    // Counts everything from the heading to the end of the prompt, so the lessons block has to
    // come last for this to measure it alone.
    EXPECT_LE(next.size() - block, SystemPromptAssembler::kLessonsBlockLimit);
    // The line break at the end makes sure the lesson stands there in full and was not cut to fit
    // the limit.
    EXPECT_TRUE(next.contains(QStringLiteral("- Ask for read access before reading secrets\n")));
    EXPECT_TRUE(next.contains(QStringLiteral("- Check the file exists first\n")));
}

// Six identical calls: the sixth brings the change-of-course note to the model,
// the run's outcome counts the pivot, and the pivot alone makes the reflection
// one of a troubled run, even when every call succeeded.
struct LoopCase {
    // Becomes the last part of the test's name.
    const char* name;
    // What the tool returns for each of the six calls. The text starting with "Error:" makes them
    // count as failed.
    const char* result;
    // The result expected for the run, which follows from the calls and not from the pivot.
    bool success;
};

class PostRunLearningLoop : public PostRunLearning, public ::testing::WithParamInterface<LoopCase> {};

// Eight replies are scripted, in the order they are asked for: six tool calls, the closing answer
// and the reflection's reply. The tool call's arguments are the same each time, since it is the
// repetition that is being tested.
TEST_P(PostRunLearningLoop, SixIdenticalCallsPivotOnceAndAreReflectedOnAsASignal) {
    const LoopCase& c = GetParam();
    startLearning();
    serve(kRead, QString::fromUtf8(c.result));
    for (int n = 1; n <= 6; ++n) {
        script(SseScript::toolCall(QStringLiteral("call_%1").arg(n), kRead,
                                   QStringLiteral(R"({"path":"missing.txt"})")));
    }
    script(SseScript::answer(QStringLiteral("Which file did you mean?")));
    // A valid reply with no operations. It gives the reflection a result with nothing to announce,
    // which the check on the notice text at the end relies on.
    script(SseScript::answer(QStringLiteral("[]")));
    send(QStringLiteral("Read missing.txt"));
    ASSERT_TRUE(finishRuns());
    // The reflection can finish after the run does. Its result has to be there before the requests
    // are counted and the last one is read.
    ASSERT_TRUE(pumpUntil([&] { return home.reflection.lastResult().has_value(); }));

    // The seventh turn's request ends with the note.
    ASSERT_EQ(chatRequests().size(), 8);
    // Requests count from 0, so index 6 is the seventh: the first one made after six identical
    // calls.
    const QJsonArray seventh = requestMessages(6);
    EXPECT_EQ(seventh.last()[QStringLiteral("role")].toString(), QStringLiteral("system"));
    EXPECT_EQ(seventh.last()[QStringLiteral("content")].toString(),
              LoopIntervention::text(PivotStrategy::useAlternativeTool));

    ASSERT_EQ(vm().outcomeLedger().outcomes().size(), 1);
    const RunOutcome& outcome = vm().outcomeLedger().outcomes().last();
    // Six calls make one pivot. The outcome keeps that count although the detector itself is back
    // at 0 by now.
    EXPECT_EQ(outcome.loopPivots, 1);
    EXPECT_EQ(outcome.success, c.success);
    EXPECT_EQ(outcome.buildFailures, 0);
    EXPECT_EQ(vm().cognitiveLoopDetector().totalPivots(), 0) << "the detector starts the next run afresh";

    // The eighth request, after the seven of the run.
    const QJsonArray reflection = requestMessages(7);
    ASSERT_EQ(reflection.size(), 2);
    EXPECT_EQ(reflection[0][QStringLiteral("content")].toString(), ReflectionEngine::systemPrompt());
    const QString input = reflection[1][QStringLiteral("content")].toString();
    // The id ties the reflection to the recorded outcome. The trigger is "signal" in both cases,
    // so for the succeeding one it must come from the pivot.
    EXPECT_TRUE(
        input.startsWith(QStringLiteral("Trigger: signal\n\n## Run outcome\nid: ") + uuidText(outcome.id)))
        << input.toStdString();
    // The two cases differ here: 0 failures out of 6 calls, or 6 out of 6.
    EXPECT_TRUE(
        input.contains(QStringLiteral("tools: read_file: 6 calls, %1 failures\n").arg(c.success ? 0 : 6)))
        << input.toStdString();
    EXPECT_TRUE(input.contains(QStringLiteral("build failures: 0 \u00b7 loop pivots: 1 \u00b7 ")))
        << input.toStdString();
    EXPECT_EQ(home.reflection.lastResult()->noticeText(), std::nullopt);
    EXPECT_FALSE(home.reflection.isReflecting());
}

INSTANTIATE_TEST_SUITE_P(Calls, PostRunLearningLoop,
                         ::testing::Values(LoopCase{"Failing", "Error: file not found", false},
                                           LoopCase{"Succeeding", "the same contents", true}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                             // GoogleTest allows letters, digits and underscores in these names
                             // and requires them to be unique, so a new case needs a name of that
                             // kind.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace tolva
