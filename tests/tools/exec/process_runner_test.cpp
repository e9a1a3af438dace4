#include "core/cancellation_token.h"
#include "support/qt_printers.h"
#include "tools/exec/command_confinement.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace tolva {
namespace {

using namespace std::chrono_literals;

QString shell(const ProcessRunner& runner, const QString& script, QStringList arguments = {}, int timeout = 30,
              std::optional<QString> cwd = std::nullopt) {
    return QCoro::waitFor(runner.runShellCommand(script, std::move(cwd), timeout, std::move(arguments)));
}

QString process(const ProcessRunner& runner, const QString& program, const QStringList& arguments,
                std::optional<qsizetype> lines = std::nullopt) {
    return QCoro::waitFor(runner.runProcess(program, arguments, std::nullopt, lines));
}

// A runner as the tools have it, and the same confined to `project`: what holds
// of streams, groups, time-outs and kills holds for both.
struct NamedRunner {
    const char* name;
    ProcessRunner runner;
};
std::vector<NamedRunner> plainAndConfined(const QString& project) {
    return {{"plain", ProcessRunner()}, {"confined", ProcessRunner().confinedTo(project)}};
}

// `answer` without the confined run's note, which `confined` says it must end with.
QString unnoted(QString answer, bool confined) {
    EXPECT_EQ(CommandConfinement::takeNote(answer), confined) << answer.toStdString();
    return answer;
}

QString marker(qsizetype n) {
    return QStringLiteral("\n\n[... %1 characters truncated ...]\n\n").arg(n);
}

// Whether `pid` is gone (or a zombie nobody reaped: it runs no more either way).
bool processEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 2 && fields.at(2) == "Z";
}

TEST(ShellRunner, CutsOutputAboveThirtyThousandCharactersKeepingHeadAndTail) {
    // Characters are user-perceived: é is two bytes, the thumb with a skin tone two
    // code points, and each counts as one.
    struct Case {
        const char* character;
        int count;
    };
    const ProcessRunner runner;
    for (const Case& c : {Case{"x", 30000}, Case{"é", 30000}, Case{"x", 30001}, Case{"\U0001F44D\U0001F3FD", 30001}}) {
        SCOPED_TRACE(std::string(c.character) + " x " + std::to_string(c.count));
        const QString one = QString::fromUtf8(c.character);
        const QString result = shell(runner, QStringLiteral("repeat $2 print -rn -- \"$1\""),
                                     {one, QString::number(c.count)});
        if (c.count <= 30000) {
            EXPECT_EQ(result, one.repeated(c.count));
        } else {
            EXPECT_EQ(result, one.repeated(15000) + marker(10001) + one.repeated(5000));
        }
    }
}

TEST(ShellRunner, CutKeepsTheRealBeginningAndEnd) {
    const ProcessRunner runner;
    const QString result = shell(runner, QStringLiteral("repeat 15000 print -n a; repeat 10001 print -n b; "
                                                        "repeat 5000 print -n c"));
    EXPECT_EQ(result, QString(15000, u'a') + marker(10001) + QString(5000, u'c'));
}

TEST(ShellRunner, EmptyOutputReportsTheExitStatus) {
    const ProcessRunner runner;
    EXPECT_EQ(shell(runner, QStringLiteral("exit 3")), QStringLiteral("(no output, exit code: 3)"));
    EXPECT_EQ(shell(runner, QStringLiteral("echo oops >&2")), QStringLiteral("(no output, exit code: 0)"));
    // Output that is not UTF-8, or ends inside a character, counts as none.
    EXPECT_EQ(shell(runner, QStringLiteral("printf 'ok\\377'; exit 1")), QStringLiteral("(no output, exit code: 1)"));
    EXPECT_EQ(shell(runner, QStringLiteral("printf 'ok\\342\\202'")), QStringLiteral("(no output, exit code: 0)"));
    // A non-zero status with output is not mentioned.
    EXPECT_EQ(shell(runner, QStringLiteral("echo hi; exit 4")), QStringLiteral("hi\n"));
}

