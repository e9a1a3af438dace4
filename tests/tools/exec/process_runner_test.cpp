#include "core/cancellation_token.h"
#include "sandbox/sandbox.h"
#include "support/process_state.h"
#include "support/qt_printers.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tolva {
namespace {

using namespace std::chrono_literals;

QString shell(const ProcessRunner& runner, const QString& script, QStringList arguments = {},
              int timeout = 30, std::optional<QString> cwd = std::nullopt) {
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

TEST(ShellRunner, CutsOutputAboveThirtyThousandCharactersKeepingHeadAndTail) {
    // Characters are user-perceived: é is two bytes, the thumb with a skin tone two
    // code points, and each counts as one.
    struct Case {
        const char* character;
        int count;
    };
    const ProcessRunner runner;
    for (const Case& c :
         {Case{"x", 30000}, Case{"é", 30000}, Case{"x", 30001}, Case{"\U0001F44D\U0001F3FD", 30001}}) {
        SCOPED_TRACE(std::string(c.character) + " x " + std::to_string(c.count));
        const QString one = QString::fromUtf8(c.character);
        const QString result =
            shell(runner, QStringLiteral("repeat $2 print -rn -- \"$1\""), {one, QString::number(c.count)});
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
    // A non-zero status with output is not mentioned.
    EXPECT_EQ(shell(runner, QStringLiteral("echo hi; exit 4")), QStringLiteral("hi\n"));
}

QString escapedNote(int bytes) {
    return bytes == 1
               ? QStringLiteral("\n[The output held 1 byte that is not UTF-8; it is shown as \\xNN.]")
               : QStringLiteral("\n[The output held %1 bytes that are not UTF-8; each is shown as \\xNN.]")
                     .arg(bytes);
}

// Bytes that are not UTF-8 never cost the output around them: each reads "\xNN",
// the answer says once that some did, and how the run ended stays its own.
TEST(Runners, BytesThatAreNotUtf8AreShownEscapedAndTheRestKept) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("names")));
    // A name Qt could not write: made from its bytes.
    for (const QByteArray& name : {QByteArray("caf\xe9.txt"), QByteArray("plain.txt")}) {
        const int made =
            ::open((folder.path().toUtf8() + "/names/" + name).constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(made, 0);
        ::close(made);
    }
    QByteArray everyByte;
    QString everyByteShown;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte.append(char(byte));
        everyByteShown += byte < 0x80 ? QString(QChar(byte)) : QStringLiteral("\\x%1").arg(byte, 2, 16);
    }
    QFile binary(folder.filePath(QStringLiteral("blob.bin")));
    ASSERT_TRUE(binary.open(QIODevice::WriteOnly) && binary.write(everyByte) == 256);
    binary.close();

    struct Case {
        const char* name;
        QString command;
        QString output;
        int escaped;
        int status;
        ToolOutcome outcome;
    };
    const Case cases[] = {
        {"a Latin-1 file name", QStringLiteral("ls names"), QStringLiteral("caf\\xe9.txt\nplain.txt\n"), 1, 0,
         ToolOutcome::succeeded},
        {"a lone continuation byte", QStringLiteral("printf 'caf\\303\\251 \\200!'"),
         QStringLiteral("caf\u00e9 \\x80!"), 1, 0, ToolOutcome::succeeded},
        {"a character cut at the end", QStringLiteral("printf 'ok\\342\\202'; exit 1"),
         QStringLiteral("ok\\xe2\\x82"), 2, 1, ToolOutcome::nonZeroExit},
        {"a binary file", QStringLiteral("cat blob.bin"), everyByteShown, 128, 0, ToolOutcome::succeeded},
    };
    const ProcessRunner runner;
    const GuardedCommandRunner guarded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell runner prints the status only for empty output.
        EXPECT_EQ(shell(runner, c.command, {}, 30, folder.path()), c.output + escapedNote(c.escaped));
        const ToolResult result = QCoro::waitFor(guarded.runShellCommandForResult(
            c.command, folder.path(), 30, QProcessEnvironment::systemEnvironment()));
        const QString status = c.status == 0 ? QString() : QStringLiteral("\n[Exit code: %1]").arg(c.status);
        EXPECT_EQ(result.text, c.output + status + escapedNote(c.escaped));
        EXPECT_EQ(result.outcome, c.outcome);
    }
    // The process runner keeps the escapes of both streams.
    EXPECT_EQ(process(runner, QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("printf 'a\\377'; printf '\\376' >&2")}),
              QStringLiteral("a\\xff\nSTDERR:\n\\xfe") + escapedNote(2));
}

