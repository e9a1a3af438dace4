/*
 * Runs the autonomous loop on one goal, with real git in a temporary repository, a scripted
 * provider and a chat view model as the host. The fixture prepares the repository and a program
 * judge whose questions go to a user that answers at once. Each test then saves the configuration
 * and the policy, adds a goal, starts one tick and turns the event loop until it is done. One test
 * lets git start and follows the goal to its file, records and notifications; the other denies git
 * and checks that nothing was left behind.
 */
#include "brain/autonomous_loop.h"
#include "bus/fake_notification_server.h"
#include "core/exec_approvals.h"
#include "engine/agent_scenario.h"
#include "engine/gated_git_runner.h"
#include "engine/view_model_daemon_host.h"
#include "platform/notification_service.h"
#include "support/checkout_state.h"
#include "support/event_wait.h"
#include "tools/exec/file_writing_executors.h"
#include "tools/gate/program_judge.h"

#include <QDir>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::Contains;

// The user at the prompt of every program start: answers with `answer` and
// keeps what was put to them.
class AnsweringUser final : public SystemRunApprover {
public:
    QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        // Kept before the answer is given, so a command is in the list whatever the answer is.
        asked.append(command);
        co_return answer;
    }
    void record(SystemRunHistoryEntry) override {}

    SystemRunApprovalResponse answer = SystemRunApprovalResponse::allowOnce;
    QStringList asked;
};

