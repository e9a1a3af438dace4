/*
 * Checks how an error text is tied to the commits that may have caused it. File paths and quoted
 * symbols are pulled out of the text, git log output is read into commits, and both meet in the
 * scoring, which adds up parts and sorts the commits. The last tests cover the note that presents
 * the outcome. Each call that needs the time gets the same fixed moment, so ages and scores do not
 * depend on when the tests run.
 */
#include "brain/regression_evidence.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The commit ages below are counted back from this moment. Reading the real clock in a test
// instead would let a commit drift over an age limit and change its score or its "ago" text.
const Date kNow = Date::fromReferenceSeconds(780000000);

// Builds a commit of a chosen age with a fresh id. The author is fixed, and the note test further
// down expects that name in its text.
SuspectedCommit commit(const QString& shortHash, const QString& message, double hoursOld,
                       QStringList files = {}) {
    SuspectedCommit c;
    c.id = QUuid::createUuid();
    c.hash = shortHash + QStringLiteral("0000");
    c.shortHash = shortHash;
    c.author = QStringLiteral("Ada");
    c.message = message;
    // An age of 10 puts the date 36000 seconds before kNow; a negative age puts it in the future,
    // which the age test uses.
    c.date = kNow.addingSeconds(-hoursOld * 3600);
    c.changedFiles = std::move(files);
    return c;
}

TEST(RegressionEvidence, FilePathsComeFromPathsWithLineNumbersAndFromFailedTestCases) {
    struct Case {
        const char* error;
        QStringList expected;
    };
    // The expected lists are compared in order, so a case with two paths also fixes which comes
    // first. In the case that finds nothing, the file name has no slash and a space parts the
    // colon from the number.
    const QList<Case> cases{
        {"/Users/ada/App/Sources/Widget.swift:12:5: error: missing return",
         {QStringLiteral("/Users/ada/App/Sources/Widget.swift")}},
        // Not anchored: the first expression finds the part from the inner "/" on.
        {"Sources/App/Widget.swift:12: error",
         {QStringLiteral("/App/Widget.swift"), QStringLiteral("Sources/App/Widget.swift")}},
        {"Test Case 'WidgetTests.testLayout()' failed", {QStringLiteral("WidgetTests")}},
        {"error: no file named here\nWidget.swift: 12", {}},
        // One path per expression and line; the same path twice counts once.
        {"/a/b.c:1 /a/d.c:2\r/a/b.c:3", {QStringLiteral("/a/b.c")}},
    };
    for (const Case& c : cases) {
        // No such project folder is expected to exist, so a relative path comes back as written
        // instead of joined to the project.
        EXPECT_EQ(RegressionEvidence::filePaths(QString::fromUtf8(c.error), QStringLiteral("/nowhere")),
                  c.expected)
            << c.error;
    }
}

TEST(RegressionEvidence, ARelativePathIsJoinedToTheProjectWhenTheFileIsThere) {
    test::TemporaryHome home;
    // The file has to be there before the paths are read, since only an existing file makes the
    // relative path absolute. The shorter "/App/Widget.swift" begins with a slash and stays as
    // found.
    home.write(QStringLiteral("project/Sources/App/Widget.swift"), "struct Widget {}\n");
    const QString project = home.file(QStringLiteral("project"));
    EXPECT_THAT(
        RegressionEvidence::filePaths(QStringLiteral("Sources/App/Widget.swift:3:1: error: x"), project),
        ElementsAre(QStringLiteral("/App/Widget.swift"),
                    project + QStringLiteral("/Sources/App/Widget.swift")));
}

// Three letters is the least that counts: 'ab' gives nothing. Short quoted words would otherwise
// match too many commit messages.
TEST(RegressionEvidence, SymbolsAreQuotedIdentifiersLongerThanTwoCharacters) {
    EXPECT_THAT(RegressionEvidence::symbols(QStringLiteral("error: use of undeclared identifier 'fooBar'")),
                ElementsAre(QStringLiteral("fooBar")));
    EXPECT_THAT(RegressionEvidence::symbols(QStringLiteral("error: use of undeclared identifier 'ab'")),
                IsEmpty());
    // One line can give two symbols, as the first does. The last gives none: its word opens with a
    // backtick, so it holds a single straight quote. The order of the symbols is left open here.
    EXPECT_THAT(RegressionEvidence::symbols(
                    QStringLiteral("error: value of type 'Widget' has no member 'frobnicate'\n"
                                   "error: cannot find type 'Gadget' in scope\n"
                                   "undefined reference to `main'")),
                UnorderedElementsAre(QStringLiteral("Widget"), QStringLiteral("frobnicate"),
                                     QStringLiteral("Gadget")));
    // The word must be lower case and the line must hold two quotes.
    EXPECT_THAT(RegressionEvidence::symbols(QStringLiteral("Unresolved 'thing'\nundeclared 'thing")),
                IsEmpty());
}

