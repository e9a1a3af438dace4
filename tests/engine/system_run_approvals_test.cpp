/*
 * Runs the guarded command tool against a real view model whose saved policy is "ask", so a
 * command stops at an approval prompt until the test answers or cancels it. start() has the line
 * judged first; the judge's approver raises the prompt in the view model, and the executor sees
 * the line only when judging returns no refusal. A test keeps the returned task, waits for the
 * prompt, responds through the view model and reads the tool's text with finish(). Queue, history
 * and denial count are read from that same view model.
 */
#include "engine/chat_view_model_harness.h"
#include "sandbox/sandbox.h"
#include "support/qt_printers.h"
#include "tools/exec/guarded_command_executor.h"
#include "tools/gate/program_judge.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Response = SystemRunApprovalResponse;

class RecordingNotifier final : public SystemRunApprovalNotifier {
public:
    struct Posted {
        QUuid conversationId;
        QString title;
        QString command;
        QUuid approvalId;
    };
    void notifyApprovalNeeded(const QUuid& conversationId, const QString& conversationTitle,
                              const QString& command, const QUuid& approvalId) override {
        posted.append({conversationId, conversationTitle, command, approvalId});
    }
    QList<Posted> posted;
};

// The guarded command tool over a real view model, policy at "ask".
class SystemRunApprovalsTest : public testing::Test {
protected:
    // All members exist by now, so the judge already holds the policy's path; the file itself has
    // to be there before the first start().
    SystemRunApprovalsTest() {
        EXPECT_TRUE(ExecApprovalsStorage::save({.security = ExecSecurityLevel::ask}, policyPath));
        QDir().mkpath(project);
    }

    // The line judged as the dispatcher's gate judges it, then run.
    QCoro::Task<QString> start(QString command, CancellationToken cancellation = {}) {
        // One ProgramStart serves both steps: it is judged here and then listed in the context's
        // judged programs, so the executor is handed exactly the line that was approved.
        const ProgramStart line = executor.start(command, project);
        QCoro::Task<std::optional<ToolResult>> judging = judge.judge(line, cancellation);
        // A refusal ends the call with its text as the result, which lets a test read a denied
        // command and a finished one in the same way.
        if (std::optional<ToolResult> refusal = co_await judging) {
            co_return refusal->text;
        }
        ToolContext context{.cancellation = cancellation};
        context.judged = std::make_shared<const JudgedCall>(JudgedCall{.programs = {line}});
        QCoro::Task<QString> running =
            executor.execute(QJsonObject{{"command", command}, {"cwd", project}}, context);
        co_return co_await running;
    }
    // Until the view model shows a prompt for `command`, which leads the prompt's
    // text before where it runs and how.
    bool waitForPrompt(const QString& command) {
        return QTest::qWaitFor(
            [&] {
                // Only the first line of the prompt is compared, because the lines after it vary
                // with the folder and the way of running.
                return viewModel.pendingSystemRunApproval() &&
                       viewModel.pendingSystemRunApproval()->command.section(u'\n', 0, 0) == command;
            },
            test::hangBoundMs());
    }
    static QString finish(QCoro::Task<QString>& task) {
        (void)QTest::qWaitFor([&] { return task.isReady(); }, test::hangBoundMs());
        // A task that is still waiting yields a marker text, so a lost answer fails the comparison
        // instead of blocking in waitFor() below.
        if (!task.isReady()) {
            return QStringLiteral("<still waiting>");
        }
        // Whether the run was confined is the confinement tests' concern.
        QString text = QCoro::waitFor(task);
        CommandConfinement::takeNote(text);
        return text;
    }

    // Members are built in this order, and the order matters: the view model comes from the
    // harness, and the judge needs the view model, the notifier and the policy path.
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    RecordingNotifier notifier;
    QString policyPath = harness.home.file(QStringLiteral("policy/exec-approvals.json"));
    QString project = harness.home.file(QStringLiteral("project"));
    ProgramJudge judge{{.approver = viewModel.makeSystemRunApprover(notifier), .policyPath = policyPath}};
    GuardedCommandExecutor executor{{.runner = std::make_shared<GuardedCommandRunner>()}};
};

TEST_F(SystemRunApprovalsTest, ADenialIsCountedAndRecorded) {
    auto running = start(QStringLiteral("touch denied"));
    ASSERT_TRUE(waitForPrompt(QStringLiteral("touch denied")));
    viewModel.respondToSystemRunApproval(Response::deny);

    EXPECT_TRUE(finish(running).startsWith(QStringLiteral("Command denied by user: /")));
    EXPECT_EQ(viewModel.approvalDenialsSinceLastRun(), 1);
    ASSERT_EQ(viewModel.systemRunHistory().size(), 1);
    EXPECT_EQ(viewModel.systemRunHistory()[0].command, QStringLiteral("touch denied"));
    EXPECT_FALSE(viewModel.systemRunHistory()[0].allowed);
    EXPECT_FALSE(viewModel.pendingSystemRunApproval().has_value());
    // touch would have left this file behind, so its absence shows that the command never ran.
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/denied")));
}

