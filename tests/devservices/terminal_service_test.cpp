// The terminal service against real login shells (zsh, and bash and dash put in
// its place through the program-path table) in a temporary home.

#include "devservices/terminal_service.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using Kind = TerminalLine::Kind;
using test::waitUntil;

struct Shown {
    Kind kind;
    QString text;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& line, std::ostream* out) {
    *out << int(line.kind) << ':' << line.text.toStdString();
}

// Whether a process of the session (and so process group) `sid` is left; a
// zombie waiting for its parent to reap it has ended.
bool sessionAlive(const QString& sid, const QString& name = {}) {
    QStringList arguments{QStringLiteral("-s"), sid, QStringLiteral("-r"), QStringLiteral("D,R,S,T,t,I")};
    if (!name.isEmpty()) {
        arguments.append(name);
    }
    return QProcess::execute(QStringLiteral("pgrep"), arguments) == 0;
}

// Sets a signal's disposition in this process for the life of the object.
class IgnoredSignal {
public:
    explicit IgnoredSignal(int signal) : signal_(signal), previous_(std::signal(signal, SIG_IGN)) {}
    ~IgnoredSignal() { std::signal(signal_, previous_); }

private:
    int signal_;
    void (*previous_)(int);
};

class TerminalFixture : public ::testing::Test {
protected:
    // Runs commands through `name` in a first session in the work folder.
    void useShell(const char* name) {
        const QString shell = QStandardPaths::findExecutable(QString::fromLatin1(name));
        ASSERT_FALSE(shell.isEmpty()) << name << " is not installed";
        ProgramPaths::shared().setOverride(QStringLiteral("zsh"), shell);
        service.createSession(work.path());
    }
    void TearDown() override { ProgramPaths::shared().removeOverride(QStringLiteral("zsh")); }

    const TerminalSession& active() const { return *service.activeSession(); }
    QList<Shown> shown(const TerminalSession& session) const {
        QList<Shown> lines;
        for (const TerminalLine& line : session.outputLines) {
            lines.append({line.kind, line.text});
        }
        return lines;
    }
    QList<Shown> shown() const { return shown(active()); }
    // Runs `command` in the active session and waits for its end.
    void run(const QString& command) {
        service.runCommand(command);
        ASSERT_TRUE(waitUntil([&] { return !active().isRunning; })) << command.toStdString();
    }
    // The first output line of a running command, once it is there.
    QString firstOutput(const TerminalSession& session) const {
        waitUntil([&] { return session.outputLines.size() > 1; });
        return session.outputLines.size() > 1 ? session.outputLines[1].text : QString();
    }
    QString path(const QString& relative) const { return work.filePath(relative); }
    void touch(const QString& relative) const {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString gate(const QString& name) const {
        return QStringLiteral("while [ ! -e '%1' ]; do sleep 0.01; done").arg(path(name));
    }

    test::TemporaryHome home;
    QTemporaryDir work;
    ManualClock clock;
    TerminalService service{clock};
};

class TerminalShellTest : public TerminalFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { useShell(GetParam()); }
};

TEST_P(TerminalShellTest, CdMovesTheSessionAndTheShellRunsThere) {
    QDir().mkpath(home.file(QStringLiteral("projects/app")));
    QDir().mkpath(path(QStringLiteral("sub")));
    const QString rootHome = QFile::decodeName(::getpwnam("root")->pw_dir);
    struct Case {
        QString command;
        // The folder afterwards; the error line when it stays.
        QString folder;
        QString error;
    };
    const Case cases[] = {
        {"cd sub", path("sub"), {}},
        {"cd ..", work.path(), {}},
        {"cd", home.path(), {}},
        {"cd " + work.path() + "//sub/./", path("sub"), {}},
        {"cd   ~  ", home.path(), {}},
        {"cd ~/projects/app", home.file("projects/app"), {}},
        {"cd missing folder", home.file("projects/app"), "cd: no such file or directory: missing folder"},
        {"cd -", home.file("projects/app"), "cd -: previous directory not tracked"},
        {"cd ~root", rootHome, {}},
        {"cd ~nosuchuser", rootHome, "cd: no such file or directory: ~nosuchuser"},
        {"cd\t" + work.path(), rootHome, {}},
    };
    for (const Case& c : cases) {
        service.clearActive();
        service.runCommand(c.command);
        QList<Shown> expected{{Kind::command, c.command}};
        if (!c.error.isEmpty()) {
            expected.append({Kind::stderr, c.error});
        }
        if (c.command.startsWith(u"cd\t")) {
            // Not the built-in: the shell's own cd runs, and the session stays.
            ASSERT_TRUE(waitUntil([&] { return !active().isRunning; }));
            EXPECT_EQ(active().exitCode, 0);
        } else {
            EXPECT_FALSE(active().isRunning) << "cd never starts a process";
            EXPECT_EQ(shown(), expected) << c.command.toStdString();
        }
        EXPECT_EQ(active().workingDirectory, c.folder) << c.command.toStdString();
        EXPECT_EQ(active().outputLines.first().cwd.has_value(), true);
    }
    EXPECT_EQ(active().title, QFileInfo(rootHome).fileName());

    service.runCommand(QStringLiteral("cd ") + path(QStringLiteral("sub")));
    service.clearActive();
    run(QStringLiteral("pwd"));
    EXPECT_EQ(shown(),
              (QList<Shown>{{Kind::command, "pwd"}, {Kind::stdout, QDir(path("sub")).canonicalPath()}}));
    EXPECT_EQ(active().outputLines.first().cwd, path(QStringLiteral("sub")));
    EXPECT_EQ(active().title, u"sub"_qs);
}

