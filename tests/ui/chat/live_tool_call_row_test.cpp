/*
 * Checks the row that shows a tool call while it runs. The first group tests the static rules that
 * turn a call into texts and symbols, with no widget involved. The second builds a row on a
 * hand-driven clock, changes the call and passes it in again with setTool, then checks which
 * labels and bars exist and what they say.
 */
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/live_tool_call_row.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using Status = ToolCallStatus::ToolRunStatus;

// Leaves the start time, steps and progress unset, so each test adds only what it is about.
ToolCallStatus call(const QString& name, const QString& arguments = QString()) {
    ToolCallStatus status;
    status.id = u"call-1"_s;
    status.name = name;
    status.arguments = arguments;
    status.status = Status::running;
    return status;
}

TEST(EnhancedToolCallRowRules, ElapsedTime) {
    const Date start = Date::fromReferenceSeconds(1000);
    ToolCallStatus tool = call(u"read_file"_s);
    // A call that has not started has no elapsed time, which gives an empty string rather than "<
    // 1s".
    EXPECT_EQ(EnhancedToolCallRow::elapsedTime(tool, start), QString());

    tool.startTime = start;
    // Seconds are cut, not rounded, so 59.9 stays "59s". An end before the start counts as under a
    // second. Minutes are not carried into hours: 3725.7 is 62 * 60 + 5.7 and gives "62m 5s".
    const std::pair<double, QString> cases[] = {
        {0.4, u"< 1s"_s}, {-5, u"< 1s"_s},    {59.9, u"59s"_s},    {42.7, u"42s"_s},
        {60, u"1m 0s"_s}, {65.2, u"1m 5s"_s}, {3720, u"62m 0s"_s}, {3725.7, u"62m 5s"_s},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        tool.endTime = start.addingSeconds(seconds);
        // The present is passed as the start itself, so measuring to it would give "< 1s" every
        // time; the longer texts show that the end time is used when there is one.
        EXPECT_EQ(EnhancedToolCallRow::elapsedTime(tool, start), text);
    }
    // A call still running is measured up to now.
    tool.endTime.reset();
    EXPECT_EQ(EnhancedToolCallRow::elapsedTime(tool, start.addingSeconds(7.5)), u"7s"_s);
}

TEST(EnhancedToolCallRowRules, NamesAndSymbols) {
    EXPECT_EQ(EnhancedToolCallRow::toolIcon(u"read_file"_s), u"doc.text"_s);
    EXPECT_EQ(EnhancedToolCallRow::toolIcon(u"grep_search"_s), u"text.magnifyingglass"_s);
    // The lookup is case-sensitive, and a name it does not know gets the general tool symbol.
    EXPECT_EQ(EnhancedToolCallRow::toolIcon(u"Read_File"_s), u"wrench.and.screwdriver"_s);
    EXPECT_EQ(EnhancedToolCallRow::toolIcon(u"mcp_github_list_issues"_s), u"wrench.and.screwdriver"_s);
    EXPECT_EQ(EnhancedToolCallRow::displayName(u"read_file"_s), u"Read File"_s);
    EXPECT_EQ(EnhancedToolCallRow::displayName(u"mcp_github_list_issues"_s), u"Mcp Github List Issues"_s);
    // Each word gets a capital first letter and the rest is lowercased, so inner capitals are
    // lost.
    EXPECT_EQ(EnhancedToolCallRow::displayName(u"run_XcodeBuild"_s), u"Run Xcodebuild"_s);

    EXPECT_EQ(EnhancedToolCallRow::statusSymbol(Status::running), MessageRowGlyph::kSpinner);
    EXPECT_EQ(EnhancedToolCallRow::statusSymbol(Status::cancelled), u"stop.circle.fill"_s);
    EXPECT_EQ(EnhancedToolCallRow::statusSymbol(Status::pending), u"clock"_s);
}

