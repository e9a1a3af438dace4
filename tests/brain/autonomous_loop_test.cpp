/*
 * Runs ticks of the daemon loop on a real git repository in a temporary home, with a fake host for
 * the chat and a manual clock. A tick picks one of the project's pending goals, makes a work tree
 * on a branch of its own, sends the prompt through the host and, once the run ends, stores status,
 * learning record and activity. The host's fields script how a run goes, and its lists show what
 * the loop asked for. Goals, switches, accepted projects and the failure count last from tick to
 * tick. The final test checks the folder health probe alone.
 */
#include "brain/autonomous_loop.h"
#include "daemon_fakes.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using RunEnd = DaemonHost::RunEnd;

class AutonomousLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.folder = repo.path();
        // Goals run only in projects the user has opened; without this line they would stay
        // pending at each tick.
        projects.accept(repo.path());
        // A project vault: the goal notes in it are not the user's edits.
        ASSERT_TRUE(QDir().mkpath(repo.path() + QStringLiteral("/.tolva/vault")));
        enable(true);
        // A loop without a host does nothing in a tick.
        loop.setHost(&host);
    }

    // Starts from the current configuration, so other settings stay as they are. Arguments left
    // out switch conscience and learning on again, which makes enable(true) the way back to the
    // normal state.
    void enable(bool daemon, bool conscience = true, bool learning = true) {
        BrainConfig config = configStore.current();
        config.daemonEnabled = daemon;
        config.conscienceEnabled = conscience;
        config.learningEnabled = learning;
        ASSERT_TRUE(configStore.save(config));
    }

    Goal add(const QString& title, qint64 priority = 1) {
        // Written through a store of its own, so the loop gets to know the goal only from the note
        // on disk.
        auto goal = GoalStore(repo.path()).addGoal(title, QStringLiteral("Details."), priority);
        // A fatal assertion can't be used in a function that returns a value, so a failure is
        // recorded and an empty goal returned.
        EXPECT_TRUE(goal.has_value());
        return goal.value_or(Goal{});
    }
    // Reads the notes from disk at each call and therefore sees what the loop stored, not what the
    // test's copy of the goal still says.
    QString statusOf(const Goal& goal) const {
        for (const Goal& read : GoalStore(repo.path()).allGoals()) {
            if (read.id == goal.id) {
                return read.status;
            }
        }
        return QStringLiteral("(gone)");
    }
    void seed(const QString& key, int attempts, int successes) {
        // The successes come first: 3 attempts with 1 success are recorded as one success and then
        // two failures.
        for (int i = 0; i < attempts; ++i) {
            learning.record(key, i < successes, 1);
        }
    }

    // Runs one tick to its end; every wait in it is on the host or the clock.
    void tick() {
        // The coroutine starts at once and runs up to its first wait; processing events then lets
        // it go on.
        QCoro::Task<> ticking = loop.tick();
        QCoreApplication::processEvents();
        // Checked before waitFor, which would otherwise keep spinning an event loop for a task
        // that nothing is going to wake.
        ASSERT_TRUE(ticking.isReady()) << "the tick still waits";
        QCoro::waitFor(ticking);
    }

    // Built first and destroyed last, so the stores below are made and used while the temporary
    // home is in force.
    test::TemporaryHome home;
    test::TestRepository repo;
    test::ProcessGit git;
    ManualClock clock;
    BrainConfigStore configStore{home.file(QStringLiteral(".tolva/brain.json"))};
    LearningStore learning;
    test::FakeDaemonHost host;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    AcceptedProjects projects{defaults};
    // Declared last because it is made from the members above, and so it also goes before them.
    AutonomousLoop loop{configStore, learning, git, clock, projects};
};