TEST(ShellRunner, ValuesPassedAsArgumentsStayPlainText) {
    const QTemporaryDir scratch;
    const QString value = QStringLiteral("$1 it's; touch pwned; $(touch pwned2) `touch pwned3`\nrm -rf ~ \"q\"");
    const ProcessRunner runner;
    EXPECT_EQ(shell(runner, QStringLiteral("printf '%s' \"$1\""), {value}, 30, scratch.path()), value);
    EXPECT_EQ(shell(runner, QStringLiteral("printf '%s|%s' \"$2\" \"$1\""), {QStringLiteral("$1"), QStringLiteral("$2")}),
              QStringLiteral("$2|$1"));
    EXPECT_TRUE(QDir(scratch.path()).isEmpty());
}

TEST(ProcessRunner, ArgumentsReachTheProgramExactlyAsGiven) {
    const ProcessRunner runner;
    const QStringList values{QStringLiteral("$1"), QStringLiteral("a b"), QStringLiteral("$(id)"), QString(),
                             QStringLiteral("-n")};
    EXPECT_EQ(process(runner, QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]")} + values),
              QStringLiteral("[$1][a b][$(id)][][-n]"));
}

TEST(Runners, CharacterSplitAcrossReadsSurvives) {
    // The four bytes of 😀 arrive in two writes with a pause between them.
    const QString script = QStringLiteral("printf 'a\\360\\237'; sleep 0.3; printf '\\230\\200b'");
    const ProcessRunner runner;
    EXPECT_EQ(shell(runner, script), QStringLiteral("a\U0001F600b"));
    EXPECT_EQ(process(runner, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}),
              QStringLiteral("a\U0001F600b"));
}

TEST(Runners, StandardErrorFloodNeitherStallsNorLosesStandardOutput) {
    // A megabyte on standard error before anything on standard output: far more than
    // a pipe holds, so a runner that reads one stream at a time would stall.
    const QString script =
        QStringLiteral("echo first; head -c 1048576 /dev/zero | tr '\\0' e >&2; echo last; echo late >&2");
    const ProcessRunner runner;
    EXPECT_EQ(shell(runner, script), QStringLiteral("first\nlast\n"));

    const QString result = process(runner, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    EXPECT_EQ(result, QStringLiteral("first\nlast\n\nSTDERR:\n") + QString(1048576, u'e') + QStringLiteral("late\n"));
}

TEST(Runners, ChildReadsTheNullDeviceInItsOwnProcessGroup) {
    const QTemporaryDir project;
    for (const auto& [name, runner] : plainAndConfined(project.path())) {
        SCOPED_TRACE(name);
        const bool confined = std::string_view(name) == "confined";
        // cat would wait for the user's terminal if standard input were inherited.
        EXPECT_EQ(unnoted(shell(runner, QStringLiteral("cat; echo done")), confined),
                  QStringLiteral("done\n"));
        // Field 5 of /proc/<pid>/stat is the process group.
        const QStringList ids =
            unnoted(shell(runner, QStringLiteral("echo $$; cut -d' ' -f5 /proc/$$/stat")), confined)
                .split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(ids.size(), 2);
        EXPECT_EQ(ids.at(0), ids.at(1));
    }
}

TEST(ShellRunner, TimeOutStopsEvenAChildThatIgnoresTerminationAndItsGrandchildren) {
    const QTemporaryDir scratch;
    const QString pidFile = scratch.filePath(QStringLiteral("grandchild"));
    struct Case {
        QString script;
        QString result;
    };
    const Case cases[] = {
        // Ended by the termination request.
        {QStringLiteral("sleep 100"), QStringLiteral("(no output, exit code: 15)")},
        // Ignores it; a grandchild holds both pipes open: only the forced kill ends them.
        {QStringLiteral("trap '' TERM; (sleep 100; echo never) & echo $! > \"$1\"; echo started; sleep 100"),
         QStringLiteral("started\n")},
    };
    // The default grace period, and the same confined to the folder the
    // grandchild's number is written in.
    for (const auto& [name, runner] : plainAndConfined(scratch.path())) {
        const bool confined = std::string_view(name) == "confined";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.script.toStdString());
            QFile::remove(pidFile);
            int ticks = 0;
            QTimer ticker;
            QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
            ticker.start(100);
            QElapsedTimer elapsed;
            elapsed.start();
            // What the lines print shows how they ended: the termination request
            // (exit code 15), or the forced kill before the background line's echo.
            EXPECT_EQ(unnoted(shell(runner, c.script, {pidFile}, 2), confined), c.result);
            // Not before the time-out; how long after it a loaded machine takes is
            // no concern here.
            EXPECT_GE(std::chrono::milliseconds(elapsed.elapsed()), 2s);
            // The event loop turned while the line ran.
            EXPECT_GT(ticks, 0);
        }
        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const qint64 grandchild = file.readAll().trimmed().toLongLong();
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(processEnded(grandchild));
    }
}

