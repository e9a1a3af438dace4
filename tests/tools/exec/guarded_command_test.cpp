/*
 * Checks how a shell command line is judged by the stored approval policy, put to a user where the
 * policy asks for it, run, and reported back. Most fixture tests write a policy, script the
 * approver's answers and send a call through the dispatcher to the gate and on to the executor.
 * What the approver was asked and told to record, the policy file's bytes and the files a command
 * leaves behind are the evidence. Other tests call the gate, the executor or the line parser
 * directly. The dispatcher is built on the first call, so a test that swaps the conscience check
 * must do so before that.
 */
#include "core/exec_approvals.h"
#include "os/user_defaults.h"
#include "sandbox/sandbox.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/guarded_command_line.h"
#include "tools/exec/guarded_command_tools.h"
#include "tools/exec/shell_environment.h"
#include "tools/exec/tool_harness.h"
#include "tools/gate/tool_gate.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using Response = SystemRunApprovalResponse;

// Answers each request with the next scripted answer and keeps what it was told.
class ScriptedApprover final : public SystemRunApprover {
public:
    QCoro::Task<Response> request(QString command, QString resolvedPath, SystemRunApprovalOffers offers,
                                  CancellationToken) override {
        // The request is noted before an answer is looked for, so a prompt nobody scripted is
        // counted as well.
        requests.append({command, resolvedPath});
        offeredAlways.append(offers.alwaysAllow);
        offeredUnconfined.append(offers.unconfinedOnce);
        // Taking the front of an empty deque is undefined, so an unscripted prompt fails the test
        // and ends as a denial instead.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected prompt for " << command.toStdString();
            co_return Response::deny;
        }
        const Response answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
    // Called for commands that were run or refused without a prompt too, so history can be longer
    // than requests.
    void record(SystemRunHistoryEntry entry) override { history.append(std::move(entry)); }

    // Used up from the front. Tests that assign a new list also drop whatever answers were left
    // over.
    std::deque<Response> answers;
    QList<QPair<QString, QString>> requests;
    // Both offer lists gain one entry per request, in the order of the requests.
    QList<bool> offeredAlways;
    QList<bool> offeredUnconfined;
    QList<SystemRunHistoryEntry> history;
};

// The autonomous run's approval, given to every action.
class ApprovingActions final : public ActionApprover {
public:
    QCoro::Task<bool> requestApproval(QString, Clock::Duration, CancellationToken) override {
        co_return true;
    }
};

// Refuses whatever it is asked about and keeps the tool's name and argument text, joined by a
// colon, so a test can check what it was shown.
class RefusingConscience final : public ConscienceCheck {
public:
    QCoro::Task<std::optional<QString>> refusal(QString toolName, QString argumentsText, QStringList,
                                                QStringList) override {
        asked.append(toolName + u':' + argumentsText);
        co_return QStringLiteral("Refused by Conscience: no");
    }
    QStringList asked;
};

// The two tools behind the dispatcher and the application's gate, which alone
// judges their lines.
class GuardedCommandTest : public testing::Test {
protected:
    GuardedCommandServices services() { return {.runner = runner}; }

    // The answer as the model reads it, with the line that says how it ran.
    QString answer(const QJsonObject& arguments, const QString& tool = QStringLiteral("system_run")) {
        // Registers only into an empty table, since answer() runs many times in a test and a
        // second registration would find both names taken.
        if (table.size() == 0) {
            registerGuardedCommandTools(table, services());
        }
        // Built once and kept for the rest of the test. The conscience pointer is read at this
        // moment, so pointing it elsewhere later has no effect on the dispatcher.
        if (!dispatcher) {
            dispatcher = std::make_unique<ToolDispatcher>(
                table, McpToolCaller::none(),
                DispatchGates{.conscience = *conscience, .approvals = actions, .gate = gate}, clock);
        }
        ToolRun call;
        call.offered.builtInNames = {QStringLiteral("run_command"), QStringLiteral("system_run")};
        call.context.workingDirectory = folder();
        // Reads the fixture's flag when it is called, so a test can switch daemonRun between calls
        // while the dispatcher stays the same.
        call.isDaemonRunActive = [this] { return daemonRun; };
        // The arguments travel as JSON text, the form a tool call has. The compact format matters
        // to the conscience test, which compares the start of this text.
        const QString text = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        return QCoro::waitFor(dispatcher->executeToolCall(tool, text, call));
    }
    // For tests that compare the command's own result; those about confinement use answer() and
    // see the note.
    QString run(const QJsonObject& arguments, const QString& tool = QStringLiteral("system_run")) {
        return test::withoutConfinedNote(answer(arguments, tool));
    }
    QString run(const QString& command) { return run(QJsonObject{{"command", command}, {"cwd", folder()}}); }

