/*
 * Checks how a chat row draws a tool's result, first through the static rules that choose icon,
 * label, outcome and line count from plain strings, then through whole rows built on a manual
 * clock and a temporary settings file. The fixture's makeRow wraps content in a tool message and
 * shows the row; tests then click or toggle it and look up its child widgets by object name.
 * Parsed compiler diagnostics replace the raw output box for build tools. Time moves only when a
 * test advances the clock, so the copy confirmation is checked without waiting.
 */
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/tool_result_row.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(ToolResultRowRules, TheIconFollowsTheFirstMatchingKeyOfTheName) {
    // Keys match inside a name and without regard to case, so both "Git_Commit" and
    // "mcp_github_list_issues" get the branch icon. A missing name gets the same wrench as
    // "docker_build".
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, u"wrench"_s},
        {u"write_file"_s, u"doc.text"_s}, // "file" is tried before "write"
        {u"clipboard_read"_s, u"doc.text"_s},
        {u"web_search"_s, u"magnifyingglass"_s},
        {u"run_tests"_s, u"terminal"_s},
        {u"docker_build"_s, u"wrench"_s},
        {u"Git_Commit"_s, u"arrow.triangle.branch"_s},
        {u"edit_notes"_s, u"square.and.pencil"_s},
        {u"screen_snapshot"_s, u"macwindow"_s},
        {u"mcp_github_list_issues"_s, u"arrow.triangle.branch"_s}, // "git" in "github"
    };
    for (const auto& [name, icon] : cases) {
        SCOPED_TRACE(name.value_or(u"(none)"_s).toStdString());
        EXPECT_EQ(ToolResultRow::toolIcon(name), icon);
    }
}

TEST(ToolResultRowRules, BuildToolsOutcomeLabelAndLineCount) {
    EXPECT_TRUE(ToolResultRow::isBuildTool(u"run_tests"_s));
    EXPECT_TRUE(ToolResultRow::isBuildTool(u"docker_BUILD"_s));
    EXPECT_TRUE(ToolResultRow::isBuildTool(u"shell"_s));
    EXPECT_FALSE(ToolResultRow::isBuildTool(u"read_file"_s));
    EXPECT_FALSE(ToolResultRow::isBuildTool(std::nullopt));

    // The text rule looks for words and ignores case and meaning: "0 errors" contains "error", so
    // even a clean build reads as a failure here. Only a stored outcome can overrule it.
    EXPECT_TRUE(ToolResultRow::isFailure(u"Build finished: 0 errors"_s));
    EXPECT_TRUE(ToolResultRow::isFailure(u"File NOT FOUND"_s));
    EXPECT_TRUE(ToolResultRow::isFailure(u"Tests Failed"_s));
    EXPECT_FALSE(ToolResultRow::isFailure(u"All good"_s));

    EXPECT_EQ(ToolResultRow::toolLabel(u"write_file"_s), u"write file"_s);
    // An empty name is treated like a missing one, so the chip never ends up without text.
    EXPECT_EQ(ToolResultRow::toolLabel(u""_s), u"Tool result"_s);
    EXPECT_EQ(ToolResultRow::toolLabel(std::nullopt), u"Tool result"_s);

    EXPECT_EQ(ToolResultRow::lineCount(u"one line"_s), 1);
    // Lines are the breaks plus one: "a\nb\n" has two breaks and counts as 3, the empty end
    // included.
    EXPECT_EQ(ToolResultRow::lineCount(u"a\nb\n"_s), 3);
}

TEST(ToolResultRowRules, CompilerDiagnosticsAreReadInOutputOrder) {
    const QList<ToolResultDiagnostic> diagnostics = parseCompilerDiagnostics(
        u"Compiling...\n  /src/app/main.cpp:12:5: error: expected ';'\nx.h:3:1: warning: unused\n"
        u"x.h:4:2: note: declared here\nlinker done"_s);
    // The size is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(diagnostics.size(), 3);
    EXPECT_EQ(diagnostics[0], (ToolResultDiagnostic{u"/src/app/main.cpp"_s, 12, u"expected ';'"_s,
                                                    ToolResultDiagnostic::Severity::error}));
    EXPECT_EQ(diagnostics[1].severity, ToolResultDiagnostic::Severity::warning);
    EXPECT_EQ(diagnostics[2].severity, ToolResultDiagnostic::Severity::note);
    EXPECT_TRUE(parseCompilerDiagnostics(u"no diagnostics here"_s).isEmpty());
}