TEST(ShellRunner, ReturnsWhenTheShellEndsThoughABackgroundProcessKeepsThePipes) {
    const ProcessRunner runner;
    const QString started = shell(runner, QStringLiteral("sleep 300 & echo $!"));
    const qint64 background = started.trimmed().toLongLong();
    ASSERT_GT(background, 0) << started.toStdString();
    // Still running when the call came back: the call did not wait for it.
    EXPECT_FALSE(processEnded(background)) << "the background sleep was waited for";
    ::kill(pid_t(background), SIGKILL);
}

TEST(Runners, CancellationStopsTheChild) {
    const ProcessRunner runner(Clock::system(), {.gracePeriod = 500ms});
    CancellationToken token;
    QTimer::singleShot(300, [token] { token.cancel(); });
    // Only the cancellation can end the line before the test's own time limit:
    // its sleep and its time-out are both longer.
    const QString result = QCoro::waitFor(
        runner.runShellCommand(QStringLiteral("echo partial; sleep 3600"), std::nullopt, 7200, {}, token));
    EXPECT_EQ(result, QStringLiteral("partial\n"));

    // Already cancelled: nothing starts.
    EXPECT_TRUE(QCoro::waitFor(runner.runProcess(QStringLiteral("/bin/true"), {}, std::nullopt, std::nullopt, token))
                    .startsWith(QStringLiteral("Error: ")));
}

TEST(Runners, LaunchFailuresAreErrorTexts) {
    const ProcessRunner runner;
    EXPECT_EQ(shell(runner, QStringLiteral("echo hi"), {}, 30, QStringLiteral("/no/such/folder")),
              QStringLiteral("Error: the working folder '/no/such/folder' does not exist"));
    EXPECT_EQ(process(runner, QStringLiteral("/no/such/program"), {}),
              QStringLiteral("Error: there is no program at '/no/such/program'"));
    const QTemporaryDir scratch;
    const QString text = scratch.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(process(runner, text, {}), QStringLiteral("Error: '%1' is not an executable program").arg(text));
}

TEST(ProcessRunner, LineCapCountsTheEmptyLastPiece) {
    const ProcessRunner runner;
    const QString printf = QStringLiteral("/usr/bin/printf");
    const QStringList abc{QStringLiteral("a\\nb\\nc\\n")};
    EXPECT_EQ(process(runner, printf, abc, 2), QStringLiteral("a\nb\n[... 2 more lines]"));
    EXPECT_EQ(process(runner, printf, abc, 4), QStringLiteral("a\nb\nc\n"));
    EXPECT_EQ(process(runner, printf, abc, 0), QStringLiteral("\n[... 4 more lines]"));
    EXPECT_EQ(process(runner, printf, abc), QStringLiteral("a\nb\nc\n"));
}