TEST_F(AutonomousLoopTest, AGoalRunsOnItsBranchInANewConversationAndIsRecordedAsDone) {
    const Goal goal = add(QStringLiteral("Implement the parser"));
    // The loop names the work tree after the canonical path, so links are resolved here too; a
    // temporary folder reached through a link would otherwise give another name.
    const QString workTree = DaemonWorkspace::workTreeFor(QFileInfo(repo.path()).canonicalFilePath(), goal);
    // Called while the prompt is being sent, which lets the test look at the middle of a run: the
    // checkout is there, the result isn't stored yet.
    host.onSend = [&] {
        // The daemon works in a checkout of its own; the user's stays on main.
        EXPECT_EQ(repo.branch(), QStringLiteral("main"));
        EXPECT_EQ(test::ProcessGit::exec(
                      {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
                      workTree)
                      .value_or(QString())
                      .trimmed(),
                  QStringLiteral("tolva-daemon/implement-the-parser"));
        EXPECT_EQ(statusOf(goal), QStringLiteral("in-progress"));
        test::writeFile(workTree + QStringLiteral("/parser.txt"), "done\n");
        EXPECT_TRUE(test::ProcessGit::exec({QStringLiteral("add"), QStringLiteral("parser.txt")}, workTree));
        // With the file committed the work tree ends up clean, and that is the condition for its
        // removal further down.
        EXPECT_TRUE(test::ProcessGit::exec(
            {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("parser")},
            workTree));
        // These thirty seconds pass inside the run and come back as the duration in the learning
        // record.
        clock.advance(30s);
    };
    tick();

    EXPECT_THAT(host.prompts,
                ElementsAre(QStringLiteral(
                    "You are running autonomously on git branch tolva-daemon/implement-the-parser. "
                    "Work this goal, run the tests before committing, commit your work to this "
                    "branch, and NEVER push or touch main:\n\nImplement the parser\nDetails.")));
    EXPECT_THAT(host.conversationFolders, ElementsAre(workTree));
    // The chat is taken back to the user's own folder after the run in the work tree.
    EXPECT_THAT(host.returnedTo, ElementsAre(repo.path()));
    EXPECT_THAT(host.activeChanges, ElementsAre(true, false));
    EXPECT_EQ(statusOf(goal), QStringLiteral("done"));
    // Left clean, the work tree is gone; the work stays on the daemon's branch.
    EXPECT_EQ(repo.branch(), QStringLiteral("main"));
    EXPECT_FALSE(QFileInfo::exists(workTree));
    // Read from the branch, since the work tree that held the file no longer exists.
    EXPECT_EQ(
        repo.git({QStringLiteral("show"), QStringLiteral("tolva-daemon/implement-the-parser:parser.txt")}),
        QStringLiteral("done"));
    // "Implement" makes the goal code_gen: one attempt, one success, 30 seconds.
    EXPECT_EQ(learning.recordFor(QStringLiteral("goal:code_gen")), (LearningStore::Record{1, 1, 30}));
    // Fatal, because the lines below read the first element.
    ASSERT_EQ(host.reflections.size(), 1);
    EXPECT_EQ(host.reflections[0].second, host.conversation);
    EXPECT_EQ(host.reflections[0].first.taskType, QStringLiteral("code_gen"));
    EXPECT_TRUE(host.reflections[0].first.success);
    ASSERT_EQ(host.activity.size(), 1);
    EXPECT_EQ(host.activity[0].toolName, QStringLiteral("daemon_cycle"));
    EXPECT_EQ(host.activity[0].summary, QStringLiteral("Goal \"Implement the parser\" completed"));
    EXPECT_TRUE(host.activity[0].success);
    EXPECT_THAT(host.completed,
                ElementsAre(QStringLiteral("Autonomous Daemon|daemon|Worked goal: Implement the parser")));
    EXPECT_FALSE(loop.isRunningGoal());
}

TEST_F(AutonomousLoopTest, KindsThatKeepFailingAreParkedAndTheBestScoreIsChosen) {
    // Parking needs at least three attempts and a low share of successes. 0 of 3 is parked and 1
    // of 3 is not; 0 of 2 is too little to judge by, and 1 of 6 is parked again.
    const struct {
        int attempts;
        int successes;
        bool parked;
    } cases[] = {{3, 0, true}, {3, 1, false}, {2, 0, false}, {6, 1, true}};
    for (const auto& c : cases) {
        // Each case gets a home and a learning store of its own, so attempts don't add up from one
        // case to the next.
        test::TemporaryHome caseHome;
        LearningStore stats;
        for (int i = 0; i < c.attempts; ++i) {
            stats.record(QStringLiteral("goal:testing"), i < c.successes, 1);
        }
        // Choosing needs no host and changes no goal, so the loop is used here without either.
        AutonomousLoop chooser(configStore, stats, git, clock, projects);
        const Goal testing{
            .id = QStringLiteral("t"), .title = QStringLiteral("Raise test coverage"), .priority = 1};
        test::LogCapture log;
        const AutonomousLoop::Choice choice = chooser.choose({testing});
        // With a single candidate, the goal is either parked or chosen, never both.
        EXPECT_EQ(choice.parked.size(), c.parked ? 1 : 0) << c.attempts << "/" << c.successes;
        EXPECT_EQ(choice.goal.has_value(), !c.parked);
        // The share is a whole number: 1 of 6 gives 100 / 6 = 16 percent.
        if (c.parked) {
            EXPECT_THAT(
                log.text("com.tolva.app.brain"),
                HasSubstr(
                    QStringLiteral("Daemon parked goal \"Raise test coverage\": task type testing succeeds "
                                   "%1% — needs your attention.")
                        .arg(c.successes * 100 / c.attempts)
                        .toStdString()));
        }
    }

    // Four successes out of four lift debugging above the higher priority of a, which is 2 against
    // 1. b and c are equal in kind and priority, and the earlier one in the list is taken.
    seed(QStringLiteral("goal:debugging"), 4, 4);
    const Goal a{.id = QStringLiteral("a"), .title = QStringLiteral("Research caches"), .priority = 2};
    const Goal b{.id = QStringLiteral("b"), .title = QStringLiteral("Fix the crash"), .priority = 1};
    const Goal c{.id = QStringLiteral("c"), .title = QStringLiteral("Fix the bug"), .priority = 1};
    const AutonomousLoop::Choice choice = loop.choose({a, b, c});
    ASSERT_TRUE(choice.goal);
    EXPECT_EQ(choice.goal->id, QStringLiteral("b"));
    EXPECT_EQ(choice.kind, TaskType::debugging);
}

TEST_F(AutonomousLoopTest, WhenEveryGoalIsParkedTheyNeedAttentionAndNothingRuns) {
    // Three failures in three attempts are just enough to park the kind, and both titles below
    // belong to it.
    seed(QStringLiteral("goal:testing"), 3, 0);
    const Goal one = add(QStringLiteral("Test the parser"));
    const Goal two = add(QStringLiteral("Test the lexer"));
    tick();
    EXPECT_EQ(statusOf(one), QStringLiteral("needs-attention"));
    EXPECT_EQ(statusOf(two), QStringLiteral("needs-attention"));
    // The tick changed the status of both goals without sending anything.
    EXPECT_THAT(host.prompts, IsEmpty());
}

TEST_F(AutonomousLoopTest, RefusedSendsStreamErrorsAndCancellationsFailAndThreeInARowSwitchTheDaemonOff) {
    const struct {
        bool accepts;
        // In the first row the end is "finished", yet the goal fails, because a refused send never
        // becomes a run.
        std::optional<RunEnd> end;
    } failures[] = {{false, RunEnd::finished}, {true, RunEnd::failed}, {true, RunEnd::cancelled}};
    QList<Goal> goals;
    for (const auto& failure : failures) {
        // These titles fit no special kind, so all three count as general. At the third tick that
        // kind has just two failures, so it isn't parked yet and the goal still runs.
        goals.append(add(QStringLiteral("Goal %1").arg(goals.size())));
        host.acceptsSend = failure.accepts;
        host.endAtOnce = failure.end;
        // Checked before each tick: one or two failures must leave the daemon on.
        EXPECT_TRUE(configStore.current().daemonEnabled);
        tick();
        EXPECT_EQ(statusOf(goals.last()), QStringLiteral("failed"));
        EXPECT_EQ(host.activity.last().summary, QStringLiteral("Goal \"%1\" failed").arg(goals.last().title));
    }
    // The clock never moved during the runs, so the duration is 0.
    EXPECT_EQ(learning.recordFor(QStringLiteral("goal:general")), (LearningStore::Record{3, 0, 0}));
    EXPECT_FALSE(configStore.current().daemonEnabled);
    // A second store on the same path reads the file, which shows that the change was saved and
    // not just held in memory.
    EXPECT_FALSE(BrainConfigStore(configStore.path()).current().daemonEnabled);
    EXPECT_THAT(host.failed,
                ElementsAre(QStringLiteral("Autonomous Daemon|Auto-disabled after 3 consecutive failures.")));
    // The count starts over once the daemon is off, so switching it on again gives it three new
    // tries.
    EXPECT_EQ(loop.consecutiveFailures(), 0);

    // Switched off, the next tick does nothing.
    const Goal waiting = add(QStringLiteral("Later"));
    tick();
    EXPECT_EQ(statusOf(waiting), QStringLiteral("pending"));
}

TEST_F(AutonomousLoopTest, ASuccessInBetweenResetsTheFailureCount) {
    // Each of another kind, so none is parked on the way.
    const std::pair<const char*, bool> goals[] = {
        {"Fix A", false}, {"Test B", false}, {"Research C", true}, {"Implement D", false}, {"Plan E", false}};
    for (const auto& [title, succeeds] : goals) {
        add(QString::fromUtf8(title));
        // A refused send is the quickest way to a failure; an accepted one ends well at once.
        host.acceptsSend = succeeds;
        tick();
    }
    // The host lists refused prompts too, so five means that each goal had its turn.
    EXPECT_EQ(host.prompts.size(), 5);
    EXPECT_TRUE(configStore.current().daemonEnabled);
    // A and B make 2, C sets the count back to 0, D and E make 2 again. Without the reset, D would
    // have been the third failure and switched the daemon off.
    EXPECT_EQ(loop.consecutiveFailures(), 2);
    EXPECT_THAT(host.failed, IsEmpty());
}

TEST_F(AutonomousLoopTest, TheUsersUncommittedChangesStayInTheirTreeWhileTheGoalRunsBeside) {
    const Goal goal = add(QStringLiteral("Implement it"));
    // One staged edit and one untracked file: both kinds of change have to survive the run.
    repo.write(QStringLiteral("README.md"), "the user's edit\n");
    repo.git({QStringLiteral("add"), QStringLiteral("README.md")});
    repo.write(QStringLiteral("notes.txt"), "not added\n");
    // Taken before the tick and compared after it, so a change to the index would show as well as
    // one to the files.
    const QString status = repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")});
    const QString workTree = DaemonWorkspace::workTreeFor(QFileInfo(repo.path()).canonicalFilePath(), goal);
    // The run leaves work of its own uncommitted: its tree stays for the user.
    host.onSend = [&] { test::writeFile(workTree + QStringLiteral("/half.txt"), "half\n"); };
    tick();
    // Leftovers don't make the goal fail; they only keep its work tree from being removed.
    EXPECT_EQ(statusOf(goal), QStringLiteral("done"));
    EXPECT_EQ(repo.branch(), QStringLiteral("main"));
    EXPECT_EQ(repo.git({QStringLiteral("status"), QStringLiteral("--porcelain")}), status);
    EXPECT_EQ(test::readAll(repo.path() + QStringLiteral("/README.md")), QByteArray("the user's edit\n"));
    EXPECT_FALSE(QFileInfo::exists(repo.path() + QStringLiteral("/half.txt")));
    // The daemon's tree started from the commit, not from the user's edits.
    EXPECT_EQ(test::readAll(workTree + QStringLiteral("/README.md")), QByteArray("hello\n"));
    EXPECT_EQ(test::readAll(workTree + QStringLiteral("/half.txt")), QByteArray("half\n"));
}

TEST_F(AutonomousLoopTest, ARunStillGoingAtSixHundredSecondsIsStoppedAndFails) {
    const Goal goal = add(QStringLiteral("Implement it"));
    // No end is scripted, so the run stays open until the clock reaches the limit.
    host.endAtOnce.reset();
    QCoro::Task<> ticking = loop.tick();
    // Takes the tick as far as its wait for the run, where the state below can be checked.
    QCoreApplication::processEvents();
    ASSERT_FALSE(ticking.isReady());
    EXPECT_TRUE(loop.isRunningGoal());
    // A tick meanwhile returns at once.
    QCoro::Task<> second = loop.tick();
    // Ready before events are processed again: the second tick neither waits for the first nor
    // starts a goal.
    EXPECT_TRUE(second.isReady());
    // One second short of the limit, so nothing may be stopped yet.
    clock.advance(599s);
    EXPECT_FALSE(ticking.isReady());
    EXPECT_EQ(host.stops, 0);
    clock.advance(1s);
    // The clock has fired, but the coroutine still needs the event loop to finish its work.
    QCoreApplication::processEvents();
    ASSERT_TRUE(ticking.isReady());
    EXPECT_EQ(host.stops, 1);
    EXPECT_EQ(statusOf(goal), QStringLiteral("failed"));
    // A stopped run is recorded with the full 600 seconds and no success.
    EXPECT_EQ(learning.recordFor(QStringLiteral("goal:code_gen")), (LearningStore::Record{1, 0, 600}));
    EXPECT_EQ(repo.branch(), QStringLiteral("main"));
}

TEST_F(AutonomousLoopTest, TheSwitchesTheBusyChatAndAMissingRepositoryDecideWhetherAGoalRuns) {
    const Goal goal = add(QStringLiteral("Implement it"));
    {
        // The capture covers just the first two ticks, so the whole log can be compared below.
        test::LogCapture log;
        enable(false);
        tick();
        enable(true, false);
        tick();
        // Equality with the whole log shows two things: a daemon switched off says nothing, and a
        // closed conscience gate says exactly this line.
        EXPECT_THAT(log.text("com.tolva.app.brain"),
                    ::testing::StrEq("Daemon idle: Conscience gate is off (daemon stays read-only).\n"));
    }
    // Switches both back on, so that the busy chat is the only thing left to hold back the next
    // tick.
    enable(true);
    host.loading = true;
    tick();
    host.loading = false;
    // The chat is idle again here, so now it is the missing host that decides.
    loop.setHost(nullptr);
    tick();
    EXPECT_EQ(statusOf(goal), QStringLiteral("pending"));
    EXPECT_THAT(host.prompts, IsEmpty());

    // Not a repository: the checkout fails, no conversation is made.
    loop.setHost(&host);
    // The goal note lies under .tolva and stays readable, so the goal is still chosen and then
    // fails at the checkout.
    ASSERT_TRUE(QDir(repo.path() + QStringLiteral("/.git")).removeRecursively());
    tick();
    EXPECT_EQ(statusOf(goal), QStringLiteral("failed"));
    EXPECT_THAT(host.conversationFolders, IsEmpty());
}

TEST_F(AutonomousLoopTest, AnUnreadableGoalNoteIsLoggedOnceWhileItStaysSoAndLeftInPlace) {
    const QString damaged = repo.path() + QStringLiteral("/.tolva/vault/Goals/damaged.md");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(damaged).path()));
    // The byte 0xff occurs in no valid UTF-8 text, which makes the whole note unreadable.
    test::writeFile(damaged, "---\ntitle: \xff\n---\nx");
    test::LogCapture log;
    tick();
    tick();
    const QString line = QStringLiteral("Goal note left out: %1 is not valid UTF-8").arg(damaged);
    EXPECT_EQ(QString::fromStdString(log.text("com.tolva.app.brain")).count(line), 1);
    // Mended, then damaged again: told again.
    test::writeFile(damaged, "---\ntitle: Fine\nstatus: done\n---\nx");
    // This tick has to see the mended note, as that is what makes the loop forget its earlier
    // message. The note says done, so no goal is started.
    tick();
    test::writeFile(damaged, "---\ntitle: \xff\n---\nx");
    tick();
    // The capture still holds the first message, so the second one makes two.
    EXPECT_EQ(QString::fromStdString(log.text("com.tolva.app.brain")).count(line), 2);
    // The loop leaves the bytes alone and doesn't try to repair the note.
    EXPECT_EQ(test::readAll(damaged), QByteArray("---\ntitle: \xff\n---\nx"));
    EXPECT_THAT(host.prompts, IsEmpty());
}