TEST_F(SystemRunApprovalsTest, TheNotificationCarriesTheShownRequestsOwnId) {
    // The title is set before the first command starts, since the notification has to carry it.
    viewModel.setCurrentConversation(Conversation::make(QStringLiteral("Fix the build")));
    auto first = start(QStringLiteral("echo first"));
    ASSERT_TRUE(waitForPrompt(QStringLiteral("echo first")));
    auto second = start(QStringLiteral("echo second"));
    // The second resolves its program and queues behind the first.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return viewModel.waitingSystemRunApprovals() == 2; }, test::hangBoundMs()));

    ASSERT_EQ(notifier.posted.size(), 1) << "a queued request is announced once it is shown";
    const RecordingNotifier::Posted shown = notifier.posted[0];
    EXPECT_EQ(shown.conversationId, viewModel.currentConversation()->id);
    EXPECT_EQ(shown.title, QStringLiteral("Fix the build"));
    EXPECT_EQ(shown.approvalId, viewModel.pendingSystemRunApproval()->id);
    // The notification names the resolved program, not the line "echo first" as it was typed.
    EXPECT_EQ(shown.command, viewModel.pendingSystemRunApproval()->resolvedPath);

    viewModel.respondToSystemRunApproval(Response::allowOnce, QUuid::createUuid());
    EXPECT_EQ(viewModel.pendingSystemRunApproval()->id, shown.approvalId) << "another id answers nothing";

    viewModel.respondToSystemRunApproval(Response::allowOnce, shown.approvalId);
    EXPECT_EQ(finish(first), QStringLiteral("first\n"));
    ASSERT_TRUE(waitForPrompt(QStringLiteral("echo second")));
    ASSERT_EQ(notifier.posted.size(), 2);
    EXPECT_NE(notifier.posted[1].approvalId, shown.approvalId);

    // The second prompt is on show now, so a late answer with the first one's id must not be taken
    // as its approval.
    viewModel.respondToSystemRunApproval(Response::allowOnce, shown.approvalId);
    EXPECT_FALSE(second.isReady()) << "an id is answered once";
    viewModel.respondToSystemRunApproval(Response::deny, notifier.posted[1].approvalId);
    EXPECT_TRUE(finish(second).startsWith(QStringLiteral("Command denied by user: ")));
}

TEST_F(SystemRunApprovalsTest, ACancelledRunDeniesOnlyTheRequestItWaitsFor) {
    auto shownCall = start(QStringLiteral("echo shown"));
    ASSERT_TRUE(waitForPrompt(QStringLiteral("echo shown")));
    const QUuid shownId = viewModel.pendingSystemRunApproval()->id;
    // start() takes the token by value, and the cancel() below still reaches the waiting call:
    // copies share one state.
    CancellationToken queuedRun;
    auto queuedCall = start(QStringLiteral("touch queued"), queuedRun);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return viewModel.waitingSystemRunApprovals() == 2; }, test::hangBoundMs()));

    queuedRun.cancel();
    EXPECT_TRUE(finish(queuedCall).startsWith(QStringLiteral("Command denied by user: ")));
    ASSERT_TRUE(viewModel.pendingSystemRunApproval().has_value());
    EXPECT_EQ(viewModel.pendingSystemRunApproval()->id, shownId) << "the prompt shown stays";

    CancellationToken shownRun;
    // This request queues behind the one on show and gets its prompt only once that is answered,
    // so the cancellation below hits a visible prompt, unlike the first one.
    auto cancelledShown = start(QStringLiteral("touch cancelled"), shownRun);
    viewModel.respondToSystemRunApproval(Response::allowOnce, shownId);
    EXPECT_EQ(finish(shownCall), QStringLiteral("shown\n"));
    ASSERT_TRUE(waitForPrompt(QStringLiteral("touch cancelled")));
    shownRun.cancel();
    EXPECT_TRUE(finish(cancelledShown).startsWith(QStringLiteral("Command denied by user: ")));
    EXPECT_FALSE(viewModel.pendingSystemRunApproval().has_value());

    EXPECT_EQ(viewModel.approvalDenialsSinceLastRun(), 0) << "a cancellation is no answer of the user's";
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/queued")));
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/cancelled")));
    QList<bool> allowed;
    for (const SystemRunHistoryEntry& entry : viewModel.systemRunHistory()) {
        allowed.append(entry.allowed);
    }
    // Cancelled requests are recorded as not allowed although they add nothing to the denial
    // count: queued false, shown true, cancelled false.
    EXPECT_EQ(allowed, (QList<bool>{false, true, false}));
}

} // namespace
} // namespace tolva