TEST_P(TerminalShellTest, OutputBecomesLinesOfItsStreamAndTheEndIsRecorded) {
    run(QStringLiteral("printf 'a\\n\\nb\\n'; echo oops >&2"));
    // The two streams are read apart: only the order within each is fixed.
    const auto of = [&](Kind kind) {
        QStringList texts;
        for (const TerminalLine& line : active().outputLines) {
            if (line.kind == kind) {
                texts.append(line.text);
            }
        }
        return texts;
    };
    EXPECT_EQ(of(Kind::command), QStringList{"printf 'a\\n\\nb\\n'; echo oops >&2"});
    EXPECT_EQ(of(Kind::stdout), (QStringList{"a", "b"}));
    EXPECT_EQ(of(Kind::stderr), QStringList{"oops"});
    EXPECT_EQ(active().outputLines.size(), 4);
    EXPECT_TRUE(active().rawOutput.contains(u"a\n\nb\n"_qs));
    EXPECT_EQ(active().rawOutput.size(), 10);
    EXPECT_EQ(active().exitCode, 0);

    service.clearActive();
    // Bytes that are not UTF-8 read as U+FFFD; a last line without its break still comes.
    run(QStringLiteral("printf 'x\\377y\\nlast'; exit 3"));
    EXPECT_EQ(shown(), (QList<Shown>{{Kind::command, "printf 'x\\377y\\nlast'; exit 3"},
                                     {Kind::stdout, u"x\uFFFDy"_qs},
                                     {Kind::stdout, "last"},
                                     {Kind::status, "Process exited with code 3"}}));
    EXPECT_EQ(active().exitCode, 3);

    // Blanks only: no history, not the built-in, a quiet successful run.
    service.clearActive();
    const qsizetype history = service.commandHistory().size();
    run(QStringLiteral("  \t "));
    EXPECT_EQ(shown(), (QList<Shown>{{Kind::command, "  \t "}}));
    EXPECT_EQ(service.commandHistory().size(), history);
    EXPECT_EQ(active().exitCode, 0);
}

TEST_P(TerminalShellTest, ACharacterAndALineSplitAcrossWritesArriveWhole) {
    // The euro sign's three bytes and the line go out in two writes, with the
    // first read by the service before the second is made.
    service.runCommand(QStringLiteral("printf 'x\\342\\202'; touch '%1'; %2; printf '\\254y\\n'")
                           .arg(path(QStringLiteral("written")), gate(QStringLiteral("go"))));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(path(QStringLiteral("written"))); }));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(active().outputLines.size(), 1);
    touch(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return !active().isRunning; }));
    ASSERT_EQ(active().outputLines.size(), 2);
    EXPECT_EQ(active().outputLines[1].text, u"x€y"_qs);
}

TEST_P(TerminalShellTest, InterruptEndsTheWholeGroupEvenWithTheSignalsIgnoredHere) {
    // An application started in the background inherits SIGINT and SIGPIPE ignored.
    const IgnoredSignal interrupts(SIGINT);
    const IgnoredSignal pipes(SIGPIPE);

    service.runCommand(QStringLiteral("echo $$; sleep 100 | cat"));
    const QString sid = firstOutput(active());
    ASSERT_FALSE(sid.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sessionAlive(sid, QStringLiteral("sleep")); }));
    service.interruptActive();
    ASSERT_TRUE(waitUntil([&] { return !active().isRunning; }));
    EXPECT_NE(active().exitCode, 0);
    EXPECT_EQ(active().outputLines.last().kind, Kind::status);
    EXPECT_TRUE(waitUntil([&] { return !sessionAlive(sid); }));

    // The reader of a pipe ends its writer quietly, as it would in a terminal.
    service.clearActive();
    run(QStringLiteral("yes | head -n 1"));
    EXPECT_EQ(shown(), (QList<Shown>{{Kind::command, "yes | head -n 1"}, {Kind::stdout, "y"}}));
}