TEST(EnhancedToolCallRowRules, ArgumentSummary) {
    const QString query = QString(45, u'q');
    // Each known key is shortened in its own way: the path to its last component, the command to
    // what stands before its first space, and the query from 45 characters to 30.
    const QString all = u"{\"path\":\"/a/b/c.txt\",\"command\":\"git status\",\"query\":\"%1\"}"_s.arg(query);
    EXPECT_EQ(EnhancedToolCallRow::toolArgSummary(all),
              u"path: c.txt \u2022 cmd: git \u2022 query: "_s + QString(30, u'q'));
    // The first space is at the very start, so nothing stands before it and the command comes out
    // empty.
    EXPECT_EQ(EnhancedToolCallRow::toolArgSummary(u"{\"command\":\" ls\"}"_s), u"cmd: "_s);
    // A value that is not a string, text that is not JSON, an array and an object without a known
    // key all come back as they were.
    for (const QString& unchanged : {u"{\"path\":42}"_s, u"not json"_s, u"[1,2]"_s, u"{\"other\":\"x\"}"_s}) {
        EXPECT_EQ(EnhancedToolCallRow::toolArgSummary(unchanged), unchanged);
    }
}

// The theme is built on the defaults and these on a file in the temporary folder, so the members
// must stay in this order. Rows receive the theme and the clock and are locals of the tests, so
// they are gone before the fixture's members are.
class EnhancedToolCallRowTest : public testing::Test {
protected:
    std::unique_ptr<EnhancedToolCallRow> makeRow(const ToolCallStatus& tool) {
        auto row = std::make_unique<EnhancedToolCallRow>(tool, theme, clock);
        row->resize(500, 80);
        row->show();
        return row;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(u"defaults.json"_s)};
    ThemeManager theme{defaults};
    ManualClock clock{Date::fromReferenceSeconds(2000)};
};

TEST_F(EnhancedToolCallRowTest, StepsAndTheBarFollowTheCall) {
    ToolCallStatus tool = call(u"run_command"_s, u"{\"command\":\"make all\"}"_s);
    tool.startTime = clock.now();
    tool.currentStep = u"Compiling"_s;
    // A single step needs no counter, so only the step's name is shown until the total rises to 4
    // below.
    tool.totalSteps = 1;
    auto row = makeRow(tool);
    EXPECT_EQ(row->nameLabel()->text(), u"Run Command"_s);
    ASSERT_NE(row->stepLabel(), nullptr);
    EXPECT_EQ(row->stepLabel()->text(), u"Compiling"_s);
    EXPECT_EQ(row->stepCounterLabel(), nullptr);
    EXPECT_EQ(row->progressBar(), nullptr);
    ASSERT_NE(row->argumentsLabel(), nullptr);
    EXPECT_EQ(row->argumentsLabel()->text(), u"cmd: make"_s);
    EXPECT_EQ(row->badge()->symbol(), MessageRowGlyph::kSpinner);

    // The clock moves only when told to, which makes the elapsed text exactly "3s".
    clock.advance(std::chrono::seconds(3));
    tool.totalSteps = 4;
    tool.currentStepNumber = 2;
    tool.progress = 0.999;
    row->setTool(tool);
    ASSERT_NE(row->stepCounterLabel(), nullptr);
    EXPECT_EQ(row->stepCounterLabel()->text(), u"(2/4)"_s);
    ASSERT_NE(row->progressBar(), nullptr);
    // The percentage is cut, so 0.999 does not read as 100% before the call is done.
    EXPECT_EQ(row->percentLabel()->text(), u"99%"_s);
    EXPECT_EQ(row->elapsedLabel()->text(), u"3s"_s);
    // The bar moves towards its value over time, so the test waits up to two seconds for it to
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->animatedProgress() == 0.999; }, 2000));

    tool.status = Status::cancelled;
    tool.endTime = clock.now();
    row->setTool(tool);
    // The call still carries its progress of 0.999; it is the cancelled status that takes the bar
    // away.
    EXPECT_EQ(row->progressBar(), nullptr);
    EXPECT_EQ(row->badge()->symbol(), u"stop.circle.fill"_s);
}

TEST_F(EnhancedToolCallRowTest, EmptyArgumentsShowNoSummary) {
    auto row = makeRow(call(u"tree_view"_s));
    EXPECT_EQ(row->argumentsLabel(), nullptr);
    // Unlike the arguments label, the elapsed label exists even with nothing to show; it is just
    // empty.
    EXPECT_EQ(row->elapsedLabel()->text(), QString());
}

} // namespace
} // namespace tolva
