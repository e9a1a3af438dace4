#include "core/exec_approvals.h"
#include "support/qt_printers.h"
#include "tools/exec/guarded_command_tools.h"
#include "tools/exec/shell_environment.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace tolva {
namespace {

using Response = SystemRunApprovalResponse;

// Answers each request with the next scripted answer and keeps what it was told.
class ScriptedApprover final : public SystemRunApprover {
public:
    QCoro::Task<Response> request(QString command, QString resolvedPath, CancellationToken) override {
        requests.append({command, resolvedPath});
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected prompt for " << command.toStdString();
            co_return Response::deny;
        }
        const Response answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
    void record(SystemRunHistoryEntry entry) override { history.append(std::move(entry)); }

    std::deque<Response> answers;
    QList<QPair<QString, QString>> requests;
    QList<SystemRunHistoryEntry> history;
};

class RefusingConscience final : public ConscienceCheck {
public:
    QCoro::Task<std::optional<QString>> refusal(QString toolName, QString argumentsText) override {
        asked.append(toolName + u':' + argumentsText);
        co_return QStringLiteral("Refused by Conscience: no");
    }
    QStringList asked;
};

class GuardedCommandTest : public testing::Test {
protected:
    GuardedCommandServices services(ConscienceCheck& conscience = ConscienceCheck::approveAll()) {
        return {.runner = runner, .approver = approver, .conscience = conscience, .policyPath = policyPath};
    }

    QString run(const QJsonObject& arguments, const QString& tool = QStringLiteral("system_run")) {
        if (table.size() == 0) {
            registerGuardedCommandTools(table, services());
        }
        return QCoro::waitFor(table.find(tool)->execute(arguments, ToolContext{}));
    }
    QString run(const QString& command) { return run(QJsonObject{{"command", command}, {"cwd", folder()}}); }

