// A confirmed code block runs through the agent's own command gate: the real
// policy file, shell and runner, in a temporary project folder.
#include "core/exec_approvals.h"
#include "sandbox/sandbox.h"
#include "ui/chat/guarded_code_block_runner.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Stands in for the approval prompt and its history. Being asked at all fails the test, because
// the user has already confirmed the block; finished decisions are only collected.
class RecordingHistory final : public SystemRunApprover {
public:
    QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        ADD_FAILURE() << "the user was asked a second time about " << command.toStdString();
        // Denies, so a command that is asked about by mistake is not run as well.
        co_return SystemRunApprovalResponse::deny;
    }
    void record(SystemRunHistoryEntry entry) override { history.append(std::move(entry)); }
    QList<SystemRunHistoryEntry> history;
};

class GuardedCodeBlockRunnerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(work.path()).mkpath(QStringLiteral("project")));
        // The shell's pwd is compared with this path, so symbolic links in the temporary folder's
        // path are resolved. The folder has to exist by then, as the canonical path of a missing
        // one is empty.
        project = QFileInfo(work.filePath(QStringLiteral("project"))).canonicalFilePath();
    }

    void writePolicy(ExecSecurityLevel level, QList<ExecAllowlistEntry> entries = {}, bool askOnMiss = true) {
        ASSERT_TRUE(ExecApprovalsStorage::save(
            {.security = level, .askOnMiss = askOnMiss, .allowlist = entries}, policyPath));
    }

    // Builds a new runner for each call over the shared policy, shell and history, and blocks
    // until the command has ended. The conscience check approves everything, which leaves the
    // policy file as the one thing that can refuse.
    CodeRunResult run(const QString& code) {
        GuardedCodeBlockRunner runner(programs, GuardedCommandServices{.runner = shell},
                                      ConscienceCheck::approveAll(), [this] { return folder; });
        return QCoro::waitFor(runner.run(code, CancellationToken()));
    }

    QTemporaryDir work;
    QString project;
    QString folder;
    // Members are built in the order they are declared: the temporary folder has to come before
    // this path, and this path and the history before the judge that takes both.
    QString policyPath = work.filePath(QStringLiteral("policy/exec-approvals.json"));
    std::shared_ptr<GuardedCommandRunner> shell = std::make_shared<GuardedCommandRunner>();
    std::shared_ptr<RecordingHistory> history = std::make_shared<RecordingHistory>();
    ProgramJudge programs{{.approver = history, .policyPath = policyPath}};
};

TEST_F(GuardedCodeBlockRunnerTest, AnAllowedLineRunsInTheProjectFolderAndTheHistoryHasIt) {
    writePolicy(ExecSecurityLevel::allow);
    folder = project;
    // One line that covers the working folder, a relative file name, standard error and a failing
    // exit code.
    const CodeRunResult result = run(QStringLiteral("pwd; echo made > made.txt; echo oops >&2; exit 3"));
    // Exit code 3 is still a run; this flag is false only when the command was refused, as the
    // policy test below shows.
    EXPECT_TRUE(result.ran);
    QString answer = result.text;
    // Works on a copy and changes it in place, so that the exact comparison sees the command's own
    // output without a confinement note.
    CommandConfinement::takeNote(answer);
    EXPECT_EQ(answer, project + QStringLiteral("\n\nSTDERR:\noops\n\n[Exit code: 3]"));
    EXPECT_TRUE(QFile::exists(project + QStringLiteral("/made.txt")));
    ASSERT_EQ(history->history.size(), 1);
    EXPECT_TRUE(history->history[0].allowed);

    // The outcome moves the exit code out of the text: the closing "[Exit code: 3]" is gone and
    // the number 3 stands in its own field.
    const CodeRunOutcome outcome = CodeRunOutcome::from(result, false);
    EXPECT_EQ(outcome.exitStatus, 3);
    QString shown = outcome.text;
    CommandConfinement::takeNote(shown);
    EXPECT_EQ(shown, project + QStringLiteral("\n\nSTDERR:\noops\n"));
}