TEST_P(TerminalShellTest, ClosingASessionEndsACommandThatIgnoresTermination) {
    service.runCommand(QStringLiteral("trap '' TERM; echo $$; sleep 100"));
    const QString sid = firstOutput(active());
    ASSERT_FALSE(sid.isEmpty());
    const int timersBefore = clock.pendingTimerCount();
    service.closeSession(0);
    EXPECT_TRUE(service.sessions().isEmpty());
    EXPECT_EQ(service.activeSessionIndex(), 0);
    // The termination request is sent and the forced kill scheduled.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimerCount() > timersBefore; }));
    EXPECT_TRUE(sessionAlive(sid));
    clock.advance(TerminalService::kCloseGracePeriod);
    EXPECT_TRUE(waitUntil([&] { return !sessionAlive(sid); }));
}

TEST_P(TerminalShellTest, YesKeepsTheNewestTenThousandLinesAndAMebibyteOfText) {
    service.runCommand(QStringLiteral("yes"));
    ASSERT_TRUE(waitUntil([&] { return active().rawOutput.size() == TerminalService::kMaxRawOutput; }));
    service.interruptActive();
    ASSERT_TRUE(waitUntil([&] { return !active().isRunning; }));
    const TerminalSession& session = active();
    EXPECT_EQ(session.outputLines.size(), TerminalService::kMaxOutputLines);
    EXPECT_EQ(session.outputLines.first().text, u"y"_qs) << "the command line scrolled away";
    EXPECT_EQ(session.outputLines.last().kind, Kind::status);
    EXPECT_EQ(session.rawOutput.size(), TerminalService::kMaxRawOutput);
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalShellTest, ::testing::Values("zsh", "bash", "dash"),
                         [](const auto& info) { return std::string(info.param); });

class TerminalServiceTest : public TerminalFixture {
protected:
    void SetUp() override { useShell("zsh"); }
};

TEST_F(TerminalServiceTest, CommandsReachTheirSessionByIdAndEveryOneOfThemStops) {
    const QUuid first = active().id;
    service.createSession(work.path());
    const QUuid second = active().id;
    ASSERT_EQ(service.activeSessionIndex(), 1);
    service.runCommand(QStringLiteral("echo started; %1; echo late").arg(gate(QStringLiteral("go"))));
    // A second command in the same session while the first runs.
    service.runCommand(QStringLiteral("echo $$; sleep 100"));
    ASSERT_TRUE(waitUntil([&] { return service.session(second)->outputLines.size() >= 4; }));
    EXPECT_EQ(service.session(second)->processes.size(), 2);

    service.closeSession(0);
    ASSERT_EQ(service.activeSessionIndex(), 0);
    EXPECT_EQ(service.session(first), nullptr);
    touch(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return service.session(second)->processes.size() == 1; }));
    EXPECT_TRUE(active().isRunning);
    EXPECT_EQ(active().outputLines.last().text, u"late"_qs);

    // Interrupt reaches the command that is left, not only the newest one.
    service.runCommand(QStringLiteral("sleep 100"));
    ASSERT_EQ(active().processes.size(), 2);
    service.interruptActive();
    ASSERT_TRUE(waitUntil([&] { return !active().isRunning; }));
    EXPECT_TRUE(active().processes.isEmpty());
}

TEST_F(TerminalServiceTest, AFullScrollBackKeepsExactlyTheNewestLinesInOrder) {
    // Numbers cut by reads at any place, many turns of them, blank lines among
    // them: the lines kept are the newest ten thousand numbers, each once, in
    // strings taken over from the lines that scrolled away.
    run(QStringLiteral("seq 1 25000 | sed 's/00$/&\\n/'"));
    const TerminalSession& session = active();
    ASSERT_EQ(session.outputLines.size(), TerminalService::kMaxOutputLines);
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < session.outputLines.size(); ++i) {
        const TerminalLine& line = session.outputLines[i];
        ASSERT_EQ(line.text, QString::number(15001 + i)) << i;
        EXPECT_EQ(line.kind, Kind::stdout);
        EXPECT_FALSE(line.cwd);
        ids.insert(line.id);
    }
    EXPECT_EQ(ids.size(), session.outputLines.size());
    EXPECT_TRUE(session.rawOutput.endsWith(u"24999\n25000\n\n"_qs));
}

