// The daemon killed with SIGKILL at random points of a goal run, trial after
// trial, each run a process of its own (tolva_daemon_kill_child) with the
// application's workspace and gated git: the user's HEAD, index and working
// tree stay byte for byte as they were, the daemon's branch keeps every commit
// it ever had, and the next run takes up what a killed one left.
#include "brain/daemon_fakes.h"
#include "brain/daemon_workspace.h"
#include "brain/goal_store.h"
#include "core/exec_approvals.h"
#include "support/checkout_state.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/process_state.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <random>

namespace tolva {
namespace {

// One run of the child, killed after its `killAfter`-th event, or (for none)
// left to end; gives its events.
QStringList runChild(const QString& project, std::optional<int> killAfter) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tolva_daemon_kill_child"),
                {project});
    EXPECT_TRUE(child.waitForStarted(test::hangBoundMs()));
    QStringList events;
    bool killed = false;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            while (!killed && child.canReadLine()) {
                events.append(QString::fromUtf8(child.readLine()).trimmed());
                if (killAfter && events.size() == *killAfter) {
                    // A child that has ended already has no id: kill(0) would
                    // take down this test's whole process group.
                    if (const qint64 pid = child.processId(); pid > 0) {
                        ::kill(pid_t(pid), SIGKILL);
                    }
                    killed = true;
                }
            }
            return killed || child.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(120)));
    if (child.state() != QProcess::NotRunning) {
        EXPECT_TRUE(child.waitForFinished(test::hangBoundMs()));
    }
    while (!killed && child.canReadLine()) {
        events.append(QString::fromUtf8(child.readLine()).trimmed());
    }
    return events;
}

class DaemonKillTable : public ::testing::Test {
protected:
    QString git(const QStringList& arguments) const { return repo.git(arguments); }
    QStringList userCheckout() const { return test::checkoutState(repo.path()); }
    QString tip() const {
        return git({QStringLiteral("rev-parse"), QStringLiteral("tolva-daemon/keep-working")});
    }
    bool isAncestor(const QString& older, const QString& newer) const {
        return test::ProcessGit::exec(
                   {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), older, newer}, repo.path())
            .has_value();
    }
    // Once nothing a killed run started works in the user's tree or the
    // daemon's any more.
    bool settled() const {
        return !test::someProcessWorksIn(QFileInfo(repo.path()).canonicalFilePath()) &&
               !test::someProcessWorksIn(workTree);
    }

    test::TemporaryHome home;
    test::TestRepository repo;
    Goal goal;
    QString workTree;
};

TEST_F(DaemonKillTable, KillsAtRandomPointsOfAGoalRunLeaveTheUsersCheckoutAndTheBranchsCommits) {
    ASSERT_TRUE(QDir().mkpath(repo.path() + QStringLiteral("/.tolva/vault")));
    const auto added =
        GoalStore(repo.path()).addGoal(QStringLiteral("Keep working"), QStringLiteral("On."), 1);
    ASSERT_TRUE(added);
    goal = *added;
    workTree = DaemonWorkspace::workTreeFor(QFileInfo(repo.path()).canonicalFilePath(), goal);
    // An earlier run's commit on the daemon's branch.
    git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"),
         QStringLiteral("tolva-daemon/keep-working")});
    repo.write(QStringLiteral("earlier.txt"), "earlier\n");
    git({QStringLiteral("add"), QStringLiteral("earlier.txt")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("earlier")});
    git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    // The user's own work under way: an edit, and a file staged.
    repo.write(QStringLiteral("README.md"), "the user's edit\n");
    repo.write(QStringLiteral("staged.txt"), "staged\n");
    git({QStringLiteral("add"), QStringLiteral("staged.txt")});
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::allow}));
    const QStringList before = userCheckout();
    QStringList tips{tip()};
    const auto keepsEveryCommit = [&] {
        const QString now = tip();
        for (const QString& earlier : tips) {
            if (!isAncestor(earlier, now)) {
                return false;
            }
        }
        tips.append(now);
        return true;
    };
    const auto pending = [&] { ASSERT_TRUE(GoalStore(repo.path()).markStatus(goal, GoalStore::kPending)); };

    // A whole run first: how many events one has.
    pending();
    const QStringList whole = runChild(repo.path(), std::nullopt);
    ASSERT_EQ(whole.value(whole.size() - 1), QStringLiteral("done")) << whole.join(u'\n').toStdString();
    ASSERT_TRUE(keepsEveryCommit());
    ASSERT_EQ(userCheckout(), before);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> point(1, int(whole.size()) - 1);
    for (int trial = 1; trial <= 20; ++trial) {
        pending();
        const int at = point(random);
        const QStringList events = runChild(repo.path(), at);
        SCOPED_TRACE(QStringLiteral("trial %1, killed after \"%2\"")
                         .arg(trial)
                         .arg(events.value(at - 1))
                         .toStdString());
        ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
        EXPECT_EQ(userCheckout(), before);
        EXPECT_TRUE(keepsEveryCommit()) << tips.join(u' ').toStdString();
        std::printf("trial %2d: killed after event %2d of %lld (%s): checkout unchanged, %lld commits kept\n",
                    trial, at, static_cast<long long>(whole.size()), qPrintable(events.value(at - 1)),
                    static_cast<long long>(git({QStringLiteral("rev-list"), QStringLiteral("--count"),
                                                QStringLiteral("tolva-daemon/keep-working")})
                                               .toLongLong()));
    }

    // The next run takes up whatever the last kill left, and ends.
    pending();
    const QStringList last = runChild(repo.path(), std::nullopt);
    EXPECT_EQ(last.value(last.size() - 1), QStringLiteral("done")) << last.join(u'\n').toStdString();
    EXPECT_EQ(GoalStore(repo.path()).allGoals().value(0).status, GoalStore::kDone);
    EXPECT_TRUE(keepsEveryCommit());
    EXPECT_EQ(userCheckout(), before);
    EXPECT_EQ(test::readAll(repo.path() + QStringLiteral("/README.md")), QByteArray("the user's edit\n"));
}

} // namespace
} // namespace tolva
