/*
 * Checks how text in the form of a Git log becomes commits, and how commits become file profiles,
 * classes and coupled pairs. The first test hands a literal log to `parseGitLog`; the others build
 * their commits with `commitAt`, dated back from the constant `kNow`, pass them to `analyze` and
 * mostly look up the resulting profiles with `find`. The last test runs `analyze` on seeded random
 * commits and compares its result with `coupledByAllPairs`, a slower count written straight from
 * the coupling rule.
 */
#include "brain/temporal_history.h"
#include "support/fixed_dates.h"
#include "support/qt_printers.h"

#include <QRandomGenerator>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Classification = FileTemporalProfile::Classification;
using TemporalHistory::GitCommit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::kDay;
using test::kNow;

// A larger `daysAgo` is an older commit, and fractions of a day are allowed. The hash is the same
// for all of them, so tests that add several equal commits rely on each being counted by itself.
GitCommit commitAt(double daysAgo, QStringList files, const QString& author = QStringLiteral("Ada")) {
    return GitCommit{QStringLiteral("h"), author, kNow.addingSeconds(-daysAgo * kDay), std::move(files)};
}

// Looks under "/p/" whatever folder was analyzed, so it finds nothing unless the paths were joined
// with exactly one slash. The result points into `snapshot` and is null for an unknown path; it
// must not outlive that snapshot.
const FileTemporalProfile* find(const TemporalSnapshot& snapshot, const QString& relative) {
    for (const FileTemporalProfile& p : snapshot.profiles) {
        if (p.filePath == QStringLiteral("/p/") + relative) {
            return &p;
        }
    }
    return nullptr;
}

TEST(TemporalGitLog, HeadersOpenCommitsAndFileLinesFillThem) {
    // The C++ escapes leave real backslashes in the log: the quoted path reaches the parser as
    // `\303\251` and has to come out unchanged, quotes included. Blanks around a path are dropped,
    // but the one inside "Old Module" stays. The fifth field of "ddd" does not stop its header
    // from opening a commit, and with no line break at the end, that commit is closed by the end
    // of the text.
    const QString log = QStringLiteral("stray.swift\n"
                                       "\n"
                                       "COMMIT|aaa|Ada|2026-05-01T10:00:00+02:00\n"
                                       "  Sources/A.swift\t\n"
                                       "\"caf\\303\\251.md\"\n"
                                       "\n"
                                       "COMMIT|bbb|Ben|not a date\n"
                                       "COMMIT|ccc|Ada|2026-05-01T10:00:00.5Z\n"
                                       "B.swift\n"
                                       "COMMIT|short\n"
                                       "lost.swift\n"
                                       "COMMIT|ddd|Ada|2026-04-01T00:00:00Z|extra\n"
                                       "Legacy/Old Module.swift");
    // Passed in instead of read from a clock, so the date a commit falls back to can be compared
    // exactly.
    const Date parsedAt = Date::fromReferenceSeconds(1);
    const QList<GitCommit> commits = TemporalHistory::parseGitLog(log, parsedAt);
    // "bbb" lists no files, the short header opens nothing, the last commit counts.
    ASSERT_EQ(commits.size(), 3);
    EXPECT_EQ(commits[0],
              (GitCommit{QStringLiteral("aaa"),
                         QStringLiteral("Ada"),
                         Date::fromDateTime(
                             QDateTime::fromString(QStringLiteral("2026-05-01T08:00:00Z"), Qt::ISODate)),
                         {QStringLiteral("Sources/A.swift"), QStringLiteral("\"caf\\303\\251.md\"")}}));
    // Fractional seconds are not the internet form: the commit is dated now.
    EXPECT_EQ(commits[1].hash, QStringLiteral("ccc"));
    EXPECT_EQ(commits[1].date, parsedAt);
    EXPECT_EQ(commits[2].files, QStringList{QStringLiteral("Legacy/Old Module.swift")});

    // File lines with no header before them belong to no commit, so they yield nothing.
    EXPECT_THAT(TemporalHistory::parseGitLog(QStringLiteral("\n\n \na.swift\n"), parsedAt), IsEmpty());
}