TEST(ShellRunner, ValuesPassedAsArgumentsStayPlainText) {
    const QTemporaryDir scratch;
    const QString value =
        QStringLiteral("$1 it's; touch pwned; $(touch pwned2) `touch pwned3`\nrm -rf ~ \"q\"");
    const ProcessRunner runner;
    EXPECT_EQ(shell(runner, QStringLiteral("printf '%s' \"$1\""), {value}, 30, scratch.path()), value);
    EXPECT_EQ(shell(runner, QStringLiteral("printf '%s|%s' \"$2\" \"$1\""),
                    {QStringLiteral("$1"), QStringLiteral("$2")}),
              QStringLiteral("$2|$1"));
    EXPECT_TRUE(QDir(scratch.path()).isEmpty());
}

TEST(ProcessRunner, ArgumentsReachTheProgramExactlyAsGiven) {
    const ProcessRunner runner;
    const QStringList values{QStringLiteral("$1"), QStringLiteral("a b"), QStringLiteral("$(id)"), QString(),
                             QStringLiteral("-n")};
    EXPECT_EQ(
        process(runner, QStringLiteral("/usr/bin/printf"), QStringList{QStringLiteral("[%s]")} + values),
        QStringLiteral("[$1][a b][$(id)][][-n]"));
}

// A runner's settings reach its children, but never in place of what their
// confinement sets: a run's caches stay its own.
TEST(Runners, SettingsReachTheChildAndTheConfinementsOwnVariablesWin) {
    const QTemporaryDir project;
    for (const auto& [name, runner] : plainAndConfined(project.path())) {
        SCOPED_TRACE(name);
        const bool confined = std::string_view(name) == "confined";
        const ProcessRunner set =
            runner.withSetting(QStringLiteral("TOLVA_SETTING"), QStringLiteral("on"))
                .withSetting(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/set/cache"));
        const QString seen =
            unnoted(shell(set, QStringLiteral("print -rn -- \"$TOLVA_SETTING|$XDG_CACHE_HOME\"")), confined);
        EXPECT_TRUE(seen.startsWith(QStringLiteral("on|"))) << seen.toStdString();
        EXPECT_EQ(seen == QStringLiteral("on|/set/cache"), !confined) << seen.toStdString();
        // The runner it was made from sets nothing.
        EXPECT_EQ(unnoted(shell(runner, QStringLiteral("print -rn -- \"${TOLVA_SETTING-unset}\"")), confined),
                  QStringLiteral("unset"));
    }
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
    EXPECT_EQ(result,
              QStringLiteral("first\nlast\n\nSTDERR:\n") + QString(1048576, u'e') + QStringLiteral("late\n"));
}

TEST(Runners, ChildReadsTheNullDeviceInItsOwnProcessGroup) {
    const QTemporaryDir project;
    for (const auto& [name, runner] : plainAndConfined(project.path())) {
        SCOPED_TRACE(name);
        const bool confined = std::string_view(name) == "confined";
        // cat would wait for the user's terminal if standard input were inherited.
        EXPECT_EQ(unnoted(shell(runner, QStringLiteral("cat; echo done")), confined),
                  QStringLiteral("done\n"));
        // Field 5 of /proc/<pid>/stat is the process group. A confined shell is
        // the second process of its sandbox's own namespace, whose group the
        // sandbox leads from outside it.
        const QStringList ids =
            unnoted(shell(runner, QStringLiteral("echo $$; cut -d' ' -f5 /proc/$$/stat")), confined)
                .split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(ids.size(), 2);
        if (confined && CommandConfinement::shared().isolates()) {
            EXPECT_EQ(ids, (QStringList{QStringLiteral("2"), QStringLiteral("0")}));
        } else {
            EXPECT_EQ(ids.at(0), ids.at(1));
        }
    }
}

TEST(ShellRunner, TimeOutStopsEvenAChildThatIgnoresTerminationAndItsGrandchildren) {
    const QTemporaryDir scratch;
    struct Case {
        QString script;
        QString result;
    };
    const Case cases[] = {
        // Ended by the termination request.
        {QStringLiteral("sleep 100"), QStringLiteral("(no output, exit code: 15)")},
        // Ignores it; a grandchild holds both pipes open: only the forced kill ends
        // them. It is known by its command line: inside the confined run's own
        // namespace its process id means nothing here.
        {QStringLiteral("trap '' TERM; (sleep 100.25; echo never) & echo started; sleep 100"),
         QStringLiteral("started\n")},
    };
    // The default grace period, and the same confined.
    for (const auto& [name, runner] : plainAndConfined(scratch.path())) {
        const bool confined = std::string_view(name) == "confined";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(name) + ": " + c.script.toStdString());
            bool loopRan = false;
            QTimer::singleShot(0, [&] { loopRan = true; });
            EXPECT_EQ(unnoted(shell(runner, c.script, {}, 2), confined), c.result);
            // The event loop ran while the line did.
            EXPECT_TRUE(loopRan);
        }
        EXPECT_FALSE(test::someProcessRuns("sleep 100.25"));
    }
}