class ToolResultRowTest : public testing::Test {
protected:
    // Shows a row for a tool message that carries no stored outcome, so its badge follows the
    // words of the content. The returned row must not outlive the fixture, whose theme it was
    // built with.
    std::unique_ptr<ToolResultRow> makeRow(const QString& content, std::optional<QString> name,
                                           std::optional<QString> summary = std::nullopt,
                                           std::shared_ptr<ToolResultRowState> state = nullptr) {
        // The row is given the fixture's clock, which is why clock.advance() in a test can end the
        // row's copy confirmation.
        auto row = std::make_unique<ToolResultRow>(
            theme, Message::make(Message::Role::tool, content, u"c1"_s), std::move(name), std::move(summary),
            std::move(state), ToolResultRowServices{.clock = clock, .defaults = defaults});
        row->resize(600, 300);
        row->show();
        return row;
    }

    // Gives one error line per number, joined without a final break. Every %1 takes the same
    // value, so i = 3 gives "/work/src/file3.cpp:3:2: error: problem 3".
    static QString diagnosticsOutput(int count) {
        QStringList lines;
        for (int i = 1; i <= count; ++i) {
            lines.append(u"/work/src/file%1.cpp:%1:2: error: problem %1"_s.arg(i));
        }
        return lines.join(u'\n');
    }

    // The order of these members matters: the settings path comes from the folder, and the theme
    // is built from the settings. They are destroyed in reverse, so the folder goes last.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(u"defaults.json"_s)};
    ThemeManager theme{defaults};
    ManualClock clock;
};

TEST_F(ToolResultRowTest, AnUnmatchedResultShowsTheGenericChipAndTheRawOutput) {
    auto row = makeRow(u"plain output"_s, std::nullopt);
    const auto* chip = row->findChild<MessageRowButton*>(u"ToolChip"_s);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->textLabel()->text(), u"Tool result"_s);
    EXPECT_EQ(chip->glyph()->symbol(), u"wrench"_s);
    EXPECT_EQ(row->findChild<QLabel*>(u"ToolArgSummary"_s), nullptr);
    // One line of output gets no count label; the label is looked for again below with three
    // lines.
    EXPECT_EQ(row->findChild<QLabel*>(u"ToolLineCount"_s), nullptr);
    // The lookup without a name yields the outcome badge, while the chip's wrench is reached
    // through chip->glyph().
    EXPECT_EQ(row->findChild<MessageRowGlyph*>()->symbol(), u"checkmark"_s);

    EXPECT_FALSE(row->isExpanded());
    // The box exists only while the row is open: it is null before the first click and null again
    // after the second, so a pointer to it must not be kept across a toggle.
    EXPECT_EQ(row->outputBox(), nullptr);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    ASSERT_TRUE(row->isExpanded());
    ASSERT_NE(row->outputBox(), nullptr);
    EXPECT_EQ(row->outputBox()->toPlainText(), u"plain output"_s);
    EXPECT_NE(row->copyButton(), nullptr);
    QTest::mouseClick(row->headerButton(), Qt::LeftButton);
    EXPECT_EQ(row->outputBox(), nullptr);
}

TEST_F(ToolResultRowTest, AFailedResultGetsTheCrossAndTheLineCount) {
    // The content holds "error", which gives the cross, and ends in a break, which makes the count
    // 3 rather than 2.
    auto row = makeRow(u"error: missing\nsecond\n"_s, u"read_file"_s, u"{\"path\":\"a\"}"_s);
    EXPECT_EQ(row->findChild<MessageRowGlyph*>()->symbol(), u"xmark"_s);
    ASSERT_NE(row->findChild<QLabel*>(u"ToolLineCount"_s), nullptr);
    EXPECT_EQ(row->findChild<QLabel*>(u"ToolLineCount"_s)->text(), u"3 lines"_s);
    const QLabel* summary = row->findChild<QLabel*>(u"ToolArgSummary"_s);
    ASSERT_NE(summary, nullptr);
    // Plain text keeps the label from reading arguments that contain markup as rich text.
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    EXPECT_EQ(summary->text(), u"{\"path\":\"a\"}"_s);
}

