/*
 * Runs CausalRegressionTracker against a scripted git and a manual clock, so that scores and ages
 * come out the same each time. An error text goes into analyze(); the files it names lead to one
 * history read each, and when it names only symbols, or the files have no history, the newest
 * commits are read instead. The commits found are scored, the best becomes the suspect and the
 * next ones are listed as related. The tests check the git arguments, the analysis, the busy
 * signal and what lastAnalysis() keeps.
 */
#include "brain/causal_regression_tracker.h"
#include "brain/regression_evidence.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Answers each history read with the log the test set for its path ("" for the
// read of the newest commits) and records what git was asked.
class ScriptedGit final : public GitCommandRunner {
public:
    struct Run {
        QStringList arguments;
        QString folder;
    };

    QCoro::Task<QString> run(QStringList arguments, QString folder, CancellationToken) override {
        runs.append({arguments, folder});
        // Only a read of one file carries "--", with the path after it. A read without it is
        // looked up under QString(), so logs[QString()] stands for the newest commits. A path that
        // was not set gives an empty log.
        const QString path = arguments.contains(QStringLiteral("--")) ? arguments.last() : QString();
        co_return logs.value(path);
    }

    QHash<QString, QString> logs;
    QList<Run> runs;
};

// Builds one commit line, for example bbb0000|bbb|author|time|Quick fix, with the long hash before
// the short one. The time is written in whole seconds. The caller adds the changed files on lines
// of their own.
QString header(const QString& hash, const QString& subject, Date date) {
    return hash + QStringLiteral("0000|") + hash + QStringLiteral("|Ada|") +
           date.toDateTime().toString(Qt::ISODate) + u'|' + subject + u'\n';
}

// The full command expected for one file: at most ten commits, and "--" so that git reads what
// follows as a path and not as a revision.
QStringList fileLog(const QString& path) {
    return {QStringLiteral("log"),
            RegressionEvidence::kLogFormat,
            QStringLiteral("--name-only"),
            QStringLiteral("-n"),
            QStringLiteral("10"),
            QStringLiteral("--"),
            path};
}

class RegressionTracker : public ::testing::Test {
protected:
    std::optional<RegressionAnalysis> analyze(const QString& error,
                                              const QString& folder = QStringLiteral("/proj")) {
        // waitFor() blocks until the coroutine is done, so the tests can read the result like that
        // of a plain call.
        return QCoro::waitFor(tracker.analyze(error, QStringLiteral("run_tests"), folder));
    }
    Date hoursAgo(double hours) const { return clock.now().addingSeconds(-hours * 3600); }

    // Members are built in the order written: clock and git must exist before the tracker that
    // uses them, and the tracker before the spy that connects to it.
    ManualClock clock{Date::fromReferenceSeconds(780000000)};
    ScriptedGit git;
    CausalRegressionTracker tracker{git, clock};
    QSignalSpy analyzing{&tracker, &CausalRegressionTracker::isAnalyzingChanged};
};

TEST_F(RegressionTracker, NoErrorTextOrNoFolderIsRefusedAtOnce) {
    EXPECT_EQ(analyze(QString()), std::nullopt);
    EXPECT_EQ(analyze(QStringLiteral("/a/b.c:1: error"), QString()), std::nullopt);
    EXPECT_THAT(git.runs, IsEmpty());
    // The refusal comes before the busy flag is raised, so its signal does not fire.
    EXPECT_EQ(analyzing.count(), 0);
}

TEST_F(RegressionTracker, AnErrorThatNamesNothingAsksNoGit) {
    test::LogCapture log;
    EXPECT_EQ(analyze(QStringLiteral("Error: 3 tests failed")), std::nullopt);
    EXPECT_THAT(git.runs, IsEmpty());
    EXPECT_THAT(log.text("com.tolva.app.general"),
                HasSubstr("CausalRegressionTracker: No files or symbols found in error output"));
    EXPECT_FALSE(tracker.isAnalyzing());
    // Here the flag went up and down again, with one signal for each change.
    EXPECT_EQ(analyzing.count(), 2);
}