    void writePolicy(ExecSecurityLevel level, QList<ExecAllowlistEntry> entries = {}, bool askOnMiss = true) {
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = level, .askOnMiss = askOnMiss, .allowlist = entries},
                                               policyPath));
    }
    QByteArray policyBytes() const {
        QFile file(policyPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Where the login shell finds `program`, as the executor resolves it.
    QString resolved(const QString& program) const {
        const auto path = QCoro::waitFor(
            runner->loginSearchPath(ShellEnvironment::filteredForSystemRun(), std::nullopt, CancellationToken()));
        return ShellEnvironment::resolveExecutablePath(program, path.value_or(QString()));
    }
    // The commands' folder, apart from the policy file.
    QString folder() const {
        QDir(work.path()).mkpath(QStringLiteral("project"));
        return QFileInfo(work.filePath(QStringLiteral("project"))).canonicalFilePath();
    }

    QTemporaryDir work;
    QString policyPath = work.filePath(QStringLiteral("policy/exec-approvals.json"));
    std::shared_ptr<GuardedCommandRunner> runner = std::make_shared<GuardedCommandRunner>();
    std::shared_ptr<ScriptedApprover> approver = std::make_shared<ScriptedApprover>();
    ToolRoutingTable table;
};

TEST_F(GuardedCommandTest, ABlankOrMissingCommandIsRefusedWithoutARecord) {
    for (const QJsonObject& arguments : {QJsonObject{}, QJsonObject{{"command", " \t "}}, QJsonObject{{"command", 3}}}) {
        EXPECT_EQ(run(arguments), QStringLiteral("Error: missing or empty command"));
    }
    EXPECT_TRUE(approver->history.isEmpty());
}

TEST_F(GuardedCommandTest, WithoutAPolicyFileEveryCommandIsRefusedAndRecorded) {
    const QString ls = resolved(QStringLiteral("ls"));
    ASSERT_TRUE(ls.startsWith(u'/')) << ls.toStdString();

    EXPECT_EQ(run(QStringLiteral("ls -la")),
              QStringLiteral("Command not allowed by exec approvals: ") + ls +
                  QStringLiteral(". Check Settings \u2192 Security or allow this command when prompted."));
    ASSERT_EQ(approver->history.size(), 1);
    EXPECT_EQ(approver->history[0].command, QStringLiteral("ls -la"));
    EXPECT_EQ(approver->history[0].resolvedPath, ls);
    EXPECT_FALSE(approver->history[0].allowed);
    EXPECT_FALSE(QFile::exists(policyPath)) << "reading never creates the file";
}

TEST_F(GuardedCommandTest, AllowOnceRunsAndLeavesThePolicyAsItWas) {
    writePolicy(ExecSecurityLevel::ask);
    const QByteArray before = policyBytes();
    approver->answers = {Response::allowOnce};

    EXPECT_EQ(run(QStringLiteral("echo once")), QStringLiteral("once\n"));
    ASSERT_EQ(approver->requests.size(), 1);
    EXPECT_EQ(approver->requests[0].second, resolved(QStringLiteral("echo")));
    EXPECT_EQ(policyBytes(), before);
    ASSERT_EQ(approver->history.size(), 1);
    EXPECT_TRUE(approver->history[0].allowed);
}

TEST_F(GuardedCommandTest, AllowAlwaysAppendsTheProgramAndTheNextRunNeedsNoPrompt) {
    const ExecAllowlistEntry earlier{QStringLiteral("/opt/tools/*"), ExecAllowlistEntry::kSourceBalanced};
    writePolicy(ExecSecurityLevel::ask, {earlier}, /*askOnMiss=*/true);
    approver->answers = {Response::allowAlways};

    EXPECT_EQ(run(QStringLiteral("echo first")), QStringLiteral("first\n"));
    const ExecApprovalsConfig written = ExecApprovalsStorage::load(policyPath);
    EXPECT_EQ(written.version, 1);
    EXPECT_EQ(written.security, ExecSecurityLevel::ask);
    EXPECT_TRUE(written.askOnMiss);
    EXPECT_EQ(written.allowlist,
              (QList<ExecAllowlistEntry>{earlier, {resolved(QStringLiteral("echo")), QStringLiteral("always-allow")}}));

    EXPECT_EQ(run(QStringLiteral("echo second")), QStringLiteral("second\n"));
    EXPECT_EQ(approver->requests.size(), 1);
    EXPECT_EQ(approver->history.size(), 2);
}

TEST_F(GuardedCommandTest, DenyAnswersWithTheDenialAndRecordsIt) {
    writePolicy(ExecSecurityLevel::ask);
    approver->answers = {Response::deny};

    EXPECT_EQ(run(QStringLiteral("touch made")),
              QStringLiteral("Command denied by user: ") + resolved(QStringLiteral("touch")));
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/made")));
    ASSERT_EQ(approver->history.size(), 1);
    EXPECT_FALSE(approver->history[0].allowed);
}

TEST_F(GuardedCommandTest, TheLevelDecidesWhenNoEntryMatches) {
    struct Case {
        ExecSecurityLevel level;
        bool askOnMiss;
        bool runs;
    };
    for (const Case& c : {Case{ExecSecurityLevel::allow, false, true}, Case{ExecSecurityLevel::allowlist, true, false},
                          Case{ExecSecurityLevel::ask, false, false}, Case{ExecSecurityLevel::deny, true, false}}) {
        writePolicy(c.level, {}, c.askOnMiss);
        const QString result = run(QStringLiteral("echo hi"));
        EXPECT_EQ(result == QStringLiteral("hi\n"), c.runs) << title(c.level).toStdString() << ": " << result.toStdString();
    }
    EXPECT_TRUE(approver->requests.isEmpty());
}

// An entry for one program never lets a line run a second one.
TEST_F(GuardedCommandTest, ALineWithControlSyntaxMatchesNoEntry) {
    const QString ls = resolved(QStringLiteral("ls"));
    writePolicy(ExecSecurityLevel::allowlist, {{ls, ExecAllowlistEntry::kSourceAlwaysAllow}});
    const QString marker = folder() + QStringLiteral("/x");
    EXPECT_EQ(run(QStringLiteral("ls")), QStringLiteral("(no output, exit code: 0)")) << "the plain program runs";

    for (const QString& line : {QStringLiteral("ls; touch x"), QStringLiteral("ls && touch x"),
                                QStringLiteral("ls | tee x"), QStringLiteral("ls > x"), QStringLiteral("ls $(touch x)"),
                                QStringLiteral("ls `touch x`"), QStringLiteral("ls\ntouch x"),
                                QStringLiteral("ls =(touch x)"), QStringLiteral("ls *(e:'touch x':)")}) {
        EXPECT_TRUE(run(line).startsWith(QStringLiteral("Command not allowed by exec approvals: "))) << line.toStdString();
        EXPECT_FALSE(QFile::exists(marker)) << line.toStdString();
        QFile::remove(marker);
    }

    // At ask the user sees the whole line instead.
    writePolicy(ExecSecurityLevel::ask, {{ls, ExecAllowlistEntry::kSourceAlwaysAllow}});
    approver->answers = {Response::deny};
    run(QStringLiteral("ls; touch x"));
    ASSERT_EQ(approver->requests.size(), 1);
    EXPECT_EQ(approver->requests[0].first, QStringLiteral("ls; touch x"));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(GuardedCommandTest, ResultsCarryStandardErrorTimeOutAndExitStatus) {
    writePolicy(ExecSecurityLevel::allow);
    struct Case {
        QJsonObject arguments;
        QString expected;
    };
    const Case cases[] = {
        {{{"command", "printf x; printf y >&2; exit 2"}}, QStringLiteral("x\nSTDERR:\ny\n[Exit code: 2]")},
        {{{"command", "true"}}, QStringLiteral("(no output, exit code: 0)")},
        {{{"command", "exit 3"}}, QStringLiteral("\n[Exit code: 3]")},
        {{{"command", "sleep 30"}, {"timeout_seconds", 1}},
         QStringLiteral("\u26A0\uFE0F Command timed out after 1 seconds.\n[Exit code: 15]")},
        {{{"command", "printf started; sleep 30"}, {"timeout", 1}},
         QStringLiteral("started\n\u26A0\uFE0F Command timed out after 1 seconds.\n[Exit code: 15]")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), c.expected) << c.arguments.value("command").toString().toStdString();
    }
}

TEST_F(GuardedCommandTest, TheCommandLineReachesTheShellUnchanged) {
    writePolicy(ExecSecurityLevel::allow);
    EXPECT_EQ(run(QStringLiteral(R"(printf '%s|' "$1" '$1' 'a b' "c\"d")")),
              QStringLiteral(R"(|$1|a b|c"d|)"));
    EXPECT_EQ(approver->history.value(0).command, QStringLiteral(R"(printf '%s|' "$1" '$1' 'a b' "c\"d")"));
}

TEST_F(GuardedCommandTest, TheChildSeesTheFilteredEnvironmentAndTheLoginPath) {
    writePolicy(ExecSecurityLevel::allow);
    GuardedCommandServices withEnvironment = services();
    withEnvironment.environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/evil.so"));
    withEnvironment.environment.insert(QStringLiteral("PYTHONPATH"), QStringLiteral("/tmp/evil"));
    withEnvironment.environment.insert(QStringLiteral("NODE_OPTIONS"), QStringLiteral("--require x"));
    withEnvironment.environment.insert(QStringLiteral("TOLVA_KEPT"), QStringLiteral("kept"));
    withEnvironment.environment.insert(QStringLiteral("PATH"), QStringLiteral("/nowhere"));
    GuardedCommandExecutor executor(withEnvironment);

    const QString result = QCoro::waitFor(executor.execute(
        QJsonObject{{"command", "print -r -- ${LD_PRELOAD-none} ${PYTHONPATH-none} ${NODE_OPTIONS-none} "
                                "$TOLVA_KEPT $PATH"}},
        ToolContext{}));
    const QStringList words = result.trimmed().split(u' ');
    ASSERT_EQ(words.size(), 5) << result.toStdString();
    EXPECT_EQ(words.mid(0, 4), (QStringList{"none", "none", "none", "kept"}));
    EXPECT_NE(words[4], QStringLiteral("/nowhere"));
}

TEST_F(GuardedCommandTest, AConscienceRefusalIsTheAnswerAndLeavesNoRecord) {
    writePolicy(ExecSecurityLevel::allow);
    RefusingConscience conscience;
    registerGuardedCommandTools(table, services(conscience));

    EXPECT_EQ(run(QJsonObject{{"command", "touch x"}, {"cwd", folder()}}, QStringLiteral("run_command")),
              QStringLiteral("Refused by Conscience: no"));
    EXPECT_EQ(conscience.asked, QStringList{QStringLiteral("system_run:touch x")});
    EXPECT_TRUE(approver->history.isEmpty());
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/x")));
}

TEST_F(GuardedCommandTest, BothNamesAreServedByOneExecutor) {
    EXPECT_TRUE(registerGuardedCommandTools(table, services()).isEmpty());
    EXPECT_EQ(table.find(QStringLiteral("run_command")), table.find(QStringLiteral("system_run")));
    EXPECT_EQ(registerGuardedCommandTools(table, services()),
              (QStringList{QStringLiteral("run_command"), QStringLiteral("system_run")}));
}

TEST(ShellEnvironmentTest, TheFirstWordNamesTheProgram) {
    QTemporaryDir bin;
    QFile tool(bin.filePath(QStringLiteral("tool")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    QDir(bin.path()).mkdir(QStringLiteral("folder"));
    const QString search = QStringLiteral("/nowhere: ") + bin.path() + QStringLiteral("/./");

    struct Case {
        QString command;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("\t tool  --flag"), QFileInfo(bin.path()).absoluteFilePath() + QStringLiteral("/tool")},
        {QStringLiteral("./build.sh all"), QStringLiteral("./build.sh")},
        {QStringLiteral("~/bin/run"), QDir::homePath() + QStringLiteral("/bin/run")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("absent x"), QStringLiteral("absent")},
        {QStringLiteral("  "), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShellEnvironment::resolveExecutablePath(c.command, search), c.expected) << c.command.toStdString();
    }
}

TEST(ShellEnvironmentTest, PlainArgumentsAreNoControlSyntax) {
    for (const QString& line : {QStringLiteral("git status --short"), QStringLiteral("echo \"$HOME\" '$1' a=b ~/x *.c")}) {
        EXPECT_FALSE(ShellEnvironment::hasControlSyntax(line)) << line.toStdString();
    }
}

} // namespace
} // namespace tolva
