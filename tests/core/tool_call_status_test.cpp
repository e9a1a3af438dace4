/*
 * Follows a tool call's status entry through its life: started as running at the beginning of a
 * turn, moved by progress reports, then ended by finish, which takes the outcome from its caller
 * or else judges the result text. stepsFor supplies the label and step total an entry begins with,
 * and a ManualClock supplies the times, so start and end can be compared exactly. The last test
 * covers a separate type, GitCommitInfo, which is parsed from one-line log output.
 */
#include "core/tool_call_status.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Status = ToolCallStatus::ToolRunStatus;

// The two branches differ in both label and total, so a test can tell that an entry was built from
// its own call's name. startTurn takes this function as a callable, while the progress test calls
// it and hands the result to started.
ToolCallStatus::Steps stepsFor(const QString& name) {
    if (name == u"read_file") {
        return {QStringLiteral("Reading file"), 2};
    }
    return {QStringLiteral("Working"), 5};
}

TEST(ToolCallStatus, TurnStartGivesOneRunningEntryPerCallSharingOneInstant) {
    // Half a second has an exact binary form, so the instants can be compared with plain equality.
    ManualClock clock(Date::fromReferenceSeconds(1000.5));
    const QList<ToolCall> calls{
        {QStringLiteral("call_1"), QStringLiteral("read_file"), QStringLiteral(R"({"path":"a"})")},
        {QStringLiteral("call_2"), QStringLiteral("run_shell"), QStringLiteral("{}")},
    };
    const auto entries = ToolCallStatus::startTurn(calls, stepsFor, clock);
    ASSERT_EQ(entries.size(), 2);

    // Fields not set here keep their defaults, so the comparison below also covers what a freshly
    // started entry must leave untouched.
    ToolCallStatus first;
    first.id = QStringLiteral("call_1");
    first.name = QStringLiteral("read_file");
    first.arguments = QStringLiteral(R"({"path":"a"})");
    first.status = Status::running;
    first.startTime = Date::fromReferenceSeconds(1000.5);
    first.currentStep = QStringLiteral("Reading file");
    first.totalSteps = 2;
    EXPECT_EQ(entries[0], first);
    EXPECT_EQ(entries[1].id, u"call_2");
    EXPECT_EQ(entries[1].currentStep, u"Working");
    EXPECT_EQ(entries[1].totalSteps, 5);
    EXPECT_EQ(entries[1].startTime, entries[0].startTime);

    EXPECT_TRUE(ToolCallStatus::startTurn({}, stepsFor, clock).isEmpty());
}

