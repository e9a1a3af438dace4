#include "core/tool_call_status.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using Status = ToolCallStatus::ToolRunStatus;

ToolCallStatus::Steps stepsFor(const QString& name) {
    if (name == u"read_file") {
        return {QStringLiteral("Reading file"), 2};
    }
    return {QStringLiteral("Working"), 5};
}

TEST(ToolCallStatus, TurnStartGivesOneRunningEntryPerCallSharingOneInstant) {
    ManualClock clock(Date::fromReferenceSeconds(1000.5));
    const QList<ToolCall> calls{
        {QStringLiteral("call_1"), QStringLiteral("read_file"), QStringLiteral(R"({"path":"a"})")},
        {QStringLiteral("call_2"), QStringLiteral("run_shell"), QStringLiteral("{}")},
    };
    const auto entries = ToolCallStatus::startTurn(calls, stepsFor, clock);
    ASSERT_EQ(entries.size(), 2);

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

TEST(ToolCallStatus, FinishingSetsOutcomeExcerptAndEndState) {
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
        clock.setNow(Date::fromReferenceSeconds(11.5));
        entry.finish(c.result, clock);

        EXPECT_EQ(entry.status, c.status);
        EXPECT_EQ(entry.result, c.excerpt);
        EXPECT_EQ(entry.progress, 1.0);
        EXPECT_EQ(entry.startTime, Date::fromReferenceSeconds(10));
        EXPECT_EQ(entry.endTime, Date::fromReferenceSeconds(11.5));
        EXPECT_EQ(entry.currentStepNumber, 2);
        EXPECT_EQ(entry.currentStep, c.status == Status::failed ? u"Failed" : u"Completed");
    }
}

TEST(ToolCallStatus, EqualityComparesEveryFieldAndViewsShowRunningWithoutALabel) {
    ToolCallStatus a;
    a.id = QStringLiteral("same");
    ToolCallStatus b = a;
    b.progress = 0.5;
    EXPECT_NE(a, b);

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
    const auto commit = [](const char* hash, const char* message) {
        return GitCommitInfo{QString::fromUtf8(hash), QString::fromUtf8(hash), QString::fromUtf8(message)};
    };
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

    QStringList lines{QString(), QStringLiteral("ffff000 newest")};
    for (int i = 0; i < 30; ++i) {
        lines << QStringLiteral("%1 commit %2").arg(i, 7, 10, QLatin1Char('0')).arg(i);
    }
    const auto history = GitCommitInfo::fromOneLineLog(lines.join(u'\n') + u'\n');
    ASSERT_EQ(history.size(), GitCommitInfo::kHistoryLimit);
    EXPECT_EQ(history.first(), commit("ffff000", "newest"));
    EXPECT_EQ(history.last().message, u"commit 18");

    EXPECT_EQ(qHash(commit("a", "b")), qHash(commit("a", "b")));
    EXPECT_NE(commit("a", "b"), commit("a", "c"));
}

} // namespace
} // namespace tolva
