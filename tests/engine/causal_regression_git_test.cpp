// The regression tracker on a real repository, through the application's git runner.

#include "brain/causal_regression_tracker.h"
#include "git_history_fixture.h"
#include "history_git.h"
#include "support/fixed_dates.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "tools/exec/git_options.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

using test::kNow;

// The repository and its git configuration are built once and shared by the suite, which works
// because the tests only query the history. The clock, policy folder, runner and tracker are new
// for each test, so the last analysis and the list of started commands begin empty.
class RegressionTraceOfARepository : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created before the repository and released after it, so it is alive for every git
        // command of the suite.
        quiet = std::make_unique<test::QuietGitConfiguration>();
        repository = std::make_unique<test::GitHistoryFixture>(kNow);
    }
    static void TearDownTestSuite() {
        repository.reset();
        quiet.reset();
    }

    std::optional<RegressionAnalysis> analyze(const QString& error, const QString& folder) {
        // Blocks until the coroutine finishes, which lets the tests read the result, the log and
        // the tracker's state straight afterwards.
        return QCoro::waitFor(tracker.analyze(error, QStringLiteral("run_build"), folder));
    }
    QString shortHash(const QString& revision) const {
        // Git picks the abbreviation length for the repository, so the expected text asks git
        // instead of cutting the hash at a fixed width.
        return repository->git({QStringLiteral("rev-parse"), QStringLiteral("--short"), revision});
    }

    static inline std::unique_ptr<test::QuietGitConfiguration> quiet;
    static inline std::unique_ptr<test::GitHistoryFixture> repository;

    // Order matters from here on: the history helper is built from the clock and the policy
    // folder, the runner is a reference into that helper, and the tracker takes the runner.
    // Destruction runs the other way round.
    ManualClock clock{kNow};
    QTemporaryDir policyFolder;
    test::HistoryGit history{policyFolder.filePath(QStringLiteral("exec-approvals.json")), clock};
    GitCommandRunner& runner = history.runner();
    CausalRegressionTracker tracker{runner, clock};
};

TEST_F(RegressionTraceOfARepository, AnErrorInAFileSuspectsTheCommitThatBrokeIt) {
    const std::optional<RegressionAnalysis> analysis =
        analyze(QStringLiteral("Sources/Parser.swift:12: error: use of unresolved identifier 'tokenize'"),
                repository->path());
    ASSERT_TRUE(analysis.has_value());
    ASSERT_TRUE(analysis->suspectedCommit.has_value());
    const QString broke = repository->git({QStringLiteral("rev-parse"), QStringLiteral("main")});
    EXPECT_EQ(analysis->suspectedCommit->hash, broke);
    EXPECT_EQ(analysis->suspectedCommit->message, test::GitHistoryFixture::kBreakingSubject);
    EXPECT_EQ(analysis->analysisMethod, RegressionAnalysis::AnalysisMethod::fileHistory);
    // Ages are counted from the manual clock, which stands at the same kNow the repository was
    // built with, so "2h ago" does not drift with the real time. The percent sign in "100%"
    // survives the arg call because no digit follows it.
    EXPECT_EQ(analysis->markdownSummary(clock.now()),
              QStringLiteral("**Regression Analysis** (confidence: 100%)\n"
                             "\n"
                             "**Suspected cause:** commit `%1` by Ben\n"
                             "  *Parser: wip temp workaround | skip checks*\n"
                             "  2h ago\n"
                             "  Changed files:\n"
                             "  - `Sources/Parser.swift`\n"
                             "\n"
                             "**Other potentially related commits:**\n"
                             "- `%2` Parser: tune rule 1 (1d ago)\n"
                             "- `%3` Parser: tune rule 2 (2d ago)\n"
                             "- `%4` Parser: tune rule 3 (3d ago)")
                  .arg(shortHash(broke), shortHash(repository->hashOf(QStringLiteral("Parser: tune rule 1"))),
                       shortHash(repository->hashOf(QStringLiteral("Parser: tune rule 2"))),
                       shortHash(repository->hashOf(QStringLiteral("Parser: tune rule 3")))));
}

TEST_F(RegressionTraceOfARepository, AFileWithoutHistoryFallsBackToTheTwentyNewestCommits) {
    const std::optional<RegressionAnalysis> analysis =
        analyze(QStringLiteral("Sources/Missing.swift:3: error: expected expression"), repository->path());
    ASSERT_TRUE(analysis.has_value());
    const QStringList newest = repository
                                   ->git({QStringLiteral("log"), QStringLiteral("-n"), QStringLiteral("20"),
                                          QStringLiteral("--format=%H")})
                                   .split(u'\n');
    // Exactly 20 also shows that the output carries no trailing newline, which would add an empty
    // entry and make it 21.
    ASSERT_EQ(newest.size(), 20);
    EXPECT_THAT(newest, Contains(analysis->suspectedCommit->hash));
    for (const SuspectedCommit& related : analysis->relatedCommits) {
        EXPECT_THAT(newest, Contains(related.hash));
    }
    // The folder line follows directly after "-n 20", so the last command started had no path
    // filter: it read the whole history, not that of Missing.swift.
    EXPECT_THAT(history.asked().started.last().toStdString(),
                HasSubstr((GitOptions::readOnly().join(u' ') +
                           QStringLiteral(" log --pretty=format:%H|%h|%an|%aI|%s --name-only -n 20\nin ") +
                           repository->path())
                              .toStdString()));
}

TEST_F(RegressionTraceOfARepository, AFolderOutsideAnyRepositoryGivesNoAnalysis) {
    QTemporaryDir outside;
    // Must exist before the analysis runs, or the message would be logged uncaptured.
    test::LogCapture log;
    EXPECT_EQ(analyze(QStringLiteral("Sources/App.swift:1: error: boom"), outside.path()), std::nullopt);
    EXPECT_THAT(log.text("com.tolva.app.general"),
                HasSubstr("CausalRegressionTracker: No relevant commits found"));
    // Giving up early must still clear the busy state and leave no stored analysis.
    EXPECT_FALSE(tracker.isAnalyzing());
    EXPECT_EQ(tracker.lastAnalysis(), std::nullopt);
}

} // namespace
} // namespace tolva