// Without an explicit outcome, finish fails an entry whose text begins with "error" in whatever
// case. The match is at the very first character, so a leading space is enough to make it
// completed, and it needs no word end, so "eRrOrs" counts.
TEST(ToolCallStatus, FinishingSetsOutcomeExcerptAndEndState) {
    // One visible character made of five code points, or eight UTF-16 units. The excerpt limit of
    // 200 counts such characters whole, so 200 of them keep 1600 units; a cut at 200 units would
    // leave just 25.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    struct Case {
        const char* label;
        QString result;
        Status status;
        QString excerpt;
    };
    const Case cases[] = {
        {"error prefix", QStringLiteral("Error: no such file"), Status::failed,
         QStringLiteral("Error: no such file")},
        {"upper case", QStringLiteral("ERROR"), Status::failed, QStringLiteral("ERROR")},
        {"mixed case, no separator", QStringLiteral("eRrOrs happened"), Status::failed,
         QStringLiteral("eRrOrs happened")},
        {"error further on", QStringLiteral("No error found"), Status::completed,
         QStringLiteral("No error found")},
        {"leading space", QStringLiteral(" error"), Status::completed, QStringLiteral(" error")},
        {"empty", QString(), Status::completed, QString()},
        {"500 characters", QString(500, u'x'), Status::completed, QString(200, u'x')},
        {"exactly 200", QString(200, u'y'), Status::completed, QString(200, u'y')},
        {"multi-code-point characters", family.repeated(201), Status::completed, family.repeated(200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ManualClock clock(Date::fromReferenceSeconds(10));
        auto entry = ToolCallStatus::startTurn({{QStringLiteral("id"), QStringLiteral("read_file"), {}}},
                                               stepsFor, clock)
                         .first();
        // Moved between start and finish, so that an end time taken from the start, or a start
        // time overwritten at the end, shows up.
        clock.setNow(Date::fromReferenceSeconds(11.5));
        entry.finish(c.result, clock);

        EXPECT_EQ(entry.status, c.status);
        EXPECT_EQ(entry.result, c.excerpt);
        // Progress and step go to the end for failed entries too: read_file has 2 steps, so the
        // step number is 2 in every case.
        EXPECT_EQ(entry.progress, 1.0);
        EXPECT_EQ(entry.startTime, Date::fromReferenceSeconds(10));
        EXPECT_EQ(entry.endTime, Date::fromReferenceSeconds(11.5));
        EXPECT_EQ(entry.currentStepNumber, 2);
        EXPECT_EQ(entry.currentStep, c.status == Status::failed ? u"Failed" : u"Completed");
    }
}

TEST(ToolCallStatus, AToolsOwnProgressReportMovesItsRunningEntryOnly) {
    struct Case {
        double done;
        std::optional<double> total;
        std::optional<QString> message;
        double progress;
        int step;
        int steps;
        QString label;
    };
    // With a total of 5, a report of 2 gives 2/5 = 0.4 and step 2 of 5. With a total of 1 the
    // fraction becomes a percentage, so 0.25 shows as step 25 of 100. Without a total, the 7 is
    // ignored and the entry stays at step 0 of its original 5. A missing or empty message keeps
    // the label it had.
    const Case cases[] = {
        // A total above 1 counts steps.
        {2, 5, std::nullopt, 0.4, 2, 5, QStringLiteral("Working")},
        {3, 5, QStringLiteral("Copying b.txt"), 0.6, 3, 5, QStringLiteral("Copying b.txt")},
        // A total of 1 is the whole.
        {0.25, 1, std::nullopt, 0.25, 25, 100, QStringLiteral("Working")},
        // No total: the message alone; a report past the total stops at the end.
        {7, std::nullopt, QStringLiteral("Still going"), 0, 0, 5, QStringLiteral("Still going")},
        {9, 5, QString(), 1.0, 5, 5, QStringLiteral("Working")},
    };
    ManualClock clock(Date::fromReferenceSeconds(10));
    const ToolCall call{QStringLiteral("c"), QStringLiteral("run_shell"), QStringLiteral("{}")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        // A new entry for each case, so no report builds on the one before.
        ToolCallStatus entry = ToolCallStatus::started(call, stepsFor(call.name), clock.now());
        entry.showProgress(c.done, c.total, c.message);
        EXPECT_DOUBLE_EQ(entry.progress, c.progress);
        EXPECT_EQ(entry.currentStepNumber, c.step);
        EXPECT_EQ(entry.totalSteps, c.steps);
        EXPECT_EQ(entry.currentStep, c.label);
    }
    // An ended call keeps what it showed.
    ToolCallStatus ended = ToolCallStatus::started(call, stepsFor(call.name), clock.now());
    ended.finish(QStringLiteral("ok"), clock);
    const ToolCallStatus before = ended;
    // If this late report were applied, the finished entry would fall back to 1/5 = 0.2 and lose
    // its "Completed" label.
    ended.showProgress(1, 5, QStringLiteral("late"));
    EXPECT_EQ(ended, before);
}

// A call's outcome decides, not its words: a refusal that never says "error"
// is no success, and a success that quotes an error is no failure.
TEST(ToolCallStatus, AnOutcomeDecidesOverTheText) {
    const struct {
        ToolOutcome outcome;
        const char* text;
        Status status;
        const char16_t* step;
    } cases[] = {
        {ToolOutcome::refused, "Command not allowed by exec approvals: /bin/mkdir", Status::failed,
         u"Refused"},
        {ToolOutcome::denied, "Command denied by user: /bin/mkdir", Status::failed, u"Denied"},
        {ToolOutcome::timedOut, "partial output", Status::failed, u"Timed out"},
        {ToolOutcome::nonZeroExit, "\n[Exit code: 2]", Status::failed, u"Non-zero exit"},
        {ToolOutcome::failed, "could not start", Status::failed, u"Failed"},
        {ToolOutcome::succeeded, "Error: a line the test printed", Status::completed, u"Completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ManualClock clock(Date::fromReferenceSeconds(10));
        // The steps are given directly, with an empty label and a total of 3, so the label checked
        // below can come only from finish.
        ToolCallStatus entry =
            ToolCallStatus::started({QStringLiteral("id"), QStringLiteral("run_command"), {}}, {QString(), 3},
                                    Date::fromReferenceSeconds(10));
        // This overload goes by the outcome alone. The last text starts with "Error", which the
        // overload without an outcome would mark as failed. Every outcome but succeeded ends as
        // failed, and the step label is what tells them apart.
        entry.finish(QString::fromUtf8(c.text), c.outcome, clock);
        EXPECT_EQ(entry.status, c.status);
        EXPECT_EQ(entry.currentStep, QString::fromUtf16(c.step));
        EXPECT_EQ(entry.currentStepNumber, 3);
    }
}

TEST(ToolCallStatus, EqualityComparesEveryFieldAndViewsShowRunningWithoutALabel) {
    ToolCallStatus a;
    a.id = QStringLiteral("same");
    ToolCallStatus b = a;
    b.progress = 0.5;
    EXPECT_NE(a, b);

    // displayedStep prefers the entry's own label. Without one, a running entry falls back to
    // "Running" and a pending one has nothing to show.
    a.status = Status::running;
    EXPECT_EQ(a.displayedStep(), u"Running");
    a.currentStep = QStringLiteral("Compiling");
    EXPECT_EQ(a.displayedStep(), u"Compiling");
    a.currentStep.reset();
    a.status = Status::pending;
    EXPECT_EQ(a.displayedStep(), std::nullopt);
}

TEST(GitCommitInfo, LogLinesSplitAtTheFirstSpace) {
    struct Case {
        QString line;
        std::optional<GitCommitInfo> commit;
    };
    // The hash fills the first two fields alike, which is what parsing a log line is expected to
    // give.
    const auto commit = [](const char* hash, const char* message) {
        return GitCommitInfo{QString::fromUtf8(hash), QString::fromUtf8(hash), QString::fromUtf8(message)};
    };
    // Only the first space separates, so a second one stays at the front of the message. A hash
    // alone is still a commit with an empty message, while a line that is empty or all spaces is
    // none.
    const Case cases[] = {
        {QStringLiteral("a1b2c3d Fix the build"), commit("a1b2c3d", "Fix the build")},
        {QStringLiteral("a1b2c3d"), commit("a1b2c3d", "")},
        {QStringLiteral("a1b2c3d "), commit("a1b2c3d", "")},
        {QStringLiteral("a1b2c3d  two spaces"), commit("a1b2c3d", " two spaces")},
        {QString(), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GitCommitInfo::fromLogLine(c.line), c.commit) << c.line.toStdString();
    }

    // The empty first line and the one after the final line break must not use up places in the
    // history.
    QStringList lines{QString(), QStringLiteral("ffff000 newest")};
    for (int i = 0; i < 30; ++i) {
        lines << QStringLiteral("%1 commit %2").arg(i, 7, 10, QLatin1Char('0')).arg(i);
    }
    const auto history = GitCommitInfo::fromOneLineLog(lines.join(u'\n') + u'\n');
    ASSERT_EQ(history.size(), GitCommitInfo::kHistoryLimit);
    EXPECT_EQ(history.first(), commit("ffff000", "newest"));
    // "newest" takes the first place and commits 0 to 18 take the next 19, so the limit is 20 of
    // the 31 commits, counted from the top of the log.
    EXPECT_EQ(history.last().message, u"commit 18");

    // Equal commits must hash alike to work as keys in a QHash or QSet. Different ones may
    // collide, so they are compared by value only.
    EXPECT_EQ(qHash(commit("a", "b")), qHash(commit("a", "b")));
    EXPECT_NE(commit("a", "b"), commit("a", "c"));
}

} // namespace
} // namespace tolva