TEST_F(AutonomousLoopTest, AProjectTheUserNeverOpenedKeepsItsGoalsUntilTheyDo) {
    // A clone that arrived with a goal note of its own.
    test::TestRepository clone;
    ASSERT_TRUE(QDir().mkpath(clone.path() + QStringLiteral("/.tolva/vault")));
    const auto cloned =
        GoalStore(clone.path()).addGoal(QStringLiteral("Implement it"), QStringLiteral("x"), 5);
    ASSERT_TRUE(cloned.has_value());
    // A second path to the same folder, used to show that acceptance goes by the real folder.
    const QString link = home.file(QStringLiteral("clone-link"));
    ASSERT_TRUE(QFile::link(clone.path(), link));
    // value(0) gives an empty goal when the list is empty, so a lost note fails the comparison
    // instead of reading out of range.
    const auto statusInClone = [&] { return GoalStore(clone.path()).allGoals().value(0).status; };
    {
        test::LogCapture log;
        host.folder = clone.path();
        tick();
        tick();
        // Said once, not at every tick.
        EXPECT_EQ(QString::fromStdString(log.text("com.tolva.app.brain"))
                      .count(QStringLiteral("not opened by the user")),
                  1);
    }
    // Reaching the clone through a link doesn't get round the missing acceptance.
    host.folder = link;
    tick();
    EXPECT_EQ(statusInClone(), QStringLiteral("pending"));
    EXPECT_THAT(host.prompts, IsEmpty());
    EXPECT_EQ(clone.branch(), QStringLiteral("main"));

    // Opened through a link, it is the real folder that is accepted.
    projects.accept(link);
    // The link was accepted but the host names the real path, so both have to lead to the same
    // entry.
    host.folder = clone.path();
    tick();
    EXPECT_EQ(statusInClone(), QStringLiteral("done"));
    EXPECT_EQ(host.prompts.size(), 1);

    // The chat moving to another project while the daemon makes its checkout
    // leaves the goal for later: it is not run there, nor is the user's chat
    // taken away from where they went.
    const Goal goal = add(QStringLiteral("Implement the parser"));
    host.folder = repo.path();
    // Called at each git command inside the tick. At "worktree add" the goal is already chosen but
    // no prompt has been sent, which is the moment the user moves away.
    git.onCall = [&](const QStringList& arguments) {
        if (arguments.value(0) == QStringLiteral("worktree") && arguments.value(1) == QStringLiteral("add")) {
            host.folder = clone.path();
        }
    };
    tick();
    // Back to pending and not failed, so a later tick can take it up again.
    EXPECT_EQ(statusOf(goal), QStringLiteral("pending"));
    // Still the one prompt and the one conversation from the run in the clone.
    EXPECT_EQ(host.prompts.size(), 1);
    EXPECT_EQ(host.conversationFolders.size(), 1);
}