TEST(ProcessRunner, PartsRunSideBySideAnswerAsOneRunOverAllTheirOperands) {
    const ProcessRunner runner;
    const QTemporaryDir scratch;
    QStringList files;
    for (int i = 0; i < 12; ++i) {
        QFile file(scratch.filePath(QStringLiteral("f%1").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int line = 0; line <= i; ++line) {
            file.write(QStringLiteral("file %1 line %2\n").arg(i).arg(line).toUtf8());
        }
    }
    for (int i = 0; i < 12; ++i) {
        files.append(scratch.filePath(QStringLiteral("f%1").arg(i)));
    }
    // Errors of two parts come in the order of the parts.
    files.insert(2, scratch.filePath(QStringLiteral("missing-a")));
    files.insert(9, scratch.filePath(QStringLiteral("missing-b")));
    const QList<QStringList> parts{files.mid(0, 3), files.mid(3, 1), files.mid(4, 6), files.mid(10)};
    const QString cat = QStringLiteral("/usr/bin/cat");
    for (const qsizetype limit : {0, 2, 40, 1000}) {
        SCOPED_TRACE(limit);
        const std::optional<QString> parted = QCoro::waitFor(runner.runProcessInParts(cat, {}, parts, limit, 3));
        ASSERT_TRUE(parted);
        EXPECT_EQ(*parted, process(runner, cat, files, limit));
    }
    EXPECT_EQ(QCoro::waitFor(runner.runProcessInParts(QStringLiteral("/no/such/program"), {}, parts, 10, 2)),
              QStringLiteral("Error: there is no program at '/no/such/program'"));
}

TEST(ProcessRunner, StandardErrorFollowsOutputAndEmptyIsNoOutput) {
    const ProcessRunner runner;
    const QString sh = QStringLiteral("/bin/sh");
    EXPECT_EQ(process(runner, sh, {QStringLiteral("-c"), QStringLiteral("printf oops >&2; exit 2")}),
              QStringLiteral("\nSTDERR:\noops"));
    EXPECT_EQ(process(runner, sh, {QStringLiteral("-c"), QStringLiteral("exit 1")}), QStringLiteral("(no output)"));
    // Standard error is not cut by the line cap.
    EXPECT_EQ(process(runner, sh, {QStringLiteral("-c"), QStringLiteral("printf '1\\n2\\n3'; printf 'x\\ny\\nz' >&2")}, 1),
              QStringLiteral("1\n[... 2 more lines]\nSTDERR:\nx\ny\nz"));
}

TEST(ProcessRunner, TimeOutIsNamedInTheResult) {
    const ProcessRunner runner(Clock::system(), {.gracePeriod = 500ms});
    const QString result = QCoro::waitFor(runner.runProcess(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo begun; sleep 100")}, std::nullopt,
        std::nullopt, {}, 1s));
    EXPECT_EQ(result, QStringLiteral("begun\n\n[stopped: still running after 1 seconds]"));
}

TEST(Runners, RunawayOutputIsBoundedInMemoryAndStillCountedExactly) {
    // Past the bound only the head and a rolling tail are kept; the marker still
    // counts every character left out.
    const ProcessRunner runner(Clock::system(), {.retainedUnits = 40000});
    const QString script = QStringLiteral("head -c 1000000 /dev/zero | tr '\\0' x; printf END");
    const qsizetype total = 1000003;
    EXPECT_EQ(shell(runner, script),
              QString(15000, u'x') + marker(total - 20000) + QString(4997, u'x') + QStringLiteral("END"));

    const QString lines = process(runner, QStringLiteral("/bin/sh"),
                                  {QStringLiteral("-c"), QStringLiteral("seq 1 300000")}, 3);
    EXPECT_EQ(lines, QStringLiteral("1\n2\n3\n[... 299998 more lines]"));
}

} // namespace
} // namespace tolva