    // Replaces the whole policy. The gate goes by the new file at the next call, which tests that
    // write several policies in a row rely on.
    void writePolicy(ExecSecurityLevel level, QList<ExecAllowlistEntry> entries = {}, bool askOnMiss = true) {
        ASSERT_TRUE(ExecApprovalsStorage::save(
            {.security = level, .askOnMiss = askOnMiss, .allowlist = entries}, policyPath));
    }
    // Returns the raw bytes, so a test can see that the file was not rewritten in another form. A
    // file that cannot be opened gives an empty array.
    QByteArray policyBytes() const {
        QFile file(policyPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The program the shell finds on this process's PATH, links resolved.
    static QString resolved(const QString& program) {
        return QFileInfo(QStandardPaths::findExecutable(program)).canonicalFilePath();
    }
    // The commands' folder, apart from the policy file.
    QString folder() const {
        // The folder has to be made first, because canonicalFilePath() is empty for a path that
        // does not exist. Repeated calls do no harm: mkpath succeeds on an existing folder.
        QDir(work.path()).mkpath(QStringLiteral("project"));
        return QFileInfo(work.filePath(QStringLiteral("project"))).canonicalFilePath();
    }

    // The login shell reads its start-up files from here, not from the user's.
    test::TemporaryHome home;
    // In the home folder, which a confined run sees (not in /tmp, which it has
    // of its own).
    QTemporaryDir work{home.file(QStringLiteral("work-XXXXXX"))};
    QString policyPath = work.filePath(QStringLiteral("policy/exec-approvals.json"));
    std::shared_ptr<GuardedCommandRunner> runner = std::make_shared<GuardedCommandRunner>();
    std::shared_ptr<ScriptedApprover> approver = std::make_shared<ScriptedApprover>();
    ToolRoutingTable table;
    ConscienceCheck* conscience = &ConscienceCheck::approveAll();
    ApprovingActions actions;
    bool daemonRun = false;
    // Members are initialised in the order they are declared, so approver and policyPath must stay
    // above the gate that takes them.
    ToolGate gate{ToolGate::Services{.programs = {.approver = approver, .policyPath = policyPath}}};
    std::unique_ptr<ToolDispatcher> dispatcher;
    ManualClock clock;
};

TEST_F(GuardedCommandTest, ABlankOrMissingCommandIsRefusedWithoutARecord) {
    // No command, one of only white space, and a number in place of text all get the same answer.
    for (const QJsonObject& arguments :
         {QJsonObject{}, QJsonObject{{"command", " \t "}}, QJsonObject{{"command", 3}}}) {
        EXPECT_EQ(run(arguments), QStringLiteral("Error: missing or empty command"));
    }
    EXPECT_TRUE(approver->history.isEmpty());
}

TEST_F(GuardedCommandTest, WithoutAPolicyFileEveryCommandIsRefusedAndRecorded) {
    const QString ls = resolved(QStringLiteral("ls"));
    // An ls that was not found would give an empty path and make the expected texts below
    // meaningless.
    ASSERT_TRUE(ls.startsWith(u'/')) << ls.toStdString();

    // No answer is scripted, so a prompt would fail the test: without a policy the command is
    // refused unasked, yet still recorded.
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
    // An entry that does not cover echo, there to show that a new rule goes after the existing
    // ones and leaves them as they are.
    const ExecAllowlistEntry earlier{QStringLiteral("/opt/tools/*"), ExecAllowlistEntry::kSourceBalanced};
    writePolicy(ExecSecurityLevel::ask, {earlier}, /*askOnMiss=*/true);
    approver->answers = {Response::allowAlways};

    EXPECT_EQ(run(QStringLiteral("echo first")), QStringLiteral("first\n"));
    const ExecApprovalsConfig written = ExecApprovalsStorage::load(policyPath);
    EXPECT_EQ(written.version, 1);
    EXPECT_EQ(written.security, ExecSecurityLevel::ask);
    EXPECT_TRUE(written.askOnMiss);
    // The rule holds the program's resolved path, not the line "echo first", which is why "echo
    // second" matches it below.
    EXPECT_EQ(written.allowlist,
              (QList<ExecAllowlistEntry>{
                  earlier, {resolved(QStringLiteral("echo")), QStringLiteral("always-allow")}}));

    // The only scripted answer is used up, so a second prompt would fail here.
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

TEST_F(GuardedCommandTest, TheLevelAndAskOnMissDecideWhenNoEntryMatches) {
    struct Case {
        ExecSecurityLevel level;
        bool askOnMiss;
        bool runs;
        bool asks;
    };
    // With an empty allowlist, each line misses. The level allow runs it unasked, and deny refuses
    // it even with askOnMiss set. Under allowlist, askOnMiss makes the difference between a prompt
    // and a plain refusal; under ask, turning it off also means refusal without a prompt.
    for (const Case& c : {Case{ExecSecurityLevel::allow, false, true, false},
                          Case{ExecSecurityLevel::allowlist, true, false, true},
                          Case{ExecSecurityLevel::allowlist, false, false, false},
                          Case{ExecSecurityLevel::ask, false, false, false},
                          Case{ExecSecurityLevel::deny, true, false, false}}) {
        writePolicy(c.level, {}, c.askOnMiss);
        // Requests pile up over the cases, so each case counts only those added since this point.
        const qsizetype asked = approver->requests.size();
        // An answer is scripted only where a prompt is expected; one in any other case meets an
        // empty list and fails.
        if (c.asks) {
            approver->answers = {Response::deny};
        }
        const QString result = run(QStringLiteral("echo hi"));
        EXPECT_EQ(result == QStringLiteral("hi\n"), c.runs)
            << title(c.level).toStdString() << ": " << result.toStdString();
        EXPECT_EQ(approver->requests.size() - asked, c.asks ? 1 : 0) << title(c.level).toStdString();
    }
}

// An entry for one program never lets a line run a second one.
TEST_F(GuardedCommandTest, ALineWithControlSyntaxMatchesNoEntry) {
    const QString ls = resolved(QStringLiteral("ls"));
    // With askOnMiss off, a line that matches no entry is refused outright, so the loop needs no
    // scripted answers.
    writePolicy(ExecSecurityLevel::allowlist, {{ls, ExecAllowlistEntry::kSourceAlwaysAllow}},
                /*askOnMiss=*/false);
    const QString marker = folder() + QStringLiteral("/x");
    // The project folder is still empty, so ls has nothing to print. This run shows that the entry
    // works, and that the refusals below come from the syntax.
    EXPECT_EQ(run(QStringLiteral("ls")), QStringLiteral("(no output, exit code: 0)"))
        << "the plain program runs";

    // The last two forms are zsh's own: =(...) runs a command and puts a file name in its place,
    // and the e glob qualifier runs its text for each match.
    for (const QString& line :
         {QStringLiteral("ls; touch x"), QStringLiteral("ls && touch x"), QStringLiteral("ls | tee x"),
          QStringLiteral("ls > x"), QStringLiteral("ls $(touch x)"), QStringLiteral("ls `touch x`"),
          QStringLiteral("ls\ntouch x"), QStringLiteral("ls =(touch x)"),
          QStringLiteral("ls *(e:'touch x':)")}) {
        EXPECT_TRUE(run(line).startsWith(QStringLiteral("Command not allowed by exec approvals: ")))
            << line.toStdString();
        EXPECT_FALSE(QFile::exists(marker)) << line.toStdString();
        // A file made by one line must not count against the lines after it.
        QFile::remove(marker);
    }

    // At ask the user sees the whole line instead, without "always": an entry for
    // ls would not speak for touch.
    writePolicy(ExecSecurityLevel::ask, {{ls, ExecAllowlistEntry::kSourceAlwaysAllow}});
    // The denial goes to the first run below and allowAlways to the second, although "always" was
    // not offered.
    approver->answers = {Response::deny, Response::allowAlways};
    run(QStringLiteral("ls; touch x"));
    ASSERT_EQ(approver->requests.size(), 1);
    // The command is the first line of the prompt's text; whatever may follow it is not compared.
    EXPECT_EQ(approver->requests[0].first.section(u'\n', 0, 0), QStringLiteral("ls; touch x"));
    EXPECT_FALSE(QFile::exists(marker));

    const QByteArray before = policyBytes();
    run(QStringLiteral("ls; touch x"));
    EXPECT_TRUE(QFile::exists(marker)) << "allowed this once";
    EXPECT_EQ(policyBytes(), before) << "and nothing stored";
    EXPECT_EQ(approver->offeredAlways, (QList<bool>{false, false}));
}

// "Run unconfined once" lets the one start it answered write where a confined
// one may not, and nothing of it stays: the same line asked about again and
// allowed once runs confined, and the policy file is as it was.
TEST_F(GuardedCommandTest, RunUnconfinedOnceLetsThatStartAloneWriteOutsideTheProject) {
    ASSERT_TRUE(CommandConfinement::shared().confines()) << "this kernel offers Landlock";
    writePolicy(ExecSecurityLevel::ask);
    const QByteArray before = policyBytes();
    const QString outside = home.file(QStringLiteral("installed"));
    // The shell expands $HOME to the temporary home. The line names no folder, so it runs in the
    // project, and its target lies outside that.
    const QJsonObject line{{"command", "touch \"$HOME/installed\""}};
    approver->answers = {Response::runUnconfinedOnce, Response::allowOnce};

    EXPECT_EQ(answer(line), QStringLiteral("(no output, exit code: 0)\n") +
                                CommandConfinement::kUnconfinedOnceNote.toString());
    EXPECT_TRUE(QFile::exists(outside));
    // With the file gone, its absence after the second run is proof that this run could not write
    // it.
    ASSERT_TRUE(QFile::remove(outside));

    // Sent under the other tool name, so the unconfined answer given to system_run is shown not to
    // carry over there either. Confined, touch cannot create the file and exits with 1.
    const QString confined = answer(line, QStringLiteral("run_command"));
    EXPECT_TRUE(confined.contains(QStringLiteral("[Exit code: 1]"))) << confined.toStdString();
    EXPECT_TRUE(confined.endsWith(u'\n' + CommandConfinement::kConfinedNote.toString()))
        << confined.toStdString();
    EXPECT_FALSE(QFile::exists(outside));

    // The first unconfined answer does not use up the offer: the second prompt makes it again.
    EXPECT_EQ(approver->offeredUnconfined, (QList<bool>{true, true}));
    EXPECT_EQ(policyBytes(), before) << "no rule is kept";
    ASSERT_EQ(approver->history.size(), 2);
    EXPECT_TRUE(approver->history[0].allowed && approver->history[0].unconfined);
    EXPECT_TRUE(approver->history[1].allowed && !approver->history[1].unconfined);
    EXPECT_EQ(approver->history[0].command, line.value("command").toString());
}

// Where nothing would run confined, or nobody is there to answer, the prompt
// offers no unconfined run, and such an answer given anyway counts as "allow once".
TEST_F(GuardedCommandTest, RunUnconfinedOnceIsOfferedOnlyWhereAUserAnswersForAConfinedStart) {
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    // A probe that returns an error makes confinement count as unavailable, whatever the kernel
    // offers.
    const auto unavailable = [] {
        return std::expected<int, QString>(std::unexpected(QStringLiteral("forced")));
    };
    const QString outside = home.file(QStringLiteral("installed"));
    struct Case {
        const char* where;
        bool daemon;
        // Without a value the key is removed, and confinement is then on if the probe finds it.
        std::optional<bool> setting;
        CommandConfinement::Probe probe;
        // Whether the line's child runs confined.
        bool confined;
    };
    const Case cases[] = {
        {"an autonomous run", true, std::nullopt, &CommandConfinement::probeLandlock, true},
        {"confinement switched off", false, false, &CommandConfinement::probeLandlock, false},
        {"confinement unavailable", false, std::nullopt, unavailable, false},
    };
    writePolicy(ExecSecurityLevel::ask);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        daemonRun = c.daemon;
        if (c.setting) {
            defaults.set(CommandConfinement::kSettingKey.toString(), *c.setting);
        } else {
            // The case before stored false. Left in place, it would switch confinement off in the
            // next case, which is meant to test a failing probe.
            defaults.remove(CommandConfinement::kSettingKey.toString());
        }
        CommandConfinement confinement(defaults, c.probe);
        CommandConfinement::replaceShared(&confinement);
        // The guard is declared after confinement and so runs before it is destroyed. The shared
        // pointer therefore never outlives its object, even when an ASSERT leaves the loop early.
        const auto restore = qScopeGuard([] { CommandConfinement::replaceShared(nullptr); });
        approver->offeredUnconfined.clear();
        approver->history.clear();
        // An answer that was not offered: it has to count as "allow once", so the command still
        // runs, but with no unconfined note and no unconfined record.
        approver->answers = {Response::runUnconfinedOnce};

        const QString text = answer(QJsonObject{{"command", "touch \"$HOME/installed\""}});
        EXPECT_EQ(approver->offeredUnconfined, QList<bool>{false});
        EXPECT_FALSE(text.contains(CommandConfinement::kUnconfinedOnceNote.toString())) << text.toStdString();
        EXPECT_EQ(text.endsWith(CommandConfinement::kConfinedNote.toString()), c.confined)
            << text.toStdString();
        // Only the autonomous run is confined, so only there does touch fail to write into the
        // home folder. In the other two cases the file appears.
        EXPECT_EQ(QFile::exists(outside), !c.confined);
        ASSERT_EQ(approver->history.size(), 1);
        EXPECT_FALSE(approver->history[0].unconfined);
        // Removed so that the next case starts without it.
        QFile::remove(outside);
    }
}

// Only a tool whose starts are confined has a confinement to lift: a container
// or a desktop program runs as the user whatever the answer, so offering to lift
// it would promise what nothing holds back.
TEST_F(GuardedCommandTest, RunUnconfinedOnceIsOfferedOnlyForToolsThatConfineTheirStarts) {
    ASSERT_TRUE(CommandConfinement::shared().confines()) << "this kernel offers Landlock";
    writePolicy(ExecSecurityLevel::ask);
    // The gate is asked directly here, so it needs the context the dispatcher would otherwise pass
    // on.
    ToolContext context;
    context.workingDirectory = folder();
    for (const auto& [tool, offered] : {std::pair{"run_build", true},
                                        {"git_commit", true},
                                        {"docker_run", false},
                                        {"open_app", false},
                                        {"vercel_deploy", false}}) {
        SCOPED_TRACE(tool);
        approver->offeredUnconfined.clear();
        approver->answers = {Response::allowOnce};
        JudgedCall call;
        // The same harmless program stands in for each tool, so a difference in the offer can come
        // only from the tool's name. The call is judged and nothing is started.
        call.programs = {
            ProgramStart{.program = resolved(QStringLiteral("true")), .workingDirectory = folder()}};
        const std::expected<JudgedCall, ToolResult> judged =
            QCoro::waitFor(gate.judge(QString::fromLatin1(tool), call, context, false));
        ASSERT_TRUE(judged.has_value());
        EXPECT_EQ(approver->offeredUnconfined, QList<bool>{offered});
        // An offer alone lifts nothing: the answer was "allow once", so even run_build and
        // git_commit stay confined.
        EXPECT_FALSE(judged->unconfinedOnce);
    }
}

TEST_F(GuardedCommandTest, ResultsCarryStandardErrorTimeOutAndExitStatus) {
    writePolicy(ExecSecurityLevel::allow);
    struct Case {
        QJsonObject arguments;
        QString expected;
    };
    // Standard error follows the output under its own heading, and the exit status is added only
    // when it is not 0. A failure without output therefore starts with a line break, as in "exit
    // 3". On a timeout the output so far is kept; 15 is the number of SIGTERM. The limit is
    // accepted as timeout_seconds and as timeout.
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

// The development tools run unasked under Permissive; anything else is put to
// the user, never refused unasked.
TEST_F(GuardedCommandTest, UnderPermissivePytestRunsAndAMissIsAsked) {
    ASSERT_TRUE(ExecApprovalsStorage::save(configuration(ExecSecurityPreset::permissive), policyPath));
    QFile testFile(folder() + QStringLiteral("/test_ok.py"));
    ASSERT_TRUE(testFile.open(QIODevice::WriteOnly));
    testFile.write("def test_ok():\n    assert 1 + 1 == 2\n");
    testFile.close();

    const QString pytest = resolved(QStringLiteral("pytest"));
    // Where pytest is installed differs between machines, and the preset may not cover that place.
    // Asking the same configuration first tells which of the two outcomes to expect.
    if (ExecApprovalsStorage::decide(configuration(ExecSecurityPreset::permissive), pytest) ==
        ExecPolicyDecision::run) {
        EXPECT_TRUE(run(QStringLiteral("pytest -q")).contains(QStringLiteral("1 passed")));
        EXPECT_TRUE(approver->requests.isEmpty());
    } else {
        // A pytest of its own (a virtual environment's, the user's) is asked about.
        approver->answers.push_back(Response::allowOnce);
        EXPECT_TRUE(run(QStringLiteral("pytest -q")).contains(QStringLiteral("1 passed")));
        ASSERT_EQ(approver->requests.size(), 1);
        // Emptied so that the count after rm is 1 in both branches.
        approver->requests.clear();
    }

    approver->answers.push_back(Response::deny);
    EXPECT_EQ(run(QStringLiteral("rm test_ok.py")),
              QStringLiteral("Command denied by user: ") + resolved("rm"));
    EXPECT_EQ(approver->requests.size(), 1);
    EXPECT_TRUE(testFile.exists());
}

TEST_F(GuardedCommandTest, TheCommandLineReachesTheShellUnchanged) {
    writePolicy(ExecSecurityLevel::allow);
    // There are no positional parameters, so "$1" is empty while '$1' stays as written. printf
    // repeats its format for each of the four arguments, and each is followed by a bar: an empty
    // one, $1, a b and c"d.
    EXPECT_EQ(run(QStringLiteral(R"(printf '%s|' "$1" '$1' 'a b' "c\"d")")),
              QStringLiteral(R"(|$1|a b|c"d|)"));
    // The record holds the line as it was given, quotes included.
    EXPECT_EQ(approver->history.value(0).command, QStringLiteral(R"(printf '%s|' "$1" '$1' 'a b' "c\"d")"));
}

TEST_F(GuardedCommandTest, TheChildSeesTheFilteredEnvironmentAndTheSearchPathItWasJudgedBy) {
    writePolicy(ExecSecurityLevel::allow);
    GuardedCommandServices withEnvironment = services();
    // The first three variables can make a program load other code, and the key below is a secret;
    // none of them may reach the child. TOLVA_KEPT shows that an ordinary variable does.
    withEnvironment.environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/evil.so"));
    withEnvironment.environment.insert(QStringLiteral("PYTHONPATH"), QStringLiteral("/tmp/evil"));
    withEnvironment.environment.insert(QStringLiteral("NODE_OPTIONS"), QStringLiteral("--require x"));
    withEnvironment.environment.insert(QStringLiteral("TOLVA_KEPT"), QStringLiteral("kept"));
    withEnvironment.environment.insert(QStringLiteral("SERVICE_API_KEY"),
                                       QStringLiteral("sk-0123456789abcdef0123"));
    // Empty and relative entries would search the line's own folder.
    withEnvironment.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin::bin:.:/bin"));
    GuardedCommandExecutor executor(withEnvironment);

    // ${NAME-none} prints none only for a variable that is unset, so one left set but empty would
    // not pass.
    const QString result = test::withoutConfinedNote(QCoro::waitFor(executor.execute(
        QJsonObject{{"command", "print -r -- ${LD_PRELOAD-none} ${PYTHONPATH-none} ${NODE_OPTIONS-none} "
                                "${SERVICE_API_KEY-none} $TOLVA_KEPT $PATH"}},
        ToolContext{})));
    EXPECT_EQ(result, QStringLiteral("none none none none kept /usr/bin:/bin\n"));
    // An environment without PATH gets a fixed list of system folders.
    EXPECT_EQ(ShellEnvironment::searchPath(QProcessEnvironment()),
              QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
}

TEST_F(GuardedCommandTest, ALineRunsInTheRunsProjectUnlessItNamesAFolder) {
    writePolicy(ExecSecurityLevel::allow);
    registerGuardedCommandTools(table, services());
    QDir(folder()).mkpath(QStringLiteral("sub"));
    // Calls the registered tool through the table, without the dispatcher, so the working folder
    // comes from the context given here.
    const auto pwd = [&](QJsonObject arguments) {
        arguments.insert(QStringLiteral("command"), QStringLiteral("pwd"));
        return test::withoutConfinedNote(
            QCoro::waitFor(table.find(QStringLiteral("run_command"))
                               ->execute(arguments, ToolContext{.workingDirectory = folder()})));
    };
    EXPECT_EQ(pwd({}), folder() + u'\n');
    // A relative cwd is taken from the run's folder, so "sub" becomes the project's sub.
    EXPECT_EQ(pwd({{"cwd", "sub"}}), folder() + QStringLiteral("/sub\n"));
    // An absolute cwd is used as it stands, even outside the project. The expected path has its
    // links resolved.
    EXPECT_EQ(pwd({{"cwd", work.path()}}), QFileInfo(work.path()).canonicalFilePath() + u'\n');
}

TEST_F(GuardedCommandTest, TheCutCountsWhatFellPastTheMemoryBound) {
    writePolicy(ExecSecurityLevel::allow);
    GuardedCommandServices bounded = services();
    // Keeps 65536 units of output in memory, about a ninth of what the command prints.
    bounded.runner = std::make_shared<GuardedCommandRunner>(
        Clock::system(), ProcessRunner::Options{.retainedUnits = 64 * 1024});
    GuardedCommandExecutor executor(bounded);
    // 600000 characters of output and 3 of standard error, far past the bound.
    const QString result = test::withoutConfinedNote(QCoro::waitFor(
        executor.execute(QJsonObject{{"command", "head -c 600000 /dev/zero | tr '\\0' a; printf 'e\\n' >&2"}},
                         ToolContext{})));
    const QString tail = QStringLiteral("\nSTDERR:\ne\n");
    // The tail is 11 characters, so the total is 600011 and the note says 580011 were cut. The
    // first 15000 and the last 5000 characters stay, the latter being 4989 times a and the tail.
    // Counting only what memory held would give a smaller number.
    const qsizetype total = 600000 + tail.size();
    EXPECT_EQ(result, QString(15000, u'a') +
                          QStringLiteral("\n\n[... %1 characters truncated ...]\n\n").arg(total - 20000) +
                          QString(5000 - tail.size(), u'a') + tail);
}

TEST_F(GuardedCommandTest, AConscienceRefusalIsTheAnswerAndLeavesNoRecord) {
    writePolicy(ExecSecurityLevel::allow);
    RefusingConscience refusing;
    // Set before the first call, because the dispatcher takes the check when it is built.
    conscience = &refusing;

    EXPECT_EQ(run(QJsonObject{{"command", "touch x"}, {"cwd", folder()}}, QStringLiteral("run_command")),
              QStringLiteral("Refused by Conscience: no"));
    ASSERT_EQ(refusing.asked.size(), 1);
    // QJsonObject keeps its keys sorted, so command comes before cwd, and comparing the start
    // leaves the folder's path out.
    EXPECT_TRUE(refusing.asked.first().startsWith(QStringLiteral("run_command:{\"command\":\"touch x\"")))
        << refusing.asked.first().toStdString();
    // The policy would have allowed and recorded the command, so an empty history shows that the
    // refusal came before any record was made.
    EXPECT_TRUE(approver->history.isEmpty());
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/x")));
}

// The shell starts the program that was judged, whatever a search path or a
// function could make of the word by the time it runs.
TEST_F(GuardedCommandTest, TheJudgedProgramStandsInForTheFirstWord) {
    const QString echo = resolved(QStringLiteral("echo"));
    // The word is read as the shell would read it, so ec'h'o is echo, and the whole of it is
    // replaced by the quoted path. The leading spaces and the arguments stay as they were.
    EXPECT_EQ(GuardedCommandLine::withProgram(QStringLiteral("  ec'h'o \"a b\" c"), echo),
              QStringLiteral("  '") + echo + QStringLiteral("' \"a b\" c"));
    // A quote inside the path closes the quoted text, is escaped, and opens it again: it's becomes
    // it'\''s.
    EXPECT_EQ(GuardedCommandLine::withProgram(QStringLiteral("ls"), QStringLiteral("/opt/it's/ls")),
              QStringLiteral("'/opt/it'\\''s/ls'"));
    writePolicy(ExecSecurityLevel::allow);
    // The whole way through: the backslash in the word does not keep it from being judged and run
    // as echo.
    EXPECT_EQ(run(QStringLiteral("ec\\ho judged")), QStringLiteral("judged\n"));
}

TEST_F(GuardedCommandTest, BothNamesAreServedByOneExecutor) {
    EXPECT_TRUE(registerGuardedCommandTools(table, services()).isEmpty());
    // Compares pointers: both names lead to the same object.
    EXPECT_EQ(table.find(QStringLiteral("run_command")), table.find(QStringLiteral("system_run")));
    // Registering returns the names that could not be added; the second time those are both.
    EXPECT_EQ(registerGuardedCommandTools(table, services()),
              (QStringList{QStringLiteral("run_command"), QStringLiteral("system_run")}));
}

TEST(GuardedCommandLineTest, TheFirstWordNamesAnExecutableFileOnThePathOrFromTheFolder) {
    QTemporaryDir work;
    const QString root = QFileInfo(work.path()).canonicalFilePath();
    // Makes the folders on the way to the file as well. A new file has no execute permission
    // unless it is added here.
    const auto makeFile = [&](const QString& relative, bool executable) {
        QDir(root).mkpath(QFileInfo(root + u'/' + relative).path());
        QFile file(root + u'/' + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(executable ? file.permissions() | QFileDevice::ExeOwner : file.permissions());
    };
    makeFile(QStringLiteral("first/tool"), false); // not executable: the shell passes it over
    makeFile(QStringLiteral("second/tool"), true);
    makeFile(QStringLiteral("project/build.sh"), true);
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/second/tool"), root + QStringLiteral("/second/linked")));
    // Search has to pass over two entries: the relative one, and first, whose tool is not
    // executable. That leaves second/tool.
    const QString search =
        QStringLiteral("relative:") + root + QStringLiteral("/first:") + root + QStringLiteral("/second");
    const QString project = root + QStringLiteral("/project");

    struct Case {
        QString command;
        QString resolvedPath;
        bool coverable;
    };
    // Quotes are dropped, so 'to'ol is tool, and links are followed, so linked gives second/tool.
    // A word with a slash is a path from the project folder and is not searched for. A word that
    // finds nothing comes back as it was written, with a leading ~ turned into the home folder,
    // and a blank line gives an empty path.
    const Case cases[] = {
        {QStringLiteral("\t tool  --flag"), root + QStringLiteral("/second/tool"), true},
        {QStringLiteral("linked"), root + QStringLiteral("/second/tool"), true},
        {QStringLiteral("'to'ol"), root + QStringLiteral("/second/tool"), true},
        {QStringLiteral("./build.sh all"), project + QStringLiteral("/build.sh"), true},
        {QStringLiteral("../project/build.sh"), project + QStringLiteral("/build.sh"), true},
        {QStringLiteral("./absent.sh"), QStringLiteral("./absent.sh"), false},
        {QStringLiteral("~/bin/run"), QDir::homePath() + QStringLiteral("/bin/run"), false},
        {QStringLiteral("absent x"), QStringLiteral("absent"), false},
        {QStringLiteral("  "), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        const GuardedProgram program = GuardedCommandLine::judge(c.command, search, project);
        EXPECT_EQ(program.resolvedPath, c.resolvedPath);
        EXPECT_EQ(program.isCoverable(), c.coverable);
        // In these cases a canonical path is present exactly when the line can be covered; without
        // a file there is nothing an entry could name.
        EXPECT_EQ(program.canonicalPath.has_value(), c.coverable);
    }
}

// What an allowlist entry for the program may speak for: one program, run with
// nothing it did not name.
TEST(GuardedCommandLineTest, OnlyAPlainCallOfOneProgramIsCoverable) {
    const QString search = ShellEnvironment::searchPath();
    // Rows marked true need their program on the default search path. The others show what rules a
    // line out: options that name a program, a setting or an output file, also when shortened, as
    // --upl; git words that may be aliases, as x; programs and shell words that start another
    // command, as env and exec; expansions left to the shell, as $HOME, {a,b} or a bare star;
    // assignments before the command; and an open quote. Quoted, the same star is plain text.
    const struct {
        const char* line;
        bool coverable;
    } cases[] = {
        {"git status --short", true},
        {"git -C sub log --oneline -5", true},
        {"git --no-pager diff HEAD~1 -- src", true},
        {"git show 'HEAD:src/a b.cpp'", true},
        {"git clone https://example.invalid/r.git", true},
        {"git -c alias.x='!touch p' x", false},
        {"git -ccore.fsmonitor=touch status", false},
        {"git --config-env=core.pager=X log", false},
        {"git --exec-path=/tmp/x status", false},
        {"git pull --upload-pack='touch p' origin", false},
        {"git fetch --upl=x origin", false},
        {"git clone -u 'touch p' x", false},
        {"git push --receive-pack=x origin", false},
        {"git rebase -x 'touch p' main", false},
        {"git grep -Otouch x", false},
        {"git log --output=/tmp/x", false},
        {"git x", false},
        {"git config core.fsmonitor 'touch p'", false},
        {"git submodule foreach 'touch p'", false},
        {"git bisect run ./p", false},
        {"git status *", false},
        {"find . -name '*.cpp' -type f", true},
        {"find . -name *.cpp", false},
        {"find . -delete", false},
        {"find . -fprint p", false},
        {"find . -execdir touch p +", false},
        {"rg -n TODO src", true},
        {"rg --pre ./p x", false},
        {"rg --pre=./p x", false},
        {"rg x $HOME", false},
        {"rg x {a,b}", false},
        {"env touch p", false},
        {"env", false},
        {"xargs touch", false},
        {"nice -n 5 touch p", false},
        {"timeout 5 touch p", false},
        {"nohup touch p", false},
        {"exec touch p", false},
        {"command touch p", false},
        {"time touch p", false},
        {"FOO=1 ls", false},
        {"=ls", false},
        {"l\\s -la", true},
        {"ls 'a b", false},
        {"ls; touch p", false},
        {"ls # -la", true},
        {"file notes.txt", true},
        {"file -C -m magic", false},
        {"file -bC x", false},
        {"file --comp x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Judged from the current folder, which matters little here, since no row names its
        // program by a path.
        EXPECT_EQ(
            GuardedCommandLine::judge(QString::fromUtf8(c.line), search, QDir::currentPath()).isCoverable(),
            c.coverable);
    }
}

// This check is looser than coverability: $HOME or a bare star can change the arguments but adds
// no second command, so it passes here, although such a line is not coverable in the test above.
TEST(ShellEnvironmentTest, PlainArgumentsAreNoControlSyntax) {
    for (const QString& line :
         {QStringLiteral("git status --short"), QStringLiteral("echo \"$HOME\" '$1' a=b ~/x *.c")}) {
        EXPECT_FALSE(ShellEnvironment::hasControlSyntax(line)) << line.toStdString();
    }
}

} // namespace
} // namespace tolva