// A refusal or denial says none of the words the text rule looks for; its
// outcome draws it as the failure it is, down to the badge's pixels, and a
// success that quotes an error stays a success.
TEST_F(ToolResultRowTest, TheStoredOutcomeDecidesTheBadgeOverTheWords) {
    // The last two cases have no outcome and fall back to the words, with the opposite results: "0
    // errors" fails, and a denial passes because it has none of the failure words.
    const struct {
        std::optional<ToolOutcome> outcome;
        QString content;
        bool failed;
    } cases[] = {
        {ToolOutcome::denied, u"Command denied by user: /usr/bin/mkdir"_s, true},
        {ToolOutcome::refused, u"Command not allowed by exec approvals: /usr/bin/rmdir"_s, true},
        {ToolOutcome::nonZeroExit, u"\n[Exit code: 1]"_s, true},
        {ToolOutcome::succeeded, u"3 tests, 0 errors"_s, false},
        {std::nullopt, u"3 tests, 0 errors"_s, true},
        {std::nullopt, u"Command denied by user: /usr/bin/mkdir"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        Message message = Message::make(Message::Role::tool, c.content, u"c1"_s);
        // The outcome has to be in the message before the row is built from it, which makeRow has
        // no parameter for.
        message.toolOutcome = c.outcome;
        ToolResultRow row(theme, message, u"run_command"_s, std::nullopt, nullptr,
                          ToolResultRowServices{.clock = clock, .defaults = defaults});
        row.resize(600, 60);
        row.show();
        auto* badge = row.findChild<MessageRowGlyph*>();
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->symbol(), c.failed ? u"xmark"_s : u"checkmark"_s);
        const QImage drawn = row.grab().toImage();
        // The grabbed image counts device pixels and the badge logical ones. At a ratio of 2, a
        // badge at (10, 20) of 16 by 16 is searched from (20, 40) over 32 by 32.
        const QRect area(badge->mapTo(&row, QPoint(0, 0)) * drawn.devicePixelRatio(),
                         badge->size() * drawn.devicePixelRatio());
        // Somewhere in the badge the failure red, or the success green, is painted.
        bool found = false;
        // QRect's right() and bottom() are the last pixels inside, hence <=. The search ends at
        // the first match.
        for (int x = area.left(); x <= area.right() && !found; ++x) {
            for (int y = area.top(); y <= area.bottom() && !found; ++y) {
                const QColor pixel = drawn.pixelColor(x, y);
                // The margins rule out greys, whose channels are equal, and faint tints. (220, 60,
                // 50) passes as red; (40, 180, 140) passes as green, being 140 above red and 40
                // above blue.
                found = c.failed ? pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60
                                 : pixel.green() > pixel.red() + 40 && pixel.green() > pixel.blue() + 20;
            }
        }
        EXPECT_TRUE(found) << "no pixel of the outcome's colour in the badge";
    }
}