// Starts git directly and not through the program judge, so the test's own calls never appear
// among the questions put to the user. It returns a value, which rules out the ASSERT macros; a
// failure is recorded and the test goes on.
QString git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    EXPECT_TRUE(process.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The user's own chat, driven by the daemon: the provider asks for write_file, the
// notification server approves it, and everything the goal run leaves behind is real.
class DaemonEndToEnd : public test::AgentScenario {
protected:
    void SetUp() override {
        AgentScenario::SetUp();
        // Keeps the settings of the machine's user and system out of the repository, since a
        // signing rule or a hook path there would change what git does.
        qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        ASSERT_TRUE(QDir().mkpath(repo));
        git(repo,
            {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        // The identity is given on the command line because no global configuration is read. The
        // empty commit gives main a first commit, from which another branch can start.
        git(repo, {QStringLiteral("-c"), QStringLiteral("user.email=t@example.invalid"), QStringLiteral("-c"),
                   QStringLiteral("user.name=T"), QStringLiteral("commit"), QStringLiteral("-q"),
                   QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("start")});
        ASSERT_TRUE(QDir().mkpath(repo + QStringLiteral("/.tolva/vault")));
    }
    void TearDown() override {
        AgentScenario::TearDown();
        // The environment belongs to the whole process, so the variables must not stay for tests
        // that run after this one.
        qunsetenv("GIT_CONFIG_GLOBAL");
        qunsetenv("GIT_CONFIG_NOSYSTEM");
    }

    QStringList userCheckout() const { return test::checkoutState(repo); }

    const QString repo = h.home.file(QStringLiteral("project"));
    const std::shared_ptr<AnsweringUser> user = std::make_shared<AnsweringUser>();
    // Asks at every start that no entry covers, as a new user's policy does.
    const QString policy = h.home.file(QStringLiteral("exec-approvals.json"));
    // Takes both `user` and `policy`, so it has to be declared after them.
    ProgramJudge programs{{.approver = user, .policyPath = policy, .clock = h.clock}};
};

TEST_F(DaemonEndToEnd, AnApprovedGoalRunLeavesItsFileOnTheDaemonBranchAndReportsDone) {
    test::FakeNotificationServer server(
        h.home, {.actions = true, .answer = TolvaNotificationService::kApproveAction});
    ASSERT_TRUE(server.started());
    TolvaNotificationService notifications(
        {.bus = QDBusConnection::sessionBus(), .isFrontmost = [] { return false; }, .postAnswer = {}});
    DaemonApprovalCoordinator approvals(notifications, h.clock);
    // The coordinator needs the service and the service needs somewhere to send its answers. The
    // service is therefore built without a poster and gets one here, once the coordinator exists.
    notifications.setAnswerPoster([&approvals](const QString& name, const QVariantMap& info) {
        // The id ties the answer to its request. Any answer other than the approving one counts as
        // a refusal.
        approvals.answer(info.value(QStringLiteral("approvalId")).toString(),
                         name == TolvaNotificationService::kApproveAnswer);
    });
    // The real executor, so that an approved call leaves a file that can be checked on disk.
    routes.add(QStringLiteral("write_file"), std::make_shared<WriteFileExecutor>());
    ChatViewModel& chat = start();
    chat.setToolDispatchServices({.routes = routes, .approvals = approvals});
    chat.openProject(repo);

    BrainConfigStore config(h.home.file(QStringLiteral(".tolva/brain.json")));
    // Starts from the current configuration so that only the two named settings differ. Learning
    // is off, yet the outcome is still counted: the checks below expect one attempt and one
    // success.
    BrainConfig enabled = config.current();
    enabled.daemonEnabled = true;
    enabled.learningEnabled = false;
    ASSERT_TRUE(config.save(enabled));
    LearningStore learning;
    ViewModelDaemonHost host(chat, RunLearning::none(), notifications);
    // Has to be in the file before the tick, whose first git command is already judged by it.
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask, .askOnMiss = true}, policy));
    GatedGitRunner gated(programs, h.clock);
    AutonomousLoop loop(config, learning, gated, h.clock, chat.acceptedProjects());
    loop.setHost(&host);
    const auto goal =
        GoalStore(repo).addGoal(QStringLiteral("Write the notes"), QStringLiteral("Put notes.txt in."), 2);
    ASSERT_TRUE(goal.has_value());

    // The provider's two replies, in the order they are used: the first asks for the tool, the
    // second comes after the tool's result and ends the run.
    script(
        test::SseScript::toolCall(QStringLiteral("call_1"), QStringLiteral("write_file"),
                                  QStringLiteral(R"({"path":"notes.txt","content":"from the daemon\n"})")));
    script(test::SseScript::answer(QStringLiteral("Wrote notes.txt.")));
    // What a repository's files may ask git to run runs nowhere in the
    // daemon's own git: no hook as its tree is checked out, no monitor as its
    // status is read.
    const QString ran = h.home.file(QStringLiteral("ran"));
    // Either script leaves a trace in the same file, so one check for that file covers both. The
    // quotes keep a path with spaces in one piece.
    const QByteArray marker = "#!/bin/sh\necho ran >> '" + QFile::encodeName(ran) + "'\n";
    test::writeFile(repo + QStringLiteral("/.git/hooks/post-checkout"), marker);
    // Git ignores a hook that is not executable. Without this the check that it did not run would
    // pass and prove nothing.
    QFile::setPermissions(repo + QStringLiteral("/.git/hooks/post-checkout"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    test::writeFile(h.home.file(QStringLiteral("monitor")), marker);
    QFile::setPermissions(h.home.file(QStringLiteral("monitor")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Written to the repository's own configuration, which the variables set in SetUp do not
    // switch off.
    git(repo,
        {QStringLiteral("config"), QStringLiteral("core.fsmonitor"), h.home.file(QStringLiteral("monitor"))});
    // The user's own uncommitted edit, which the daemon's run must not carry off.
    test::writeFile(repo + QStringLiteral("/draft.txt"), "the user's draft\n");
    // Taken after the last change to the repository, so any difference later comes from the run.
    const QStringList before = userCheckout();
    // The tick needs the event loop to get on, so the task is kept and the loop is turned until it
    // is ready.
    QCoro::Task<> ticking = loop.tick();
    // A whole run: the provider, the approval on the bus, git; slow under load.
    ASSERT_TRUE(pumpUntil([&] { return ticking.isReady(); }, 120000));

    // The user's checkout never moved; the file the run left uncommitted
    // stays in the daemon's own tree, on its branch.
    EXPECT_EQ(userCheckout(), before);
    // The path of the tree is derived from the resolved path of the repository; one that still
    // went through a symbolic link could lead to another name.
    const QString workTree = DaemonWorkspace::workTreeFor(QFileInfo(repo).canonicalFilePath(), *goal);
    // The branch name comes from the title of the goal: "Write the notes" becomes write-the-notes.
    EXPECT_EQ(
        git(workTree, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}),
        QStringLiteral("tolva-daemon/write-the-notes"));
    // The raw string in the script leaves the backslash and the n for the JSON parser, so the file
    // ends in a real line feed.
    EXPECT_EQ(test::readAll(workTree + QStringLiteral("/notes.txt")), QByteArray("from the daemon\n"));
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/notes.txt")));
    // Every git of the daemon's own was a start put to the policy.
    EXPECT_TRUE(std::ranges::any_of(user->asked, [](const QString& asked) {
        return asked.contains(u"worktree add");
    })) << user->asked.join(u'\n').toStdString();
    // The chat is back on the user's project.
    EXPECT_EQ(chat.workingDirectory(), repo);
    EXPECT_FALSE(QFileInfo::exists(ran));
    // A new store on the repository, so the status is read apart from the objects the loop used.
    const QList<Goal> goals = GoalStore(repo).allGoals();
    ASSERT_EQ(goals.size(), 1);
    EXPECT_EQ(goals[0].status, QStringLiteral("done"));
    // A missing record becomes a default one, so the comparison fails in the usual way and no
    // empty optional is read.
    EXPECT_EQ(learning.recordFor(AutonomousLoop::learningKey(AutonomousLoop::kindOf(*goal)))
                  .value_or(LearningStore::Record{})
                  .attempts,
              1);
    // The same count once more, this time from the file, to show that it was saved and not only
    // held in memory.
    const QJsonObject stats = QJsonDocument::fromJson(test::readAll(LearningStore::defaultPath())).object();
    ASSERT_EQ(stats.size(), 1);
    const QJsonObject record = stats.begin().value().toObject();
    EXPECT_EQ(record.value(QStringLiteral("attempts")).toInt(), 1);
    EXPECT_EQ(record.value(QStringLiteral("successes")).toInt(), 1);
    ASSERT_FALSE(chat.activityStore()->entries().isEmpty());
    EXPECT_EQ(chat.activityStore()->entries().first().summary,
              QStringLiteral("Goal \"Write the notes\" completed"));

    // The approval request and the completion notice. Both have to be there before they are read
    // by index below.
    ASSERT_TRUE(server.received(2));
    const QList<QJsonObject> shown = server.notifications();
    EXPECT_EQ(shown[0].value(QStringLiteral("summary")).toString(), QStringLiteral("Approval Required"));
    EXPECT_TRUE(shown[0].value(QStringLiteral("body")).toString().contains(QStringLiteral("write_file")));
    EXPECT_EQ(shown[1].value(QStringLiteral("summary")).toString(), QStringLiteral("Agent Complete"));
    EXPECT_EQ(shown[1].value(QStringLiteral("body")).toString(),
              QStringLiteral("Autonomous Daemon\nWorked goal: Write the notes"));
    // The run was the daemon's own conversation, and the daemon's flag is down again.
    EXPECT_FALSE(chat.isDaemonRunActive());
    // The messages are read through this optional, so it is checked first.
    ASSERT_TRUE(chat.currentConversation().has_value());
    EXPECT_THAT(test::shapeOf(chat.currentConversation()->messages),
                Contains(QStringLiteral("assistant[write_file]")));
}

// The refusal comes at the first step that needs git, before the provider is asked. No reply is
// scripted for that reason, and no notification server is needed.
TEST_F(DaemonEndToEnd, ThePolicyRefusingTheDaemonsGitFailsTheGoalAndTouchesNothing) {
    ChatViewModel& chat = start();
    chat.openProject(repo);
    BrainConfigStore config(h.home.file(QStringLiteral(".tolva/brain.json")));
    BrainConfig enabled = config.current();
    enabled.daemonEnabled = true;
    enabled.learningEnabled = false;
    ASSERT_TRUE(config.save(enabled));
    LearningStore learning;
    ViewModelDaemonHost host(chat, RunLearning::none(), TaskNotifier::none());
    ASSERT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::deny}, policy));
    GatedGitRunner gated(programs, h.clock);
    AutonomousLoop loop(config, learning, gated, h.clock, chat.acceptedProjects());
    loop.setHost(&host);
    ASSERT_TRUE(GoalStore(repo).addGoal(QStringLiteral("Write the notes"), QString(), 2).has_value());
    const QStringList before = userCheckout();
    QCoro::Task<> ticking = loop.tick();
    // A refused program still has to let the tick finish; the failure shows in the goal, not in a
    // tick that hangs.
    ASSERT_TRUE(pumpUntil([&] { return ticking.isReady(); }, 120000));
    // value(0) gives a default goal for an empty list, so a lost goal fails the comparison and is
    // not read out of range.
    EXPECT_EQ(GoalStore(repo).allGoals().value(0).status, QStringLiteral("failed"));
    EXPECT_TRUE(chatRequests().isEmpty());
    EXPECT_EQ(userCheckout(), before);
    // Not even the folder that holds the daemon's work trees was created.
    EXPECT_FALSE(QFileInfo::exists(DaemonWorkspace::root()));
}

} // namespace
} // namespace tolva