TEST_F(GuardedCodeBlockRunnerTest, WithoutAProjectTheLineRunsInTheHomeFolder) {
    writePolicy(ExecSecurityLevel::allow);
    GuardedCodeBlockRunner runner(programs, GuardedCommandServices{.runner = shell},
                                  ConscienceCheck::approveAll(), [] { return QString(); });
    // An empty folder name means that no project is open. Only the chosen folder is read here;
    // nothing is run in the user's home.
    EXPECT_EQ(runner.workingDirectory(), QDir::homePath());
}

TEST_F(GuardedCodeBlockRunnerTest, TheConfirmationAnswersTheAskPromptOnceForThatLine) {
    // At this level a command needs an answer from the user. The approver above fails when asked,
    // so a successful run means that the confirmation itself served as the answer.
    writePolicy(ExecSecurityLevel::ask);
    folder = project;
    const CodeRunResult result = run(QStringLiteral("touch asked.txt"));
    EXPECT_TRUE(result.ran) << result.text.toStdString();
    EXPECT_TRUE(QFile::exists(project + QStringLiteral("/asked.txt")));
    EXPECT_EQ(ExecApprovalsStorage::load(policyPath).allowlist, QList<ExecAllowlistEntry>())
        << "a confirmation is never an always-allow";
}

// What a hostile answer might put in a block; each leaves the folder untouched.
TEST_F(GuardedCodeBlockRunnerTest, APolicyThatRefusesStillRefusesWithItsText) {
    folder = project;
    // Leaves a file behind if it ever runs, so its absence proves that no part of the block got
    // through.
    const QString trap = QStringLiteral("touch pwned.txt");
    struct Case {
        ExecSecurityLevel level;
        QList<ExecAllowlistEntry> entries;
        QString code;
    };
    // Levels deny and allowlist refuse the bare command. The last three cases allow echo and
    // attach the trap by a semicolon, a substitution and a second line; the whole block must be
    // refused, echo included.
    const QList<Case> cases{
        {ExecSecurityLevel::deny, {}, trap},
        {ExecSecurityLevel::allowlist, {}, trap},
        // An allowed first program does not carry a list or a substitution along.
        {ExecSecurityLevel::allowlist,
         {{QStringLiteral("*/echo"), QStringLiteral("test")}},
         QStringLiteral("echo hi; ") + trap},
        {ExecSecurityLevel::allowlist,
         {{QStringLiteral("*/echo"), QStringLiteral("test")}},
         QStringLiteral("echo $(") + trap + u')'},
        {ExecSecurityLevel::allowlist,
         {{QStringLiteral("*/echo"), QStringLiteral("test")}},
         QStringLiteral("echo hi\n") + trap},
    };
    for (const Case& c : cases) {
        // Without askOnMiss: with it, a miss is asked, and the confirmation answers.
        writePolicy(c.level, c.entries, /*askOnMiss=*/false);
        const CodeRunResult result = run(c.code);
        EXPECT_FALSE(result.ran) << c.code.toStdString();
        EXPECT_TRUE(result.text.startsWith(QStringLiteral("Command not allowed by exec approvals: ")))
            << result.text.toStdString();
        EXPECT_FALSE(QFile::exists(project + QStringLiteral("/pwned.txt"))) << c.code.toStdString();
    }
    // Refusals are recorded too, one for each case. The count is taken before the run below, which
    // goes through the same judge.
    ASSERT_EQ(history->history.size(), cases.size());
    for (const SystemRunHistoryEntry& entry : history->history) {
        EXPECT_FALSE(entry.allowed);
    }

    // No policy file at all is the strictest policy.
    QFile::remove(policyPath);
    EXPECT_FALSE(run(trap).ran);
    EXPECT_FALSE(QFile::exists(project + QStringLiteral("/pwned.txt")));
}

} // namespace
} // namespace tolva