// A header line has five parts split by "|", and the lines after it are that commit's files until
// the next header. The subject comes last, so a "|" inside it stays part of the message. A file
// line before the first header belongs to no commit and is dropped; blank lines are skipped and
// names trimmed.
TEST(RegressionEvidence, GitLogOutputReadsAsCommitsWithTheirFiles) {
    const QString output =
        QStringLiteral("stray.txt\n"
                       "aaaa1111|aaaa|Ada Lovelace|2025-09-30T10:00:00+02:00|Fix the widget | again\n"
                       "Sources/Widget.swift\n"
                       "  Tests/WidgetTests.swift  \n"
                       "\n"
                       "bbbb2222|bbbb|Grace|not a date|Initial\n");
    const QList<SuspectedCommit> commits = RegressionEvidence::parseGitLog(output, kNow);
    ASSERT_EQ(commits.size(), 2);
    EXPECT_EQ(commits[0].hash, QStringLiteral("aaaa1111"));
    EXPECT_EQ(commits[0].shortHash, QStringLiteral("aaaa"));
    EXPECT_EQ(commits[0].author, QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(commits[0].message, QStringLiteral("Fix the widget | again"));
    // The offset counts: 10:00 at +02:00 is 08:00 UTC.
    EXPECT_EQ(commits[0].date,
              Date::fromDateTime(QDateTime::fromString(QStringLiteral("2025-09-30T08:00:00Z"), Qt::ISODate)));
    EXPECT_THAT(commits[0].changedFiles, ElementsAre(QStringLiteral("Sources/Widget.swift"),
                                                     QStringLiteral("Tests/WidgetTests.swift")));
    // Parsing leaves the score at zero; scoreCommits fills it in later.
    EXPECT_EQ(commits[0].relevanceScore, 0.0);
    EXPECT_EQ(commits[0].relevantDiff, std::nullopt);
    // A date that cannot be read becomes the time passed in, so the commit is kept but looks brand
    // new.
    EXPECT_EQ(commits[1].date, kNow);
    EXPECT_THAT(commits[1].changedFiles, IsEmpty());
    EXPECT_NE(commits[0].id, commits[1].id);
    EXPECT_THAT(RegressionEvidence::parseGitLog(QStringLiteral("only\nfile names\n"), kNow), IsEmpty());
}

TEST(RegressionEvidence, ScoresAddFileNameSymbolRecencyAndRiskParts) {
    struct Case {
        const char* name;
        // This member hides the helper function of the same name only inside the struct; the table
        // below still calls the helper.
        SuspectedCommit commit;
        QStringList files;
        QStringList symbols;
        double expected;
    };
    // Most cases are 100 hours old, an age that adds nothing, so the other parts show alone. The
    // last piles up two matching files, no age and several risk words, and must stop at exactly
    // 1.0.
    const QList<Case> cases{
        {"ten hours old", commit("a", "Tidy up", 10), {}, {}, 0.15},
        {"old revert and fix", commit("b", "Revert the fix", 50), {}, {}, 0.2},
        // "prefix" holds "fix".
        {"risk word inside a word", commit("c", "Prefix names", 100), {}, {}, 0.1},
        {"symbol in the message",
         commit("d", "Rename makeWidget", 100),
         {},
         {QStringLiteral("makeWidget")},
         0.2},
        // The named path ends with the changed file (0.3) and the names agree (0.15).
        {"file and name",
         commit("e", "Change", 100, {QStringLiteral("Sources/Widget.swift")}),
         {QStringLiteral("/p/Sources/Widget.swift")},
         {},
         0.45},
        // A changed file that ends with a named test class matches it, and so does its name.
        {"test class",
         commit("f", "Change", 100, {QStringLiteral("Tests/WidgetTests")}),
         {QStringLiteral("WidgetTests")},
         {},
         0.45},
        {"capped",
         commit("g", "wip hack fix bug temp", 0, {QStringLiteral("a.c"), QStringLiteral("b.c")}),
         {QStringLiteral("/x/a.c"), QStringLiteral("/x/b.c")},
         {},
         1.0},
    };
    for (const Case& c : cases) {
        const QList<SuspectedCommit> scored =
            RegressionEvidence::scoreCommits({c.commit}, c.files, c.symbols, kNow);
        ASSERT_EQ(scored.size(), 1);
        // Sums of tenths are not exact in a double, so the scores are compared with a small
        // tolerance.
        EXPECT_NEAR(scored[0].relevanceScore, c.expected, 1e-9) << c.name;
        // Scoring gives back commits with new ids, so a scored commit cannot be matched to its
        // input by id.
        EXPECT_NE(scored[0].id, c.commit.id) << c.name;
    }
}

// Both old commits get the same score, and only a stable sort is sure to leave old1 before old2.
// The one-hour-old commit gains the recency part and moves to the front.
TEST(RegressionEvidence, ScoredCommitsAreSortedHighestFirstAndTiesKeepTheirOrder) {
    const QList<SuspectedCommit> scored = RegressionEvidence::scoreCommits(
        {commit("old1", "a", 100), commit("new", "b", 1), commit("old2", "c", 100)}, {}, {}, kNow);
    QStringList order;
    for (const SuspectedCommit& c : scored) {
        order.append(c.shortHash);
    }
    EXPECT_THAT(order, ElementsAre(QStringLiteral("new"), QStringLiteral("old1"), QStringLiteral("old2")));
}

// Parts of a unit are dropped, not rounded: 1.5 hours reads as 1h and 50 hours as 2d. A date two
// hours ahead reads as 0m instead of a negative age.
TEST(RegressionAnalysisNote, AgesAreWholeMinutesHoursOrDays) {
    SuspectedCommit recent;
    recent.date = kNow.addingSeconds(-59 * 60);
    EXPECT_EQ(recent.timeAgo(kNow), QStringLiteral("59m ago"));
    EXPECT_EQ(commit("a", "m", 1.5).timeAgo(kNow), QStringLiteral("1h ago"));
    EXPECT_EQ(commit("a", "m", 50).timeAgo(kNow), QStringLiteral("2d ago"));
    EXPECT_EQ(commit("a", "m", -2).timeAgo(kNow), QStringLiteral("0m ago"));
}

TEST(RegressionAnalysisNote, NamesTheSuspectItsFilesAndTheRelatedCommits) {
    RegressionAnalysis analysis;
    // 55.5 percent is shown as 55, so the fraction is cut off. The 0.7 further down must still
    // give 70, which a plain cut of a value just below it would miss.
    analysis.confidence = 0.555;
    // Six files go in and five are listed, so f.c is missing from the expected text.
    SuspectedCommit suspect =
        commit("abc1234", "Break the widget", 2, {"a.c", "b.c", "c.c", "d.c", "e.c", "f.c"});
    analysis.suspectedCommit = suspect;
    analysis.relatedCommits = {commit("def5678", "Tidy", 30), commit("0123abc", "Older", 72)};
    EXPECT_EQ(analysis.markdownSummary(kNow), QStringLiteral("**Regression Analysis** (confidence: 55%)\n"
                                                             "\n"
                                                             "**Suspected cause:** commit `abc1234` by Ada\n"
                                                             "  *Break the widget*\n"
                                                             "  2h ago\n"
                                                             "  Changed files:\n"
                                                             "  - `a.c`\n"
                                                             "  - `b.c`\n"
                                                             "  - `c.c`\n"
                                                             "  - `d.c`\n"
                                                             "  - `e.c`\n"
                                                             "\n"
                                                             "**Other potentially related commits:**\n"
                                                             "- `def5678` Tidy (1d ago)\n"
                                                             "- `0123abc` Older (3d ago)"));

    RegressionAnalysis none;
    none.confidence = 0.7; // stored as 0.69999...
    EXPECT_EQ(none.markdownSummary(kNow),
              QStringLiteral(
                  "**Regression Analysis** (confidence: 70%)\n\nCould not identify a specific commit. The "
                  "issue may predate recent history."));
}

} // namespace
} // namespace tolva