TEST(TemporalAnalysis, ClassesFollowTheChangeWindows) {
    struct Case {
        const char* name;
        QList<double> daysAgo;
        Classification expected;
        double velocity;
    };
    // Takes the middle of each of `count` equal slices, so no change falls on a window's edge: 5
    // from 14.5 to 29.5 gives 16, 19, 22, 25 and 28.
    const auto spread = [](int count, double from, double to) {
        QList<double> days;
        for (int i = 0; i < count; ++i) {
            days << from + (to - from) * (i + 0.5) / count;
        }
        return days;
    };
    // The velocity is the changes of the last 30 days divided by four: 12 give 3.0, 8 + 5 = 13
    // give 3.25. The cases also fix which class wins: 40 changes do not make a hotspot of a file
    // untouched for 91 days, and 13 recent changes that would be a hotspot at 7 against 6 are
    // accelerating at 8 against 5.
    const Case cases[] = {
        {"busy long ago, untouched for 91 days", spread(40, 91, 120), Classification::decaying, 0},
        {"12 in 30 days, 25 in all", spread(12, 0, 30) + spread(13, 31, 89), Classification::hotspot, 3.0},
        {"12 in 30 days, 20 in all", spread(12, 0, 30) + spread(8, 31, 89), Classification::stable, 3.0},
        {"8 in 14 days against 5 before", spread(8, 0, 14) + spread(5, 14.5, 29.5),
         Classification::accelerating, 3.25},
        {"7 in 14 days against 6 before", spread(7, 0, 14) + spread(6, 14.5, 29.5), Classification::hotspot,
         3.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<GitCommit> commits;
        for (const double days : c.daysAgo) {
            // The size is read before the commit is appended, so authors alternate from Ada on and
            // every case has both.
            commits << commitAt(days, {QStringLiteral("f.swift")},
                                commits.size() % 2 ? QStringLiteral("Ben") : QStringLiteral("Ada"));
        }
        const TemporalSnapshot snapshot = TemporalHistory::analyze(commits, QStringLiteral("/p"), kNow);
        ASSERT_EQ(snapshot.profiles.size(), 1);
        const FileTemporalProfile& p = snapshot.profiles.first();
        EXPECT_EQ(p.classification, c.expected);
        EXPECT_EQ(p.changeCount, c.daysAgo.size());
        EXPECT_DOUBLE_EQ(p.recentVelocity, c.velocity);
        // The smallest age is the latest change. Exact equality holds because `commitAt` computes
        // its dates with the same arithmetic.
        EXPECT_EQ(p.lastChanged, kNow.addingSeconds(-*std::ranges::min_element(c.daysAgo) * kDay));
        EXPECT_EQ(p.firstSeen, kNow.addingSeconds(-*std::ranges::max_element(c.daysAgo) * kDay));
        EXPECT_THAT(p.authors, ::testing::UnorderedElementsAre(QStringLiteral("Ada"), QStringLiteral("Ben")));
    }
}

TEST(TemporalAnalysis, PairsCoupleAtThreeSharedCommitsAndSixtyPerCent) {
    struct Case {
        const char* name;
        int together;
        int onlyA;
        int onlyB;
        std::optional<double> score;
    };
    // The score is the shared commits divided by the smaller of the two files' counts. With 3
    // together, 1 more for a and 2 more for b, the counts are 4 and 5, and 3 / 4 = 0.75. 3 / 5
    // meets the bar of 0.6 exactly and passes; 3 / 6 = 0.5 does not. Two shared commits are too
    // few even at a ratio of 1.
    const Case cases[] = {
        {"3 of 4 and 5", 3, 1, 2, 0.75},
        {"only 2 together, ratio 1", 2, 0, 0, std::nullopt},
        {"3 of 5 and 5", 3, 2, 2, 0.6},
        {"3 of 6 and 10", 3, 3, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<GitCommit> commits;
        for (int i = 0; i < c.together; ++i) {
            commits << commitAt(1, {QStringLiteral("a"), QStringLiteral("b")});
        }
        for (int i = 0; i < c.onlyA; ++i) {
            // A new partner name each time, so none of these files reaches three commits shared
            // with a and the expected pair stays the only one.
            commits << commitAt(1, {QStringLiteral("a"), QStringLiteral("other%1").arg(i)});
        }
        for (int i = 0; i < c.onlyB; ++i) {
            commits << commitAt(1, {QStringLiteral("b"), QStringLiteral("more%1").arg(i)});
        }
        // Changes of a file alone count for neither side.
        commits << commitAt(1, {QStringLiteral("a")}) << commitAt(2, {QStringLiteral("a")});
        // If the two commits of a alone counted, the first case would have 6 and 5 and score 3 / 5
        // = 0.6 instead of 0.75.
        const TemporalSnapshot snapshot = TemporalHistory::analyze(commits, QStringLiteral("/p"), kNow);
        if (!c.score) {
            EXPECT_THAT(snapshot.couplingPairs, IsEmpty());
            EXPECT_EQ(find(snapshot, QStringLiteral("a"))->classification, Classification::stable);
            continue;
        }
        EXPECT_THAT(snapshot.couplingPairs, ElementsAre(TemporalSnapshot::CouplingEntry{
                                                QStringLiteral("/p/a"), QStringLiteral("/p/b"), *c.score}));
        EXPECT_EQ(find(snapshot, QStringLiteral("a"))->coupledFiles, QStringList{QStringLiteral("/p/b")});
        EXPECT_EQ(find(snapshot, QStringLiteral("b"))->classification, Classification::coupled);
    }
}

TEST(TemporalAnalysis, ACoupledHotspotKeepsItsClassButListsItsPartner) {
    QList<GitCommit> commits;
    for (int i = 0; i < 3; ++i) {
        commits << commitAt(1 + i, {QStringLiteral("hot"), QStringLiteral("calm")});
    }
    // These bring hot to 23 changes but not into the coupling count, where both files stand at 3
    // of 3.
    for (int i = 0; i < 20; ++i) {
        commits << commitAt(40 + i, {QStringLiteral("hot")});
    }
    const TemporalSnapshot snapshot = TemporalHistory::analyze(commits, QStringLiteral("/p/"), kNow);
    const FileTemporalProfile* hot = find(snapshot, QStringLiteral("hot"));
    ASSERT_NE(hot, nullptr);
    EXPECT_EQ(hot->classification, Classification::hotspot);
    EXPECT_EQ(hot->coupledFiles, QStringList{QStringLiteral("/p/calm")});
    EXPECT_EQ(find(snapshot, QStringLiteral("calm"))->classification, Classification::coupled);
}

// Scores every pair of paths against every multi-file commit, as the rule
// reads, to check the count that only visits pairs sharing a commit.
TemporalSnapshot coupledByAllPairs(TemporalSnapshot snapshot, const QList<GitCommit>& commits) {
    QList<QSet<QString>> multiFile;
    for (const GitCommit& commit : commits) {
        // Tests the list before the set removes duplicates, so a commit naming one file twice
        // still adds to that file's count. The random commits can contain such repeats.
        if (commit.files.size() >= 2) {
            QSet<QString> paths;
            for (const QString& file : commit.files) {
                paths.insert(TemporalHistory::joinedPath(snapshot.workingDirectory, file));
            }
            multiFile << paths;
        }
    }
    // Only the coupling results are wiped; the profiles' other fields are kept as `analyze` made
    // them. Coupled goes back to stable because that is the one class coupling replaces.
    snapshot.couplingPairs.clear();
    for (FileTemporalProfile& p : snapshot.profiles) {
        p.coupledFiles.clear();
        if (p.classification == Classification::coupled) {
            p.classification = Classification::stable;
        }
    }
    for (qsizetype i = 0; i < snapshot.profiles.size(); ++i) {
        for (qsizetype j = i + 1; j < snapshot.profiles.size(); ++j) {
            FileTemporalProfile& a = snapshot.profiles[i];
            FileTemporalProfile& b = snapshot.profiles[j];
            qint64 countA = 0, countB = 0, together = 0;
            for (const QSet<QString>& paths : multiFile) {
                countA += paths.contains(a.filePath);
                countB += paths.contains(b.filePath);
                together += paths.contains(a.filePath) && paths.contains(b.filePath);
            }
            const qint64 fewer = std::min(countA, countB);
            // 3.0 / 5.0 is the same double as the literal 0.6, so a pair right at the bar is kept.
            if (together < 3 || fewer == 0 || double(together) / double(fewer) < 0.6) {
                continue;
            }
            snapshot.couplingPairs.append({a.filePath, b.filePath, double(together) / double(fewer)});
            // Both files list each other, but a class other than stable is left alone.
            for (auto [self, partner] : {std::pair{&a, &b}, {&b, &a}}) {
                self->coupledFiles << partner->filePath;
                if (self->classification == Classification::stable) {
                    self->classification = Classification::coupled;
                }
            }
        }
    }
    return snapshot;
}

TEST(TemporalAnalysis, CountingOnlySharedPairsGivesTheSnapshotOfScoringAllPairs) {
    // The fixed seed gives the same commits on each run, so a mismatch can be repeated.
    QRandomGenerator random(28);
    QList<GitCommit> commits;
    for (int i = 0; i < 300; ++i) {
        QStringList files;
        // Clustered paths, so that many pairs share commits and some pass the bar.
        const int base = random.bounded(8) * 5;
        // One to six names out of seven. Bases are 5 apart, so neighbouring clusters share two
        // names: f5 and f6 belong to those at 0 and 5.
        for (int n = random.bounded(1, 7); n > 0; --n) {
            files << QStringLiteral("f%1.swift").arg(base + random.bounded(7));
        }
        commits << commitAt(random.bounded(120.0), files);
    }
    const TemporalSnapshot sparse = TemporalHistory::analyze(commits, QStringLiteral("/p"), kNow);
    // Without enough pairs, the comparison below could succeed on two nearly empty lists.
    ASSERT_GT(sparse.couplingPairs.size(), 5);
    EXPECT_EQ(sparse, coupledByAllPairs(sparse, commits));
}

} // namespace
} // namespace tolva