TEST_F(AutonomousLoopTest, WithLearningOffNothingReflectsButTheRestStays) {
    // Daemon and conscience stay on, so the goal runs as usual and only the learning switch
    // differs.
    enable(true, true, false);
    add(QStringLiteral("Implement it"));
    tick();
    EXPECT_THAT(host.reflections, IsEmpty());
    EXPECT_EQ(host.activity.size(), 1);
    EXPECT_EQ(host.completed.size(), 1);
}

TEST(ImmuneJob, WritableFoldersAreHealthyAndLeaveNoProbe) {
    {
        // In a block of its own, so this home is gone before the next one is set up.
        test::TemporaryHome home;
        EXPECT_THAT(ImmuneJob::check(), IsEmpty());
        // The check writes a probe file into each folder to see whether it can, and has to remove
        // it again.
        EXPECT_FALSE(QFile::exists(home.file(QStringLiteral(".tolva/.health-probe"))));
        EXPECT_FALSE(QFile::exists(home.file(QStringLiteral(".tolva/vault/.health-probe"))));
    }
    test::TemporaryHome home;
    // A plain file in the folder's place can't be written into by anyone, whereas removed
    // permissions wouldn't stop a test run as root.
    home.write(QStringLiteral(".tolva/vault"), "a file in the vault's place");
    // The folder above the vault is still writable, so there is exactly one complaint.
    EXPECT_THAT(ImmuneJob::check(), ElementsAre(QStringLiteral("vault not writable")));
}

} // namespace
} // namespace tolva