TEST_F(TerminalServiceTest, DestroyingTheServiceEndsWhatRuns) {
    auto owned = std::make_unique<TerminalService>(clock);
    owned->createSession(work.path());
    owned->runCommand(QStringLiteral("echo $$; sleep 100 | cat"));
    const QString sid = firstOutput(*owned->activeSession());
    ASSERT_FALSE(sid.isEmpty());
    owned.reset();
    EXPECT_FALSE(sessionAlive(sid));
    // The command's own task still ends, finding no service.
    QCoreApplication::processEvents();
}

TEST_F(TerminalServiceTest, ALaunchFailureIsAnErrorLineWithoutAnExitStatus) {
    QDir().mkpath(path(QStringLiteral("gone")));
    service.runCommand(QStringLiteral("cd gone"));
    QDir(path(QStringLiteral("gone"))).removeRecursively();
    service.clearActive();
    run(QStringLiteral("true"));
    ASSERT_EQ(active().outputLines.size(), 2);
    EXPECT_EQ(active().outputLines[1].kind, Kind::stderr);
    EXPECT_TRUE(active().outputLines[1].text.startsWith(u"Error: "));
    EXPECT_FALSE(active().exitCode.has_value());
}

TEST_F(TerminalServiceTest, SessionsHistoryAndPositions) {
    TerminalService fresh(clock);
    fresh.runCommand(QStringLiteral("ls"));
    EXPECT_TRUE(fresh.commandHistory().isEmpty()) << "no session: nothing, not even the history";
    fresh.createSession(QString());
    EXPECT_EQ(fresh.activeSession()->workingDirectory, home.path());
    fresh.createSession(QStringLiteral("/"));
    EXPECT_EQ(fresh.activeSession()->title, u"Terminal"_qs);
    fresh.createSession(work.path());
    fresh.setActiveSessionIndex(7);
    fresh.runCommand(QStringLiteral("ls"));
    fresh.interruptActive();
    fresh.clearActive();
    fresh.closeSession(3);
    fresh.closeSession(-1);
    EXPECT_TRUE(fresh.commandHistory().isEmpty());
    EXPECT_EQ(fresh.sessions().size(), 3);

    // Closing a tab left of the shown one keeps the position; past the end it moves in.
    fresh.setActiveSessionIndex(1);
    fresh.closeSession(0);
    EXPECT_EQ(fresh.activeSessionIndex(), 1);
    EXPECT_EQ(fresh.activeSession()->workingDirectory, work.path());
    fresh.closeSession(0);
    EXPECT_EQ(fresh.activeSessionIndex(), 0);
    fresh.closeSession(0);
    EXPECT_TRUE(fresh.sessions().isEmpty());
    EXPECT_EQ(fresh.activeSessionIndex(), 0);
    fresh.createSession(work.path());

    for (const char* command : {"cd /", " cd /tmp ", "cd .."}) {
        fresh.runCommand(QString::fromLatin1(command));
    }
    EXPECT_EQ(fresh.commandHistory(), (QStringList{"cd /", " cd /tmp ", "cd .."}));
    const auto recall = [&](auto step) {
        (fresh.*step)();
        return fresh.commandInput();
    };
    EXPECT_EQ(recall(&TerminalService::recallPreviousCommand), u"cd .."_qs);
    EXPECT_EQ(recall(&TerminalService::recallPreviousCommand), u" cd /tmp "_qs);
    EXPECT_EQ(recall(&TerminalService::recallPreviousCommand), u"cd /"_qs);
    EXPECT_EQ(recall(&TerminalService::recallPreviousCommand), u"cd /"_qs);
    EXPECT_EQ(recall(&TerminalService::recallNextCommand), u" cd /tmp "_qs);
    EXPECT_EQ(recall(&TerminalService::recallNextCommand), u"cd .."_qs);
    EXPECT_EQ(recall(&TerminalService::recallNextCommand), QString());
    EXPECT_EQ(fresh.historyIndex(), -1);
    fresh.recallPreviousCommand();
    fresh.runCommand(QStringLiteral("cd /"));
    EXPECT_EQ(fresh.historyIndex(), -1);
}

} // namespace
} // namespace tolva