TEST_F(RegressionTracker, TheNamedFilesHistoriesAreScoredAndTheBestCommitIsTheSuspect) {
    // The project's own file goes to git relative to it; another folder's
    // path, even one whose name starts like the project's, goes unchanged.
    git.logs[QStringLiteral("Sources/Widget.swift")] =
        header(QStringLiteral("aaa"), QStringLiteral("Tidy"), hoursAgo(100)) +
        QStringLiteral("Sources/Widget.swift\n\n") +
        header(QStringLiteral("bbb"), QStringLiteral("Quick fix"), hoursAgo(2)) +
        QStringLiteral("Sources/Widget.swift\n");
    git.logs[QStringLiteral("/proj2/Other.swift")] =
        header(QStringLiteral("bbb"), QStringLiteral("Quick fix"), hoursAgo(2)) +
        QStringLiteral("Sources/Widget.swift\n");
    // These four list no files, are equally old and share a subject, so they score the same. c1
    // and c2 are the ones expected below because ties keep the order of the log.
    for (const char* hash : {"c1", "c2", "c3", "c4"}) {
        git.logs[QStringLiteral("/proj2/Other.swift")] +=
            header(QString::fromLatin1(hash), QStringLiteral("Old"), hoursAgo(200));
    }
    const QString error =
        QStringLiteral("/proj/Sources/Widget.swift:12: error: boom\n/proj2/Other.swift:3: note\n") +
        QString(600, u'x');

    test::LogCapture log;
    const std::optional<RegressionAnalysis> analysis = analyze(error);
    ASSERT_TRUE(analysis.has_value());
    ASSERT_EQ(git.runs.size(), 2);
    EXPECT_EQ(git.runs[0].arguments, fileLog(QStringLiteral("Sources/Widget.swift")));
    EXPECT_EQ(git.runs[0].folder, QStringLiteral("/proj"));
    EXPECT_EQ(git.runs[1].arguments, fileLog(QStringLiteral("/proj2/Other.swift")));

    // bbb: the file (0.3), its name (0.15), 2 hours old (0.19), "fix" (0.1).
    ASSERT_TRUE(analysis->suspectedCommit.has_value());
    EXPECT_EQ(analysis->suspectedCommit->shortHash, QStringLiteral("bbb"));
    // 0.3 + 0.15 + 0.19 + 0.1 = 0.74, compared with a small tolerance because the sum is in
    // floating point.
    EXPECT_NEAR(analysis->confidence, 0.74, 1e-9);
    QStringList related;
    for (const SuspectedCommit& commit : analysis->relatedCommits) {
        related.append(commit.shortHash);
    }
    // Found through both files, bbb is scored once; three related commits at most.
    EXPECT_THAT(related, ElementsAre(QStringLiteral("aaa"), QStringLiteral("c1"), QStringLiteral("c2")));
    EXPECT_EQ(analysis->analysisMethod, RegressionAnalysis::AnalysisMethod::fileHistory);
    EXPECT_EQ(analysis->errorMessage, error.left(500));
    EXPECT_EQ(analysis->timestamp, clock.now());
    EXPECT_EQ(tracker.lastAnalysis(), analysis);
    EXPECT_THAT(log.text("com.tolva.app.general"),
                HasSubstr("CausalRegressionTracker: Analysis complete. Top suspect: bbb (confidence: 74%)"));
    EXPECT_FALSE(tracker.isAnalyzing());
}

TEST_F(RegressionTracker, WithoutFilesTheNewestCommitsAreReadForTheSymbols) {
    // Both commits are equally old, so only the symbol in its subject can put bbb ahead of aaa,
    // which comes first in the log.
    git.logs[QString()] = header(QStringLiteral("aaa"), QStringLiteral("Add helper"), hoursAgo(100)) +
                          header(QStringLiteral("bbb"), QStringLiteral("Rename makeWidget"), hoursAgo(100));
    const std::optional<RegressionAnalysis> analysis =
        analyze(QStringLiteral("error: use of unresolved identifier 'makeWidget'"));
    ASSERT_TRUE(analysis.has_value());
    ASSERT_EQ(git.runs.size(), 1);
    EXPECT_THAT(git.runs[0].arguments,
                ElementsAre(QStringLiteral("log"), RegressionEvidence::kLogFormat,
                            QStringLiteral("--name-only"), QStringLiteral("-n"), QStringLiteral("20")));
    EXPECT_EQ(analysis->suspectedCommit->shortHash, QStringLiteral("bbb"));
    EXPECT_EQ(analysis->analysisMethod, RegressionAnalysis::AnalysisMethod::symbolTrace);
}

TEST_F(RegressionTracker, FilesWithoutHistoryFallBackToTheNewestCommits) {
    git.logs[QString()] = header(QStringLiteral("aaa"), QStringLiteral("Start"), hoursAgo(1));
    const std::optional<RegressionAnalysis> analysis = analyze(QStringLiteral("/proj/a.c:1: error"));
    ASSERT_TRUE(analysis.has_value());
    // First the history of a.c, which is empty, then the newest commits. The method stays
    // fileHistory, since the error did name a file.
    EXPECT_EQ(git.runs.size(), 2);
    EXPECT_EQ(analysis->analysisMethod, RegressionAnalysis::AnalysisMethod::fileHistory);
}

TEST_F(RegressionTracker, NoCommitsGiveNoAnalysisAndKeepTheLastOne) {
    git.logs[QString()] = header(QStringLiteral("aaa"), QStringLiteral("Start"), hoursAgo(1));
    const std::optional<RegressionAnalysis> first = analyze(QStringLiteral("/proj/a.c:1: error"));
    ASSERT_TRUE(first.has_value());
    // From here both the file's read and the fallback come back empty.
    git.logs.clear();

    test::LogCapture log;
    EXPECT_EQ(analyze(QStringLiteral("/proj/a.c:1: error")), std::nullopt);
    EXPECT_THAT(log.text("com.tolva.app.general"),
                HasSubstr("CausalRegressionTracker: No relevant commits found"));
    EXPECT_EQ(tracker.lastAnalysis(), first);
    EXPECT_FALSE(tracker.isAnalyzing());
}

TEST(RegressionTrackerWithoutGit, FindsNothing) {
    // Built without a git runner, the tracker ends with no analysis although the error names a
    // file and a folder is given.
    CausalRegressionTracker tracker;
    EXPECT_EQ(QCoro::waitFor(tracker.analyze(QStringLiteral("/p/a.c:1: error"), QStringLiteral("run_build"),
                                             QStringLiteral("/p"))),
              std::nullopt);
}

} // namespace
} // namespace tolva
