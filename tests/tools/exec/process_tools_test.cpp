/*
 * Exercises the process, lookup, environment and machine-fact tools through a
 * DeveloperToolHarness, comparing many of the answers with what the running system itself reports.
 * run_background goes through gated(), where the written policy and the harness's approver decide;
 * most other calls go straight through call(). A background command may act after the tool has
 * answered, so its effects are polled with eventually(). The parsing functions processListing()
 * and interfaceListing() are also fed fixed text, which lets filters and limits be checked without
 * depending on the machine.
 */
#include "support/event_wait.h"
#include "tools/exec/developer_tool_harness.h"
#include "tools/exec/process_tool_executors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace tolva {
namespace {

using test::DeveloperToolHarness;

// Signal 0 delivers nothing and just asks whether the pid can be signalled. The pid must be
// positive, because kill() reads 0 and negative values as groups of processes.
bool isAlive(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Waits for something a detached process does; false when it never happens.
bool eventually(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tried before the clock is read, so it runs at least once. The pause below
    // blocks this thread, so a condition must not depend on Qt events delivered to it.
    while (!condition()) {
        if (timer.hasExpired(test::hangBoundMs())) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

qint64 startedPid(const QString& answer) {
    const QString prefix = QStringLiteral("Started in background. PID: ");
    // This does not stop the test: text that is no number becomes 0 below, which the caller can
    // still reject.
    EXPECT_TRUE(answer.startsWith(prefix)) << answer.toStdString();
    return answer.mid(prefix.size()).toLongLong();
}

TEST(ProcessTools, RunBackgroundAnswersWithTheIdOfALineThatKeepsRunning) {
    DeveloperToolHarness tools;
    tools.writePolicy(ExecSecurityLevel::allow);
    const qint64 pid = startedPid(tools.gated("run_background", {{"command", "sleep 60"}}));
    // Must hold before the kill() below, since pid 0 would signal the test's own process group.
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(isAlive(pid));
    ::kill(static_cast<pid_t>(pid), SIGKILL);

    QDir().mkpath(tools.path("sub"));
    startedPid(tools.gated("run_background", {{"command", "pwd > here"}, {"cwd", "sub"}}));
    // The shell creates the file before pwd writes into it, so the poll compares the content, not
    // mere existence.
    EXPECT_TRUE(eventually([&] { return tools.read("sub/here") == tools.path("sub").toUtf8() + '\n'; }));
    startedPid(tools.gated("run_background", {{"command", "pwd > there"}}));
    EXPECT_TRUE(eventually([&] { return tools.exists("there"); })) << "without cwd, in the project";

    EXPECT_EQ(tools.gated("run_background", {{"command", " "}}), "Error: missing command");
    EXPECT_EQ(tools.gated("run_background", {}), "Error: missing command");
    // Three commands reached the approver; the blank and the absent one were refused before it.
    EXPECT_EQ(tools.approver->history.size(), 3);
}

TEST(ProcessTools, RunBackgroundPassesTheExecApprovalsFirst) {
    DeveloperToolHarness tools;
    // No policy has been written yet. The refusal comes without asking the user, though the
    // attempt still enters the approver's history.
    EXPECT_TRUE(tools.gated("run_background", {{"command", "touch made"}})
                    .startsWith("Command not allowed by exec approvals: "));
    tools.writePolicy(ExecSecurityLevel::ask);
    EXPECT_TRUE(
        tools.gated("run_background", {{"command", "touch made"}}).startsWith("Command denied by user: "));
    EXPECT_EQ(tools.approver->commandLines(), QStringList{"touch made"});
    tools.approver->answer = SystemRunApprovalResponse::allowOnce;
    startedPid(tools.gated("run_background", {{"command", "touch made"}}));
    EXPECT_TRUE(eventually([&] { return tools.exists("made"); }));
    // One entry per attempt: refused by the approvals, denied by the user, allowed once.
    ASSERT_EQ(tools.approver->history.size(), 3);
    EXPECT_FALSE(tools.approver->history[1].allowed);
    EXPECT_TRUE(tools.approver->history[2].allowed);
}

TEST(ProcessTools, ListProcessesFindsAndKillProcessStopsARealProcess) {
    DeveloperToolHarness tools;
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    ASSERT_TRUE(sleeper.waitForStarted(test::hangBoundMs()));
    const qint64 sleeperId = sleeper.processId();
    const QString pid = QString::number(sleeperId);
    // The high limit keeps other matching processes from crowding this one out, and the space
    // after the pid stops 12 from matching 123.
    const auto listed = [&] {
        const QStringList lines =
            tools.call("list_processes", {{"filter", "SLEEP"}, {"limit", 100000}}).split(u'\n');
        return std::ranges::any_of(lines, [&](const QString& line) {
            return line.trimmed().startsWith(pid + u' ') && line.endsWith(QStringLiteral("sleep"));
        });
    };
    EXPECT_TRUE(listed()) << "found in any case";

    EXPECT_EQ(tools.call("kill_process", {{"pid", sleeperId}}), "(no output)");
    // The tool call spins the event loop, which may already have seen the end.
    ASSERT_TRUE(sleeper.state() == QProcess::NotRunning || sleeper.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(sleeper.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    EXPECT_FALSE(listed());
    // QProcess has reaped the child by now, so the pid is gone and the error naming it follows an
    // empty standard output.
    const QString gone = tools.call("kill_process", {{"pid", sleeperId}, {"signal", 9}});
    EXPECT_TRUE(gone.startsWith("\nSTDERR:\n")) << gone.toStdString();
    EXPECT_TRUE(gone.contains(pid)) << gone.toStdString();

    // To kill() these values mean a process group or every process it may signal, so they are
    // refused. A pid given as text counts as missing instead.
    for (const QJsonValue& pid : {QJsonValue(0), QJsonValue(-1)}) {
        EXPECT_EQ(tools.call("kill_process", {{"pid", pid}}), "Error: invalid pid");
    }
    EXPECT_EQ(tools.call("kill_process", {{"pid", "123"}}), "Error: missing pid");
}

TEST(ProcessTools, ListProcessesDropsTheHeaderAndKeepsTheLimit) {
    DeveloperToolHarness tools;
    const QString listing = tools.call("list_processes");
    EXPECT_LE(listing.split(u'\n').size(), 50);
    EXPECT_FALSE(listing.contains("PID"));
    EXPECT_EQ(tools.call("list_processes", {{"limit", 0}}), "");
    EXPECT_EQ(tools.call("list_processes", {{"limit", -5}}), "");
    EXPECT_EQ(processListing("  PID COMMAND\n 1 init\n 20 Node\n 21 bash\n[... 9 more lines]", "node", 5),
              " 20 Node");
}

TEST(ProcessTools, WhichTakesOnlyAProgramName) {
    DeveloperToolHarness tools;
    EXPECT_EQ(tools.call("which", {{"name", "git"}}), QStandardPaths::findExecutable("git") + u'\n');
    // Spaces, slashes, shell characters and newlines are refused, while -a and the non-ASCII name
    // further down pass this check and find nothing.
    for (const char* name : {"a b", "../bin/sh", "git;id", "$(id)", "a\nb"}) {
        EXPECT_EQ(tools.call("which", {{"name", name}}), "Error: invalid executable name") << name;
    }
    EXPECT_EQ(tools.call("which", {{"name", "-a"}}), "(no output)") << "a name, not an option";
    EXPECT_EQ(tools.call("which", {{"name", "no-such-program-\u00e9"}}), "(no output)");
    EXPECT_EQ(tools.call("which", {}), "Error: missing name");
}

TEST(ProcessTools, GetEnvShowsCommonVariablesCutAndSecretsMasked) {
    // The fixed environment is copied into the lambda, so these answers do not depend on the
    // machine's own variables.
    const auto with = [](std::initializer_list<std::pair<const char*, QString>> variables) {
        QProcessEnvironment environment;
        for (const auto& [name, value] : variables) {
            environment.insert(QString::fromLatin1(name), value);
        }
        return GetEnvExecutor([environment] { return environment; });
    };
    const auto call = [](const GetEnvExecutor& executor, const QJsonObject& arguments) {
        return executor.run(ToolArguments(arguments), ToolContext{});
    };
    // The emoji takes five UTF-16 units but is one visible character, number 120 after the 119
    // letters. The cut must keep it whole and put the ellipsis in place of the tail.
    const QString longPath = QString(119, u'p') + QStringLiteral("\U0001F469\u200D\U0001F4BBtail");
    const GetEnvExecutor two =
        with({{"HOME", "/home/u"}, {"PATH", longPath}, {"EDITOR", ""}, {"API_TOKEN", "s3"}});
    // PATH comes first although HOME sorts before it. The empty EDITOR is left out, and API_TOKEN
    // appears just when asked for by name.
    EXPECT_EQ(call(two, {}), "PATH=" + QString(119, u'p') +
                                 QStringLiteral("\U0001F469\u200D\U0001F4BB\u2026") + "\nHOME=/home/u");
    EXPECT_EQ(call(two, {{"name", "API_TOKEN"}}), "API_TOKEN=********");
    EXPECT_EQ(call(two, {{"name", "UNSET"}}), "UNSET=");
    EXPECT_EQ(call(with({}), {}),
              "No common env vars set. Use get_env with name to read a specific variable.");

    DeveloperToolHarness tools;
    EXPECT_EQ(tools.call("get_env", {{"name", "HOME"}}), "HOME=" + tools.home().path());
}

TEST(ProcessTools, MachineFactsAndTheWorkingDirectory) {
    DeveloperToolHarness tools;
    EXPECT_EQ(tools.call("get_system_info"),
              QStringLiteral("OS: %1\nHost: %2\nCores: %3")
                  .arg(QSysInfo::prettyProductName(), QSysInfo::machineHostName())
                  .arg(QThread::idealThreadCount()));
    EXPECT_EQ(tools.call("get_cwd", {}, tools.root() + "/sub/../"), tools.root());
    EXPECT_EQ(tools.call("get_cwd", {}, QString()), QDir::currentPath());
    // The figures move while other tests write to the same disk; what df says
    // of which file system holds the folder, and where it is mounted, does not.
    const auto columns = [](const QString& listing) {
        QStringList kept;
        for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            // For example, "/dev/sda1 50G 20G 28G 42% /home" becomes "/dev/sda1 /home 6"; the
            // header is kept whole.
            kept.append(kept.isEmpty()
                            ? line
                            : fields.first() + u' ' + fields.last() + u' ' + QString::number(fields.size()));
        }
        return kept;
    };
    const QStringList reported = columns(tools.call("disk_usage", {{"path", "."}}));
    EXPECT_EQ(reported, columns(test::programOutput(QStringLiteral("df"), {"-h", tools.root() + "/."})));
    EXPECT_EQ(reported.size(), 2);
}

TEST(ProcessTools, NetworkInterfacesKeepEachInterfaceAndItsIPv4Lines) {
    DeveloperToolHarness tools;
    // Found at its fixed place even when PATH lacks the sbin folders.
    const test::ScopedSearchPath withoutSbin(tools.home().file(QStringLiteral("empty-bin")));
    const QString listing = tools.call("list_network_interfaces");
    ASSERT_FALSE(listing.startsWith("Error: ")) << listing.toStdString();
    const QString real = test::programOutput(QStringLiteral("/sbin/ifconfig"), {});
    QStringList expected;
    for (const QString& line : real.split(u'\n')) {
        // An interface starts at the left margin; the space after inet keeps inet6 lines out.
        if ((!line.isEmpty() && !line.front().isSpace()) || line.trimmed().startsWith("inet ")) {
            expected.append(line);
        }
    }
    EXPECT_EQ(listing, expected.mid(0, 60).join(u'\n'));
    EXPECT_TRUE(listing.contains("lo: "));
    EXPECT_TRUE(listing.contains("inet 127.0.0.1"));
    EXPECT_FALSE(listing.contains("inet6"));

    QString many;
    for (int i = 0; i < 70; ++i) {
        many += QStringLiteral("if%1: up\n\tinet6 ::%1\n\tether x\n").arg(i);
    }
    const QString cut = interfaceListing(many);
    // Of 70 interface lines the first 60 are kept, and joining them takes 59 newlines.
    EXPECT_EQ(cut.count(u'\n'), 59);
    EXPECT_TRUE(cut.startsWith("if0: up\nif1: up\n"));
    EXPECT_EQ(interfaceListing("en0: x\n \t inet 10.0.0.1 y\n\tinet6 fe80::1\n  ether z\n\nlo0: y\n"),
              "en0: x\n \t inet 10.0.0.1 y\nlo0: y");
}

} // namespace
} // namespace tolva
