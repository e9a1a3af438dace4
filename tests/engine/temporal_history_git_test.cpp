// The temporal analysis of a real repository, read through the application's
// git runner.

#include "brain/temporal_code_intelligence_service.h"
#include "git_history_fixture.h"
#include "history_git.h"
#include "os/atomic_file.h"
#include "support/fixed_dates.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "tools/exec/git_options.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using Classification = FileTemporalProfile::Classification;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::kNow;

// Analyses real repositories with a clock the test controls. The two repositories are built once
// and shared by the suite, while the clock, policy folder, git recorder and service are new for
// each test, so run counts start at zero.
class TemporalHistoryOfARepository : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set up before the repositories and dropped after them, so the quiet configuration is in
        // force for as long as they exist.
        quiet = std::make_unique<test::QuietGitConfiguration>();
        repository = std::make_unique<test::GitHistoryFixture>(kNow);
        other = std::make_unique<test::GitHistoryFixture>(kNow);
    }
    static void TearDownTestSuite() {
        other.reset();
        repository.reset();
        quiet.reset();
    }
    // The cache file's place follows from the repository's path, which the tests share. A file
    // left by an earlier test could be taken as fresh and would spare the git run that the next
    // test counts.
    void SetUp() override {
        QFile::remove(TemporalCodeIntelligenceService::cacheFilePath(repository->path()));
        QFile::remove(TemporalCodeIntelligenceService::cacheFilePath(other->path()));
    }

    // Blocks until the analysis is done, so the snapshot can be read on the next line.
    void analyze(const QString& folder) { QCoro::waitFor(service.analyze(folder)); }
    qsizetype gitRuns() { return history.asked().started.size(); }
    // Needs a snapshot to be present and gives nullptr for a file it does not list. The pointer
    // leads into the snapshot's own list, so don't keep it across another analyze().
    const FileTemporalProfile* profile(const QString& relative) const {
        for (const FileTemporalProfile& p : service.snapshot()->profiles) {
            if (p.filePath == repository->path() + u'/' + relative) {
                return &p;
            }
        }
        return nullptr;
    }

    static inline std::unique_ptr<test::QuietGitConfiguration> quiet;
    static inline std::unique_ptr<test::GitHistoryFixture> repository;
    static inline std::unique_ptr<test::GitHistoryFixture> other;

    // Declared ahead of their users: the recorder takes the policy path and the clock, and the
    // service takes the recorder's runner and the same clock.
    ManualClock clock{kNow};
    QTemporaryDir policyFolder;
    test::HistoryGit history{policyFolder.filePath(QStringLiteral("exec-approvals.json")), clock};
    GitCommandRunner& runner = history.runner();
    TemporalCodeIntelligenceService service{runner, clock};
};