TEST_F(ToolResultRowTest, ABuildToolListsTenDiagnosticsAndCountsTheRest) {
    struct Case {
        int diagnostics;
        std::optional<QString> overflow;
    };
    // Twelve diagnostics leave 12 - 10 = 2 for the overflow line; exactly ten fill the list, and
    // no overflow line may appear.
    for (const Case& c : {Case{12, u"\u2026 and 2 more"_s}, Case{10, std::nullopt}}) {
        SCOPED_TRACE(c.diagnostics);
        auto row = makeRow(diagnosticsOutput(c.diagnostics), u"run_command"_s);
        row->toggleExpanded();
        EXPECT_EQ(row->shownDiagnostics().size(), 10);
        EXPECT_EQ(row->outputBox(), nullptr);
        EXPECT_EQ(row->findChildren<QWidget*>(u"DiagnosticLine"_s).size(), 10);
        const QLabel* overflow = row->findChild<QLabel*>(u"DiagnosticsOverflow"_s);
        EXPECT_EQ(overflow != nullptr, c.overflow.has_value());
        if (overflow) {
            EXPECT_EQ(overflow->text(), *c.overflow);
        }
        // Only the file's name is shown, with the line number after it.
        const QStringList texts = [&] {
            // The file name and the line number sit in separate labels. contains() compares whole
            // strings, so a label with the full path would not satisfy the check for "file1.cpp".
            QStringList all;
            for (const QLabel* label : row->findChildren<QLabel*>()) {
                all.append(label->text());
            }
            return all;
        }();
        EXPECT_TRUE(texts.contains(u"file1.cpp"_s));
        EXPECT_TRUE(texts.contains(u":1"_s));
    }
}

TEST_F(ToolResultRowTest, DiagnosticsOnlyForBuildToolsWithDiagnostics) {
    // The same kind of output that a build tool lists as diagnostics stays raw text here, because
    // the tool's name decides first.
    auto notBuild = makeRow(diagnosticsOutput(3), u"read_file"_s);
    notBuild->toggleExpanded();
    EXPECT_TRUE(notBuild->shownDiagnostics().isEmpty());
    EXPECT_NE(notBuild->outputBox(), nullptr);

    // A build tool whose output has no diagnostic falls back to the output box, so opening the row
    // still shows something.
    auto quietBuild = makeRow(u"Build succeeded"_s, u"build_project"_s);
    quietBuild->toggleExpanded();
    EXPECT_NE(quietBuild->outputBox(), nullptr);
    EXPECT_NE(quietBuild->copyButton(), nullptr);
}

TEST_F(ToolResultRowTest, ACopyConfirmsForItsOwnOneAndAHalfSeconds) {
    auto row = makeRow(u"line one\nline two"_s, u"read_file"_s);
    row->toggleExpanded();
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"line one\nline two"_s);
    EXPECT_TRUE(row->copiedResult());
    EXPECT_EQ(row->copyButton()->accessibleName(), u"Copied"_s);

    clock.advance(1000ms);
    // This second copy at 1.0 s does not extend the confirmation. The first copy's end at 1.5 s
    // clears it, though the second is then only half a second old.
    row->copyResult();
    // The first copy's end still comes 1.5 s after it.
    clock.advance(500ms);
    EXPECT_FALSE(row->copiedResult());
    EXPECT_EQ(row->copyButton()->accessibleName(), u"Copy"_s);
    // The clock reaches 2.5 s, when the second copy's own end would fall due; the button must
    // still read as not copied.
    clock.advance(1000ms);
    EXPECT_FALSE(row->copiedResult());
}

TEST_F(ToolResultRowTest, TheOutputBoxStopsGrowingAtItsCap) {
    QStringList lines;
    for (int i = 0; i < 400; ++i) {
        lines.append(u"output line %1"_s.arg(i));
    }
    auto row = makeRow(lines.join(u'\n'), u"read_file"_s);
    row->toggleExpanded();
    // Posted layout events have to be handled first, or the height read below could be one from
    // before the layout.
    QCoreApplication::processEvents();
    EXPECT_EQ(row->outputBox()->height(), ToolResultRow::kOutputBoxMaximumHeight);
}

TEST_F(ToolResultRowTest, TheOpenStateLivesInTheSharedState) {
    auto state = std::make_shared<ToolResultRowState>();
    // This row is a temporary and is destroyed at the end of the statement, so the open state can
    // reach the next row only through the shared object.
    makeRow(u"x"_s, u"read_file"_s, std::nullopt, state)->toggleExpanded();
    EXPECT_TRUE(state->isExpanded);
    auto rebuilt = makeRow(u"x"_s, u"read_file"_s, std::nullopt, state);
    EXPECT_TRUE(rebuilt->isExpanded());
    EXPECT_NE(rebuilt->outputBox(), nullptr);
}

} // namespace
} // namespace tolva