TEST(ShellRunner, ReturnsWhenTheShellEndsThoughABackgroundProcessKeepsThePipes) {
    const ProcessRunner runner;
    // That it comes back at all is the point: the background sleep outlives the
    // test's own time limit.
    EXPECT_EQ(shell(runner, QStringLiteral("sleep 300.5 & echo hi")), QStringLiteral("hi\n"));
    QProcess::execute(QStringLiteral("pkill"), {QStringLiteral("-f"), QStringLiteral("sleep 300.5")});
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
    EXPECT_TRUE(
        QCoro::waitFor(runner.runProcess(QStringLiteral("/bin/true"), {}, std::nullopt, std::nullopt, token))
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
    EXPECT_EQ(process(runner, text, {}),
              QStringLiteral("Error: '%1' is not an executable program").arg(text));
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
        const std::optional<QString> parted =
            QCoro::waitFor(runner.runProcessInParts(cat, {}, parts, limit, 3));
        ASSERT_TRUE(parted);
        EXPECT_EQ(*parted, process(runner, cat, files, limit));
    }
    EXPECT_EQ(QCoro::waitFor(runner.runProcessInParts(QStringLiteral("/no/such/program"), {}, parts, 10, 2)),
              QStringLiteral("Error: there is no program at '/no/such/program'"));
}

QCoro::Task<std::optional<ProcessRunner::PreparedPart>>
partOrNone(std::optional<ProcessRunner::PreparedPart> part) {
    co_return part;
}

TEST(ProcessRunner, PartsMadeAsTheyRunAreHandedTheirOwnDescriptorsAndAPartNotMadeEndsThem) {
    const ProcessRunner runner;
    const QTemporaryDir scratch;
    std::vector<int> descriptors;
    for (int i = 0; i < 4; ++i) {
        const QString path = scratch.filePath(QStringLiteral("f%1").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(i) + '\n');
        file.close();
        descriptors.push_back(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    }
    const auto closing = qScopeGuard([&] {
        for (const int descriptor : descriptors) {
            ::close(descriptor);
        }
    });
    const auto name = [&](int i) { return QStringLiteral("/proc/self/fd/%1").arg(descriptors[i]); };
    // Each part's run reads its own files by their handed names; a run reaches
    // no descriptor another part was handed.
    const auto handedAlone = [&](qsizetype part) {
        const int own = int(part) * 2;
        return partOrNone(
            ProcessRunner::PreparedPart{.operands = {name(own), name(own + 1), part == 0 ? name(3) : name(0)},
                                        .descriptors = {descriptors[own], descriptors[own + 1]}});
    };
    const QString cat = QStringLiteral("/usr/bin/cat");
    const std::optional<QString> read =
        QCoro::waitFor(runner.runProcessInParts(cat, {}, 2, handedAlone, 100, 2));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QStringLiteral("0\n1\n2\n3\n\nSTDERR:\n/usr/bin/cat: %1: No such file or directory\n"
                                    "/usr/bin/cat: %2: No such file or directory\n")
                         .arg(name(3), name(0)));
    // One part that cannot be made leaves no answer, whichever it is.
    for (const qsizetype missing : {0, 1, 2}) {
        SCOPED_TRACE(missing);
        const auto oneMissing = [&](qsizetype part) {
            return partOrNone(part == missing
                                  ? std::nullopt
                                  : std::optional(ProcessRunner::PreparedPart{.operands = {name(0)}}));
        };
        EXPECT_FALSE(QCoro::waitFor(runner.runProcessInParts(cat, {}, 3, oneMissing, 100, 2)));
    }
}

TEST(ProcessRunner, StandardErrorFollowsOutputAndEmptyIsNoOutput) {
    const ProcessRunner runner;
    const QString sh = QStringLiteral("/bin/sh");
    EXPECT_EQ(process(runner, sh, {QStringLiteral("-c"), QStringLiteral("printf oops >&2; exit 2")}),
              QStringLiteral("\nSTDERR:\noops"));
    EXPECT_EQ(process(runner, sh, {QStringLiteral("-c"), QStringLiteral("exit 1")}),
              QStringLiteral("(no output)"));
    // Standard error is not cut by the line cap.
    EXPECT_EQ(process(runner, sh,
                      {QStringLiteral("-c"), QStringLiteral("printf '1\\n2\\n3'; printf 'x\\ny\\nz' >&2")},
                      1),
              QStringLiteral("1\n[... 2 more lines]\nSTDERR:\nx\ny\nz"));
}

TEST(ProcessRunner, TimeOutIsNamedInTheResult) {
    const ProcessRunner runner(Clock::system(), {.gracePeriod = 500ms});
    const QString result = QCoro::waitFor(runner.runProcess(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo begun; sleep 100")},
        std::nullopt, std::nullopt, {}, 1s));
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

    const QString lines =
        process(runner, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("seq 1 300000")}, 3);
    EXPECT_EQ(lines, QStringLiteral("1\n2\n3\n[... 299998 more lines]"));
}

} // namespace
} // namespace tolva