TEST_F(TemporalHistoryOfARepository, TheHistoryNamesItsHotspotAndItsAcceleratingDecayingAndCoupledFiles) {
    // Capturing starts before the analysis, as its log line is checked further down.
    test::LogCapture log;
    analyze(repository->path());
    ASSERT_TRUE(service.snapshot().has_value());
    EXPECT_EQ(service.snapshot()->workingDirectory, repository->path());
    EXPECT_EQ(service.snapshot()->generatedAt, kNow);

    // The count covers the whole log that was read, the velocity only its recent part, so a file
    // can have 3 changes and a velocity of 0.
    struct Expected {
        const char* path;
        Classification classification;
        qint64 changes;
        double velocity;
    };
    const Expected expected[] = {
        {"Sources/Core.swift", Classification::hotspot, 25, 1.25},
        {"Sources/Parser.swift", Classification::accelerating, 13, 3.25},
        {"Legacy/Old Module.swift", Classification::decaying, 3, 0},
        {"Sources/Model.swift", Classification::coupled, 4, 0},
        {"Sources/ModelStore.swift", Classification::coupled, 5, 0},
        {"Tests/CoreTests.swift", Classification::coupled, 3, 0},
        {"README.md", Classification::stable, 3, 0},
        // Kept as git printed it, quotes and escapes included.
        {"\"Docs/caf\\303\\251.md\"", Classification::stable, 1, 0.25},
        {"Feature/Side.swift", Classification::stable, 1, 0},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.path);
        const FileTemporalProfile* p = profile(QString::fromUtf8(e.path));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->classification, e.classification);
        EXPECT_EQ(p->changeCount, e.changes);
        EXPECT_DOUBLE_EQ(p->recentVelocity, e.velocity);
    }
    // The merge's own change is not in the log.
    EXPECT_EQ(service.snapshot()->profiles.size(), std::size(expected));
    // git log prints no file names for a merge commit by default, so a file touched only there
    // never reaches the analysis.
    EXPECT_EQ(profile(QStringLiteral("Feature/OnlyInMerge.swift")), nullptr);
    EXPECT_THAT(profile(QStringLiteral("Sources/Parser.swift"))->authors,
                ::testing::UnorderedElementsAre(QStringLiteral("Ada"), QStringLiteral("Ben")));
    EXPECT_EQ(profile(QStringLiteral("Legacy/Old Module.swift"))->lastChanged,
              kNow.addingSeconds(-(91 * test::GitHistoryFixture::kDay + 3 * test::GitHistoryFixture::kHour)));

    const QString root = repository->path() + u'/';
    // The strengths fit shared commits divided by the smaller change count. CoreTests has 3
    // changes against Core's 25 and still reaches 1.0, as 3 / 3; Model has 4 and ModelStore 5, and
    // 3 / 4 gives 0.75. The stronger pair comes first.
    EXPECT_THAT(
        service.snapshot()->couplingPairs,
        ElementsAre(TemporalSnapshot::CouplingEntry{root + QStringLiteral("Sources/Core.swift"),
                                                    root + QStringLiteral("Tests/CoreTests.swift"), 1.0},
                    TemporalSnapshot::CouplingEntry{root + QStringLiteral("Sources/Model.swift"),
                                                    root + QStringLiteral("Sources/ModelStore.swift"),
                                                    0.75}));
    // A coupled hotspot keeps its class and still lists its partner.
    EXPECT_EQ(profile(QStringLiteral("Sources/Core.swift"))->coupledFiles,
              QStringList{root + QStringLiteral("Tests/CoreTests.swift")});

    EXPECT_EQ(service.snapshot()->promptSummary(800, clock.now()), test::GitHistoryFixture::kPromptSummary);

    // git's read-only options first: no lock, monitor, hook or transport.
    ASSERT_EQ(gitRuns(), 1);
    // Command and folder are matched as one piece, so the order of the options, the limit of 500
    // commits and the folder git runs in are all fixed here.
    EXPECT_THAT(history.asked().started.first().toStdString(),
                HasSubstr((GitOptions::readOnly().join(u' ') +
                           QStringLiteral(" log --pretty=format:COMMIT|%H|%an|%aI --name-only -n 500\nin ") +
                           repository->path())
                              .toStdString()));
    EXPECT_THAT(log.text("com.tolva.app.general"),
                HasSubstr("TemporalCodeIntelligence: Analyzed 9 files, found 2 coupling pairs"));
    const auto cached = AtomicFile::read(TemporalCodeIntelligenceService::cacheFilePath(repository->path()));
    // Two layers are checked before the double dereference below: the read's own result and the
    // content inside it.
    ASSERT_TRUE(cached && *cached);
    EXPECT_EQ(decodeTemporalSnapshotJson(**cached), *service.snapshot());
    EXPECT_FALSE(service.isAnalyzing());
}

TEST_F(TemporalHistoryOfARepository, TheCacheFileIsUsedOnlyWhileFreshAndOnlyForItsOwnFolder) {
    analyze(repository->path());
    const TemporalSnapshot analysed = *service.snapshot();
    struct Case {
        const char* name;
        double age;
        QString folder;
        bool used;
    };
    // The limit is exclusive: 599 s still counts as fresh and 600 s does not. A negative age puts
    // the date after the clock's time, here 60 s ahead, and such a file is not used either.
    const Case cases[] = {
        {"599 s old", 599, repository->path(), true},
        {"600 s old", 600, repository->path(), false},
        {"dated in the future", -60, repository->path(), false},
        {"made for another folder", 10, QStringLiteral("/elsewhere/app"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporalSnapshot cached = analysed;
        cached.generatedAt = kNow.addingSeconds(-c.age);
        cached.workingDirectory = c.folder;
        // Cutting nine profiles down to one makes the cached snapshot differ from a new analysis,
        // so the last check can tell which of the two was used.
        cached.profiles.resize(1);
        // Written again for each case, because a case that ran git may have replaced the file with
        // its own result.
        ASSERT_TRUE(AtomicFile::write(TemporalCodeIntelligenceService::cacheFilePath(repository->path()),
                                      encodeTemporalSnapshotJson(cached)));
        // A new service: nothing in memory.
        TemporalCodeIntelligenceService fresh{runner, clock};
        const qsizetype before = gitRuns();
        QCoro::waitFor(fresh.analyze(repository->path()));
        EXPECT_EQ(gitRuns() - before, c.used ? 0 : 1);
        // A new analysis equals the first one in full, its date included, because the clock has
        // not moved.
        EXPECT_EQ(*fresh.snapshot(), c.used ? cached : analysed);
    }
}

TEST_F(TemporalHistoryOfARepository, ReturningToAFolderReadsItsCacheFileWithoutAThirdGitRun) {
    analyze(repository->path());
    clock.advance(std::chrono::seconds(100));
    analyze(other->path());
    // The other folder's snapshot has taken the place of the first in memory, so the way back at
    // 300 s has only the cache file to draw on.
    EXPECT_EQ(service.snapshot()->workingDirectory, other->path());
    clock.advance(std::chrono::seconds(200));
    analyze(repository->path());
    EXPECT_EQ(gitRuns(), 2);
    EXPECT_EQ(service.snapshot()->workingDirectory, repository->path());
    EXPECT_EQ(service.snapshot()->generatedAt, kNow);

    // From the file, the memory copy expires 600 s after the analysis, not
    // after the load.
    clock.advance(std::chrono::seconds(299));
    // 100 + 200 + 299 makes 599 s since the first analysis, the last second at which the copy is
    // still used.
    analyze(repository->path());
    EXPECT_EQ(gitRuns(), 2);
    clock.advance(std::chrono::seconds(1));
    // At 600 s the copy is too old, and the third git run dates the snapshot anew.
    analyze(repository->path());
    EXPECT_EQ(gitRuns(), 3);
    EXPECT_EQ(service.snapshot()->generatedAt, kNow.addingSeconds(600));
}

TEST_F(TemporalHistoryOfARepository, EachHistoryReadIsAProgramStartThePolicyDecides) {
    // Asked where the policy asks: the user sees git's whole read-only command
    // in the project; a refusal starts nothing and publishes nothing.
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask, .askOnMiss = true},
                                           policyFolder.filePath(QStringLiteral("exec-approvals.json"))));
    analyze(repository->path());
    // commands holds what the user was asked and gitRuns() counts what was started; here one
    // question was put and nothing ran.
    ASSERT_EQ(history.asked().commands.size(), 1);
    EXPECT_THAT(history.asked().commands.first().toStdString(),
                HasSubstr((GitOptions::readOnly().join(u' ') + QStringLiteral(" log ")).toStdString()));
    EXPECT_THAT(history.asked().commands.first().toStdString(),
                HasSubstr(("\nin " + repository->path()).toStdString()));
    EXPECT_EQ(gitRuns(), 0);
    EXPECT_FALSE(service.snapshot().has_value());

    // The refusal left no result behind, so analysing the same folder again leads to a second
    // question.
    history.asked().answer = SystemRunApprovalResponse::allowOnce;
    analyze(repository->path());
    EXPECT_EQ(gitRuns(), 1);
    EXPECT_TRUE(service.snapshot().has_value());

    // Strict refuses it without asking.
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::deny},
                                           policyFolder.filePath(QStringLiteral("exec-approvals.json"))));
    // The other folder has no snapshot or cache file yet, so only a git run could answer for it.
    analyze(other->path());
    // Still the two questions from the "ask" policy: the strict one added none.
    EXPECT_EQ(history.asked().commands.size(), 2);
    EXPECT_EQ(gitRuns(), 1);
    EXPECT_EQ(service.snapshot()->workingDirectory, repository->path());
}

TEST_F(TemporalHistoryOfARepository, AFolderOutsideAnyRepositoryKeepsThePreviousSnapshot) {
    analyze(repository->path());
    QTemporaryDir outside;
    // Made after the first analysis, so the capture holds only what the folder without history
    // logs.
    test::LogCapture log;
    analyze(outside.path());
    EXPECT_THAT(log.text("com.tolva.app.general"),
                HasSubstr("TemporalCodeIntelligence: No git history found"));
    EXPECT_EQ(service.snapshot()->workingDirectory, repository->path());
    EXPECT_FALSE(service.isAnalyzing());
}

} // namespace
} // namespace tolva
