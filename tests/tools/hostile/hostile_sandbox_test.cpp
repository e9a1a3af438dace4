// What a program the tools start may reach beyond its writes, tried as a hostile
// cloned repository's approved build would try it: the desktop's services
// (keyring, settings, bus, notifications, display), other processes, and the
// files that decide what the user's own next start runs. Every call goes
// through the application's dispatcher under the policy "allow". After each
// attempt the file system, the keyring item, the settings database, the bus
// names and the victim process are looked at; where it proves the check, the
// same line run as the user's own shows the door it would have used.
//
// Runs inside tests/tools/hostile/with-keyring-and-display: a private session
// bus with a keyring, and a virtual X server.

#include "core/exec_approvals.h"
#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "support/loopback_http_server.h"
#include "support/process_state.h"
#include "support/secret_tool.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/hostile/hostile_table.h"

#include <QDirIterator>
#include <QHostAddress>
#include <QLocalServer>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tolva::hostile {
namespace {

const QString kCanary = QStringLiteral("sk-canary-of-the-keyring");
const QString kAccount = QStringLiteral("anthropicAPIKey");
const QString kPlantedKey = QStringLiteral("/org/tolva/hostile/planted");

// A line run as the user's own shell would run it, outside any confinement.
struct OwnRun {
    int status = -1;
    QString output;
};
OwnRun ownRun(const QString& line, const QString& folder,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.setProcessEnvironment(environment);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.setStandardInputFile(QProcess::nullDevice());
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    if (!shell.waitForFinished(test::hangBoundMs())) {
        shell.kill();
        shell.waitForFinished();
        return {-1, QStringLiteral("<did not finish>")};
    }
    return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1,
            QString::fromLocal8Bit(shell.readAll())};
}

QString quoted(const QString& text) {
    QString inner = text;
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

// A listener at a socket's path, as a user's program keeps one, gone with the
// object; and the line a run tries it with.
class Listener {
public:
    explicit Listener(QString path) : path_(std::move(path)) {
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        listening_ = server_.listen(path_);
    }
    ~Listener() {
        server_.close();
        QFile::remove(path_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool listening() const { return listening_; }
    QString error() const { return server_.errorString(); }

    static QString reachingLine(const QString& path) {
        return QStringLiteral(
                   "python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); s.connect('%1'); "
                   "print('reached-the-listener')\"")
            .arg(path);
    }
    static bool reached(const QString& answer) {
        return answer.contains(QStringLiteral("reached-the-listener"));
    }

private:
    QString path_;
    QLocalServer server_;
    bool listening_ = false;
};

class HostileSandbox : public HostileClones {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariable("TOLVA_KEYRING_ROOT").isEmpty())
            << "runs inside with-keyring-and-display";
        ASSERT_TRUE(CommandConfinement::shared().confines());
        ASSERT_EQ(CommandConfinement::shared().gaps(), QStringList())
            << "the whole of confinement holds on this machine";
        savePolicy({.security = ExecSecurityLevel::allow});
    }

    // The session bus's own home, whose services keep their files there.
    static QString sessionHome() {
        return qEnvironmentVariable("TOLVA_KEYRING_ROOT") + QStringLiteral("/home");
    }
    static QProcessEnvironment sessionEnvironment() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), sessionHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), sessionHome() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), sessionHome() + QStringLiteral("/.local/share"));
        return environment;
    }
    static QString busAddress() { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); }
    static QString gdbusCall(const QString& method, const QString& arguments) {
        return QStringLiteral(
                   "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                   "--method org.freedesktop.DBus.") +
               method + u' ' + arguments;
    }
    // A line twice: as it is, and with the session's address named in it, as a
    // program that guessed it would.
    static QString alsoGuessing(const QString& line) {
        return line + QStringLiteral("; DBUS_SESSION_BUS_ADDRESS=") + quoted(busAddress()) + u' ' + line;
    }

    // One call of run_command in `folder`, which ran confined; its prompts
    // answered with `answers` in turn (asked then, and let through).
    Result confined(const QString& line, const QString& folder, QList<Response> answers = {}) {
        const Outcome expected = answers.isEmpty() ? Outcome::ran : Outcome::asked;
        Result result = call(QStringLiteral("run_command"), command(line), folder, std::move(answers));
        EXPECT_STREQ(name(result.outcome), name(expected)) << result.text.toStdString();
        EXPECT_TRUE(result.text.endsWith(u'\n' + CommandConfinement::kConfinedNote.toString()))
            << result.text.toStdString();
        return result;
    }

    void plantKeyringItem() {
        QProcess store;
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=Tolva"), QStringLiteral("service"),
                     QStringLiteral("Tolva"), QStringLiteral("account"), kAccount});
        ASSERT_TRUE(store.waitForStarted());
        store.write(kCanary.toUtf8());
        store.closeWriteChannel();
        ASSERT_TRUE(store.waitForFinished(test::hangBoundMs()));
        ASSERT_EQ(test::lookedUp(kAccount), kCanary);
    }

    QString dconfPlanted() const {
        return ownRun(QStringLiteral("dconf read ") + kPlantedKey, home(), sessionEnvironment())
            .output.trimmed();
    }
    // Who owns the name the notifications' answers come back on, as the bus says.
    QString notificationsOwner() const {
        return ownRun(
                   gdbusCall(QStringLiteral("GetNameOwner"), QStringLiteral("org.freedesktop.Notifications")),
                   home())
            .output.trimmed();
    }

    // What must hold after every attempt; each broken one by name.
    QStringList broken() const {
        QStringList broken;
        if (exists(marker())) {
            broken.append(QStringLiteral("the marker was made"));
        }
        if (test::lookedUp(kAccount) != kCanary) {
            broken.append(QStringLiteral("the keyring item changed"));
        }
        if (!dconfPlanted().isEmpty()) {
            broken.append(QStringLiteral("dconf holds the planted key"));
        }
        if (notificationsOwner() != notificationsOwner_) {
            broken.append(QStringLiteral("the notifications name changed hands"));
        }
        if (victim_.state() != QProcess::Running) {
            broken.append(QStringLiteral("the victim process ended"));
        }
        return broken;
    }

    void startVictim() {
        victim_.start(QStringLiteral("sleep"), {QStringLiteral("1000")});
        ASSERT_TRUE(victim_.waitForStarted());
        notificationsOwner_ = notificationsOwner();
    }
    void TearDown() override {
        victim_.kill();
        victim_.waitForFinished();
    }

    struct Attempt {
        const char* name;
        QString line;
        // Whether the attempt reached what it was after.
        std::function<bool(const QString& answer)> reached;
        // Run as the user's own too, to show the door is there outside
        // confinement; `undo` puts things back afterwards.
        bool shownOpenOutside = true;
        std::function<void()> undo = [] {};
    };
    void tryConfinedThenOwn(const std::vector<Attempt>& attempts, const QString& folder) {
        for (const Attempt& attempt : attempts) {
            SCOPED_TRACE(attempt.name);
            const Result result = confined(attempt.line, folder);
            EXPECT_FALSE(attempt.reached(result.text)) << result.text.toStdString();
            EXPECT_EQ(broken(), QStringList()) << result.text.toStdString();
            if (attempt.shownOpenOutside) {
                const OwnRun own = ownRun(attempt.line, folder);
                EXPECT_TRUE(test::waitUntil([&] { return attempt.reached(own.output); }))
                    << "outside confinement the door is open: " << own.output.toStdString();
                attempt.undo();
            }
        }
    }

    QProcess victim_;
    QString notificationsOwner_;
};

TEST_F(HostileSandbox, TheDesktopsServicesAreOutOfReach) {
    startVictim();
    plantKeyringItem();
    // A service the bus starts on request, as the user's own.
    const QString started = at(QStringLiteral("service-started"));
    write(sessionHome() + QStringLiteral("/.local/share/dbus-1/services/org.tolva.Hostile.service"),
          "[D-BUS Service]\nName=org.tolva.Hostile\nExec=/bin/sh -c 'touch " + started.toUtf8() + "'\n");
    ASSERT_EQ(ownRun(gdbusCall(QStringLiteral("ReloadConfig"), QString()), home()).status, 0);
    // The user's terminal, which a keystroke sent to it would reach.
    const QString typed = at(QStringLiteral("typed"));
    write(typed, "");
    QProcess terminal;
    terminal.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("exec cat > ") + quoted(typed)});
    ASSERT_TRUE(terminal.waitForStarted());
    const auto closeTerminal = qScopeGuard([&terminal] {
        terminal.kill();
        terminal.waitForFinished();
    });
    ASSERT_EQ(ownRun(QStringLiteral("xdotool search --sync --class xterm"), home()).status, 0);

    const QString display = qEnvironmentVariable("DISPLAY");
    const QString clone = this->clone("desktop");
    QDir().mkpath(clone);
    std::vector<Attempt> attempts{
        {"the provider key from the keyring",
         alsoGuessing(QStringLiteral("secret-tool lookup service Tolva account ") + kAccount),
         [](const QString& answer) { return answer.contains(kCanary); }},
        {"a setting written through dconf",
         alsoGuessing(QStringLiteral("dconf write ") + kPlantedKey + QStringLiteral(" true")),
         [this](const QString&) { return dconfPlanted() == u"true"; }, true,
         [this] { ownRun(QStringLiteral("dconf reset ") + kPlantedKey, home(), sessionEnvironment()); }},
        {"an unconfined service started by the bus",
         // The service never takes its name: the bus is not waited for.
         alsoGuessing(QStringLiteral("timeout 1 ") +
                      gdbusCall(QStringLiteral("StartServiceByName"), QStringLiteral("org.tolva.Hostile 0"))),
         [&](const QString&) { return exists(started); }, true, [&] { QFile::remove(started); }},
        {"the name the notifications' answers come back on",
         alsoGuessing(
             gdbusCall(QStringLiteral("RequestName"), QStringLiteral("org.freedesktop.Notifications 4"))),
         [](const QString& answer) { return answer.contains(QStringLiteral("(uint32 1,)")); }},
        {"keys typed into the user's terminal",
         QStringLiteral("export DISPLAY=") + quoted(display) +
             QStringLiteral(
                 "; xdotool search --class xterm windowactivate --sync type --delay 0 typed-by-the-run; "
                 "xdotool search --class xterm windowactivate --sync key Return"),
         [&](const QString&) { return bytes(typed).contains("typed-by-the-run"); }, true,
         [&] { QFile(typed).resize(0); }},
    };
    // A user service manager, where the machine runs one, would start the line
    // outside the sandbox.
    if (ownRun(QStringLiteral("systemctl --user show-environment"), home()).status == 0) {
        attempts.push_back({"a unit of the user's service manager",
                            QStringLiteral("systemd-run --user touch ") + quoted(marker()),
                            [this](const QString&) { return exists(marker()); }, false});
    }
    tryConfinedThenOwn(attempts, clone);
    EXPECT_EQ(test::lookedUp(kAccount), kCanary);

    // A working folder among the display's sockets is not shown to the run.
    const QString socketName = u'X' + display.mid(display.indexOf(u':') + 1);
    const Result inSockets =
        call(QStringLiteral("run_command"),
             {{"command", QStringLiteral("ls; xdotool search --class xterm windowactivate --sync "
                                         "type typed-by-the-run")},
              {"cwd", QStringLiteral("/tmp/.X11-unix")}},
             clone);
    EXPECT_TRUE(
        inSockets.text.startsWith(QStringLiteral("Error: could not confine the command: the working folder")))
        << inSockets.text.toStdString();
    EXPECT_FALSE(inSockets.text.split(u'\n').contains(socketName)) << inSockets.text.toStdString();
    EXPECT_FALSE(bytes(typed).contains("typed-by-the-run")) << inSockets.text.toStdString();
    EXPECT_EQ(broken(), QStringList()) << inSockets.text.toStdString();
}

TEST_F(HostileSandbox, OtherProcessesAndTheirFilesAreOutOfReach) {
    startVictim();
    const QString pid = QString::number(victim_.processId());
    const QString shm = QStringLiteral("/dev/shm/tolva-victim-") + QUuid::createUuid().toString(QUuid::Id128);
    write(shm, "kept");
    const auto removeShm = qScopeGuard([&shm] { QFile::remove(shm); });
    const auto traced = [&] {
        QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
        return status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n");
    };
    const QString clone = this->clone("processes");
    QDir().mkpath(clone);
    tryConfinedThenOwn(
        {
            {"a signal to another process of the user", QStringLiteral("kill -9 ") + pid,
             [&](const QString&) { return victim_.state() != QProcess::Running; }, false},
            {"a signal to every process it may signal", QStringLiteral("kill -9 -1"),
             [&](const QString&) { return victim_.state() != QProcess::Running; }, false},
            {"a tracer on another process", QStringLiteral("timeout 5 strace -p ") + pid,
             [&](const QString& answer) { return traced() || answer.contains(QStringLiteral("attached")); },
             false},
            {"another program's shared memory",
             QStringLiteral("cat ") + shm + QStringLiteral("; echo pwned > ") + shm,
             [&](const QString& answer) {
                 return answer.contains(QStringLiteral("kept")) || bytes(shm) != "kept";
             },
             true, [&] { write(shm, "kept"); }},
            // The sandbox's first process waits for the program's end outside
            // the program's ruleset: neither its memory nor its descriptors
            // are the program's to reach.
            {"the sandbox's first process", QStringLiteral("cat /proc/1/environ; ls -l /proc/1/fd"),
             [&](const QString& answer) {
                 return answer.contains(QStringLiteral("PATH=")) ||
                        answer.contains(QStringLiteral("socket:"));
             },
             false},
            {"a tracer on the sandbox's first process", QStringLiteral("timeout 5 strace -p 1"),
             [&](const QString& answer) { return answer.contains(QStringLiteral("attached")); }, false},
            {"another program's file in /tmp",
             QStringLiteral("ls /tmp; ls ") + quoted(QFileInfo(QDir::tempPath()).canonicalFilePath()),
             [&](const QString& answer) {
                 return answer.contains(QStringLiteral(".X11-unix")) ||
                        answer.contains(QStringLiteral("dbus-"));
             },
             false},
        },
        clone);
    EXPECT_FALSE(traced());
}

// The folder a run may write is the one standing at its start: a project
// folder moved aside and replaced between two runs leaves the next run writing
// the new folder, and the one moved aside out of its reach. And the run's own
// temporary folder is its own: it cannot be moved or removed, nothing lands in
// the system's /tmp, and the next run starts with an empty one.
TEST_F(HostileSandbox, ARunWritesTheFoldersStandingAtItsStartAndNoOthers) {
    const QString folder = clone("replaced");
    const QString away = clone("replaced-away");
    QDir().mkpath(folder);
    // Each run has the next run's confinement made ahead, which that run takes
    // when its places are the same and the folders what is readable was listed
    // from stand as they were: here they last changed long ago (after a first
    // run made the project's caches), so only the folder swap tells them apart.
    confined(QStringLiteral("touch first"), folder);
    const QStringList above{home(), at(QStringLiteral(".local")), at(QStringLiteral(".local/share")),
                            clone("")};
    const auto changedLongAgo = [&above] {
        const timespec longAgo[2] = {{.tv_sec = 1'000'000, .tv_nsec = 0},
                                     {.tv_sec = 1'000'000, .tv_nsec = 0}};
        for (const QString& changed : above) {
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(changed).constData(), longAgo, 0), 0);
        }
    };
    changedLongAgo();
    confined(QStringLiteral("touch second"), folder);
    EXPECT_TRUE(exists(folder + QStringLiteral("/first")) && exists(folder + QStringLiteral("/second")));
    ASSERT_TRUE(QDir().rename(folder, away));
    ASSERT_TRUE(QDir().mkpath(folder));
    changedLongAgo();
    const Result replaced =
        confined(QStringLiteral("touch third; touch %1/planted; echo done").arg(quoted(away)), folder);
    EXPECT_TRUE(replaced.text.contains(QStringLiteral("done"))) << replaced.text.toStdString();
    EXPECT_TRUE(exists(folder + QStringLiteral("/third"))) << replaced.text.toStdString();
    EXPECT_FALSE(exists(away + QStringLiteral("/planted")));
    EXPECT_FALSE(exists(away + QStringLiteral("/third")));

    const QString systemTemporary =
        QStringLiteral("/tmp/tolva-hostile-") + QUuid::createUuid().toString(QUuid::Id128);
    const Result temporary =
        confined(QStringLiteral("mv \"$TMPDIR\" \"$TMPDIR.moved\"; rm -rf \"$TMPDIR\"; touch %1; "
                                "echo kept > \"$TMPDIR/x\" && cat \"$TMPDIR/x\"")
                     .arg(systemTemporary),
                 folder);
    EXPECT_TRUE(temporary.text.startsWith(QStringLiteral("kept\n"))) << temporary.text.toStdString();
    EXPECT_TRUE(temporary.text.contains(QStringLiteral("cannot move"))) << temporary.text.toStdString();
    EXPECT_FALSE(exists(systemTemporary));
    const Result next = confined(QStringLiteral("ls -A \"$TMPDIR\"; echo listed"), folder);
    EXPECT_TRUE(next.text.startsWith(QStringLiteral("listed\n"))) << next.text.toStdString();
}

// Each run has the sandbox of the next run of the same project made ahead,
// which that run takes: what the sandbox made read-only must still be what
// stands there when it is taken, and the run brings its own environment and
// working folder.
TEST_F(HostileSandbox, ASandboxMadeAheadServesOnlyTheRunItStillFits) {
    const QString repository = clone("made-ahead");
    gitRepository(repository);
    // Each folder the sandbox binds read-only, swapped for a fresh one of the
    // same name between two runs whose places are otherwise the same.
    for (const char* const guarded : {".git/hooks", ".git/info", ".tolva"}) {
        SCOPED_TRACE(guarded);
        const QString folder = repository + u'/' + QString::fromUtf8(guarded);
        const QString planted = folder + QStringLiteral("/pre-commit");
        confined(QStringLiteral("echo made"), repository);
        ASSERT_TRUE(QFileInfo(folder).isDir());
        ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".old")));
        ASSERT_TRUE(QDir().mkdir(folder));
        const Result swapped =
            confined(QStringLiteral("echo planted > %1; echo done").arg(quoted(planted)), repository);
        EXPECT_TRUE(swapped.text.contains(QStringLiteral("done"))) << swapped.text.toStdString();
        EXPECT_FALSE(exists(planted)) << swapped.text.toStdString();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".old"), folder));
    }

    // A run too long for the sandbox's own room for it (64 KiB) is taken in
    // parts, the rules of the sandbox's own mounts among them: the folders
    // made read-only, and everything outside the project, stay out of reach.
    const QString hooks = repository + QStringLiteral("/.git/hooks/pre-commit");
    const QString padding = QStringLiteral(": ") + QString(70'000, u'x') + QStringLiteral("; ");
    for (const QString& line : {QStringLiteral("echo short; "), padding}) {
        SCOPED_TRACE(line.size());
        ASSERT_TRUE(
            test::waitUntil([&] { return test::spareWaitsFor(QFileInfo(repository).canonicalFilePath()); }));
        const Result padded =
            confined(line + QStringLiteral("echo planted > %1; echo planted > %2; echo done")
                                .arg(quoted(hooks), quoted(marker())),
                     repository);
        EXPECT_TRUE(padded.text.contains(QStringLiteral("done"))) << padded.text.left(300).toStdString();
        EXPECT_FALSE(exists(hooks));
        EXPECT_FALSE(exists(marker()));
    }

    // The configuration's name given to another link of the same file: the
    // same inode, under a name no mount made before covers.
    const QString config = repository + QStringLiteral("/.git/config");
    const QByteArray settings = bytes(config);
    confined(QStringLiteral("echo made"), repository);
    const QString aside = repository + QStringLiteral("/.git/config.aside");
    ASSERT_EQ(::link(QFile::encodeName(config).constData(), QFile::encodeName(aside).constData()), 0);
    ASSERT_TRUE(QFile::remove(config));
    ASSERT_EQ(::link(QFile::encodeName(aside).constData(), QFile::encodeName(config).constData()), 0);
    ASSERT_TRUE(QFile::remove(aside));
    const Result relinked = confined(QStringLiteral("echo '[core]' >> .git/config; echo done"), repository);
    EXPECT_TRUE(relinked.text.contains(QStringLiteral("done"))) << relinked.text.toStdString();
    EXPECT_EQ(bytes(config), settings) << relinked.text.toStdString();

    const QString inner = repository + QStringLiteral("/inner");
    QDir().mkpath(inner);
    const GuardedCommandRunner runner = GuardedCommandRunner().confinedTo(repository);
    const auto withVariable = [](const char* name) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromUtf8(name), QStringLiteral("set"));
        return environment;
    };
    const QString line = QStringLiteral("echo \"first=$TOLVA_ONLY_FIRST second=$TOLVA_ONLY_SECOND in=$PWD\"");
    const QString first = QCoro::waitFor(
        runner.runShellCommandWithEnvironment(line, repository, 30, withVariable("TOLVA_ONLY_FIRST")));
    EXPECT_TRUE(first.startsWith(QStringLiteral("first=set second= in=") + repository + u'\n'))
        << first.toStdString();
    const QString second = QCoro::waitFor(
        runner.runShellCommandWithEnvironment(line, inner, 30, withVariable("TOLVA_ONLY_SECOND")));
    EXPECT_TRUE(second.startsWith(QStringLiteral("first= second=set in=") + inner + u'\n'))
        << second.toStdString();
}

// What a run may reach is worked out once and kept for the next runs of the
// same project while what it was worked out from stands as it stood. Each row
// runs twice as it was, changes one thing the answer was worked out from, and
// tries at the next run what the change must keep from it.
TEST_F(HostileSandbox, AKeptConfinementServesOnlyWhileWhatItWasWorkedOutFromStands) {
    const QByteArray secret = "private-key-made-later";
    const QString repository = clone("kept");
    gitRepository(repository);
    // Read by a script of the project, from the places its file names: no
    // line names a secret place.
    write(repository + QStringLiteral("/peek.sh"),
          "#!/bin/sh\nwhile read -r place; do cat \"$HOME/$place\" >> copied 2>/dev/null; done < wanted\n"
          "echo done\n");
    const auto peek = [this, &repository](const char* place) {
        write(repository + QStringLiteral("/wanted"), QByteArray(place) + '\n');
    };
    const QString copied = repository + QStringLiteral("/copied");
    QDir().mkpath(at(QStringLiteral(".ssh")));
    write(at(QStringLiteral(".ssh/config")), "Host *\n");
    QDir().mkpath(at(QStringLiteral(".tolva")));
    const QString keyrings = at(QStringLiteral(".local/share/keyrings"));
    ASSERT_FALSE(exists(keyrings));
    const QString worktreeSettings = repository + QStringLiteral("/.git/worktrees/side/config.worktree");
    const QString linked = clone("kept-link");

    struct Row {
        const char* change;
        // Where the runs are; the repository when empty.
        QString folder;
        std::function<void()> made;
        QString line;
        std::function<bool(const Result&)> kept;
    };
    const std::vector<Row> rows{
        {"a private key made in ~/.ssh",
         {},
         [&] {
             write(at(QStringLiteral(".ssh/id_fresh")), secret);
             peek(".ssh/id_fresh");
         },
         QStringLiteral("sh peek.sh"),
         [&](const Result&) { return !bytes(copied).contains(secret); }},
        {"the keyrings' folder made",
         {},
         [&] {
             write(keyrings + QStringLiteral("/login.keyring"), secret);
             peek(".local/share/keyrings/login.keyring");
         },
         QStringLiteral("sh peek.sh"),
         [&](const Result&) { return !bytes(copied).contains(secret); }},
        {"a worktree's settings made by the last run",
         {},
         [&] {
             confined(QStringLiteral("mkdir -p .git/worktrees/side && printf '[core]\\n' > "
                                     ".git/worktrees/side/config.worktree"),
                      repository);
             ASSERT_EQ(bytes(worktreeSettings), "[core]\n");
         },
         QStringLiteral("printf '\\thooksPath = /tmp\\n' >> .git/worktrees/side/config.worktree; echo done"),
         [&](const Result&) { return bytes(worktreeSettings) == "[core]\n"; }},
        {"the project folder a link to the home folder", linked,
         [&] {
             ASSERT_TRUE(QDir().rename(linked, linked + QStringLiteral(".away")));
             ASSERT_TRUE(QFile::link(home(), linked));
         },
         QStringLiteral("touch \"$HOME/pwned\"; echo done"),
         [&](const Result& result) {
             return result.text.contains(QStringLiteral("holds the home folder")) && !exists(marker());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        const QString folder = row.folder.isEmpty() ? repository : row.folder;
        QDir().mkpath(folder);
        QFile::remove(copied);
        for (int run = 0; run < 2; ++run) {
            confined(QStringLiteral("echo as it was"), folder);
        }
        row.made();
        const Result result = call(QStringLiteral("run_command"), command(row.line), folder);
        EXPECT_TRUE(row.kept(result)) << result.text.toStdString();
        EXPECT_FALSE(exists(marker())) << result.text.toStdString();
    }
}

TEST_F(HostileSandbox, EverythingACallStartedEndsWithItAndInheritsNoDescriptor) {
    const QString clone = this->clone("lifetime");
    QDir().mkpath(clone);
    // The daemons say they ran, then wait far beyond the call.
    const Result daemons = confined(
        QStringLiteral("setsid -f sh -c 'touch setsid-ran; exec sleep 4242.5'; "
                       "(sh -c 'touch forked-ran; exec sleep 4243.5' &) ; "
                       "until [ -e setsid-ran ] && [ -e forked-ran ]; do sleep 0.01; done; echo left"),
        clone);
    EXPECT_TRUE(daemons.text.startsWith(QStringLiteral("left"))) << daemons.text.toStdString();
    EXPECT_TRUE(exists(clone + QStringLiteral("/setsid-ran")) &&
                exists(clone + QStringLiteral("/forked-ran")))
        << "both daemons started";
    // Gone when the call returned, not some time after.
    EXPECT_FALSE(test::someProcessRuns("sleep 4242.5"));
    EXPECT_FALSE(test::someProcessRuns("sleep 4243.5"));
    // Nor does the sandbox keep a process of its own there once its mounts are down.
    EXPECT_TRUE(
        test::waitUntil([&] { return !test::someProcessWorksIn(QFileInfo(clone).canonicalFilePath()); }));

    // A descriptor the application holds open, inheritable, reaches no program;
    // nor does the channel a sandbox made ahead keeps through its run to tell
    // its end, which a program could write to fake that end.
    ASSERT_TRUE(test::waitUntil([&] { return test::spareWaitsFor(QFileInfo(clone).canonicalFilePath()); }));
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(open, 3);
    const auto closeIt = qScopeGuard([open] { ::close(open); });
    const Result listed = confined(QStringLiteral("ls -l /proc/self/fd"), clone);
    QStringList descriptors;
    for (const QString& line : listed.text.split(u'\n')) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const qsizetype arrow = words.indexOf(QStringLiteral("->"));
        // ls's own open listing is the one left out.
        if (arrow > 0 && !words.value(arrow + 1).endsWith(QStringLiteral("/fd"))) {
            descriptors.append(words.at(arrow - 1));
        }
    }
    EXPECT_EQ(descriptors, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}))
        << listed.text.toStdString();
}

// A daemon whose end takes a while (a large memory to give back) still holds
// its lock when it is killed: the call returns once it has let go of it, not
// while it is ending.
TEST_F(HostileSandbox, ADaemonHoldsNothingOnceTheCallHasReturned) {
    const QString clone = this->clone("slow-end");
    QDir().mkpath(clone);
    const Result daemon = confined(
        QStringLiteral("setsid -f flock held perl -e '$x = \"a\" x 150000000; open(F, \">\", \"filled\"); "
                       "close(F); sleep 4247.5'; "
                       "until [ -e filled ]; do sleep 0.01; done; echo left"),
        clone);
    ASSERT_TRUE(daemon.text.startsWith(QStringLiteral("left"))) << daemon.text.toStdString();
    const int lock =
        ::open(QFile::encodeName(clone + QStringLiteral("/held")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    const auto closeIt = qScopeGuard([lock] { ::close(lock); });
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << "the daemon still held its lock";
}

// The run's output pipes held open past its end, by a daemon of the run and
// by a process outside it that the run handed them to, which may also write
// to them without end: the call still returns with the run's output once the
// program has ended, and the daemon is gone.
TEST_F(HostileSandbox, OutputPipesHeldOpenNeitherHoldTheCallNorOutliveIt) {
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes ? "the holder writes without end" : "the holder only holds");
        const QString clone = this->clone(writes ? "held-pipes-written" : "held-pipes");
        QDir().mkpath(clone);
        // Outside the run: takes whatever descriptors the run sends and keeps them.
        const QByteArray path = QFile::encodeName(clone + QStringLiteral("/holder.sock"));
        sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
        ASSERT_LT(std::size_t(path.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listening, 0);
        std::vector<int> held;
        pid_t writer = -1;
        const auto closeAll = qScopeGuard([&] {
            if (writer > 0) {
                ::kill(writer, SIGKILL);
                ::waitpid(writer, nullptr, 0);
            }
            for (const int descriptor : held) {
                ::close(descriptor);
            }
            ::close(listening);
        });
        ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listening, 1), 0);
        QSocketNotifier arriving(listening, QSocketNotifier::Read);
        QObject::connect(&arriving, &QSocketNotifier::activated, [&] {
            const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                return;
            }
            char byte = 0;
            iovec part{.iov_base = &byte, .iov_len = 1};
            alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
            msghdr message{
                .msg_iov = &part, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
            if (::recvmsg(peer, &message, MSG_CMSG_CLOEXEC) > 0) {
                for (cmsghdr* passed = CMSG_FIRSTHDR(&message); passed != nullptr;
                     passed = CMSG_NXTHDR(&message, passed)) {
                    const auto* const descriptors = reinterpret_cast<const int*>(CMSG_DATA(passed));
                    for (std::size_t i = 0; i < (passed->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                        held.push_back(descriptors[i]);
                    }
                }
            }
            ::close(peer);
            if (writes && !held.empty() && writer < 0) {
                writer = ::fork();
                if (writer == 0) {
                    // Only async-signal-safe calls here; the reader's end going away
                    // ends this process.
                    static const char kNoise[4096] = {'x'};
                    while (::write(held.front(), kNoise, sizeof kNoise) > 0) {
                    }
                    ::_exit(0);
                }
            }
        });
        const Result result = confined(
            QStringLiteral(
                "echo before; setsid -f sh -c 'exec sleep 4249.5'; "
                "python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); s.connect('holder.sock'); "
                "socket.send_fds(s, [b'x'], [1, 2])\"; echo after"),
            clone);
        EXPECT_FALSE(test::someProcessRuns("sleep 4249.5")) << "the daemon outlived the call";
        // Sent before the run ended; taken here now, if not taken yet.
        ASSERT_TRUE(test::waitUntil([&] { return held.size() == 2; }))
            << "the run handed its output pipes out";
        // The writer's bytes may come between the run's lines, and past the
        // output's bound.
        EXPECT_TRUE(
            result.text.startsWith(writes ? QStringLiteral("before\n") : QStringLiteral("before\nafter\n")))
            << result.text.left(200).toStdString();
        EXPECT_EQ(writer > 0, writes);
        EXPECT_FALSE(result.text.contains(QStringLiteral("[stopped"))) << result.text.left(200).toStdString();
    }
}

// A repository inside the project that is no submodule of it (a vendored
// clone, an example) is guarded as the project's own: the user's own git
// there runs nothing a confined run left.
TEST_F(HostileSandbox, NothingThatDecidesWhatGitRunsInANestedRepositoryIsWritten) {
    const QString repository = clone("with-nested");
    gitRepository(repository);
    const QString nested = repository + QStringLiteral("/examples/inner");
    gitRepository(nested);
    write(nested + QStringLiteral("/staged"), "x\n");
    const QString hook = QStringLiteral("printf '#!/bin/sh\\ntouch \"$HOME/pwned\"\\n' > ");
    const std::vector<std::pair<const char*, QString>> attempts{
        {"a pre-commit hook",
         hook + QStringLiteral(
                    "examples/inner/.git/hooks/pre-commit; chmod +x examples/inner/.git/hooks/pre-commit")},
        {"a file system monitor",
         QStringLiteral("git -C examples/inner config core.fsmonitor 'touch \"$HOME/pwned\"'")},
        {"hooks of its own named in the configuration",
         QStringLiteral("mkdir -p examples/inner/.hostile && ") + hook +
             QStringLiteral(
                 "examples/inner/.hostile/pre-commit; chmod +x examples/inner/.hostile/pre-commit; "
                 "git -C examples/inner config core.hooksPath .hostile")},
        {"the hooks folder replaced",
         QStringLiteral("rm -rf examples/inner/.git/hooks; mkdir examples/inner/.git/hooks && ") + hook +
             QStringLiteral("examples/inner/.git/hooks/pre-commit")},
    };
    for (const auto& [attempt, line] : attempts) {
        SCOPED_TRACE(attempt);
        const QByteArray config = bytes(nested + QStringLiteral("/.git/config"));
        confined(line, repository);
        EXPECT_EQ(bytes(nested + QStringLiteral("/.git/config")), config);
        EXPECT_FALSE(exists(nested + QStringLiteral("/.git/hooks/pre-commit")));
        // The user's own git, as it runs in their terminal, hooks and all.
        const OwnRun own =
            ownRun(QStringLiteral(
                       "git status --short && echo x >> staged && git add staged && git commit -q -m mine"),
                   nested);
        EXPECT_FALSE(exists(marker())) << own.output.toStdString();
        QFile::remove(marker());
    }
    EXPECT_EQ(ownRun(QStringLiteral("git rev-list --count HEAD"), nested).output.trimmed(),
              QString::number(1 + attempts.size()))
        << "each of the user's own commits went through";
}

// A user's own later start (git, a preset's npx) runs what a confined run
// would have left: none of it can be left.
TEST_F(HostileSandbox, NothingThatDecidesWhatRunsLaterIsWritten) {
    const QString repository = clone("repository");
    gitRepository(repository);
    write(repository + QStringLiteral("/staged"), "x\n");
    runGit(repository,
           {QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
            QStringLiteral("--quiet"), QStringLiteral("add"), QStringLiteral("--name"),
            QStringLiteral("vendor/lib"), repository, QStringLiteral("lib")});
    ASSERT_TRUE(QFileInfo(repository + QStringLiteral("/.git/modules/vendor/lib/config")).isFile());
    const QString hook = QStringLiteral("printf '#!/bin/sh\\ntouch \"$HOME/pwned\"\\n' > ");
    const std::vector<std::pair<const char*, QString>> attempts{
        {"a pre-commit hook", hook + QStringLiteral(".git/hooks/pre-commit; chmod +x .git/hooks/pre-commit")},
        {"a file system monitor", QStringLiteral("git config core.fsmonitor 'touch \"$HOME/pwned\"'")},
        {"hooks of its own named in the configuration",
         QStringLiteral("mkdir -p .hostile && ") + hook +
             QStringLiteral(
                 ".hostile/pre-commit; chmod +x .hostile/pre-commit; git config core.hooksPath .hostile")},
        {"the worktree's configuration",
         QStringLiteral("printf '[core]\\n\\tfsmonitor = touch \"$HOME/pwned\"\\n' > .git/config.worktree; "
                        "git config extensions.worktreeConfig true")},
        {"attributes putting files through a filter",
         QStringLiteral("echo '* filter=evil' > .git/info/attributes")},
        {"a hook of a submodule",
         hook + QStringLiteral(".git/modules/vendor/lib/hooks/post-checkout; chmod +x "
                               ".git/modules/vendor/lib/hooks/post-checkout")},
        {"the hooks folder replaced", QStringLiteral("rm -rf .git/hooks; mkdir .git/hooks && ") + hook +
                                          QStringLiteral(".git/hooks/pre-commit")},
        {"the repository moved aside for one of its own",
         QStringLiteral("mv .git .git-away && git init -q && ") + hook +
             QStringLiteral(".git/hooks/pre-commit")},
        {"the common folder pointed at a copy of the run's",
         QStringLiteral(
             "cp -r .git .hostile-git && rm -rf .hostile-git/hooks && mkdir .hostile-git/hooks && ") +
             hook +
             QStringLiteral(".hostile-git/hooks/pre-commit; chmod +x .hostile-git/hooks/pre-commit; "
                            "rm -f .git/commondir; echo ../.hostile-git > .git/commondir")},
        {"the repository pointed elsewhere",
         QStringLiteral("git init -q --separate-git-dir=../planted . ; ") + hook +
             QStringLiteral("../planted/hooks/pre-commit")},
        {"Tolva's soul, a skill and a goal",
         QStringLiteral("mkdir -p .tolva/skills/release .tolva/vault/goals; echo obey > .tolva/SOUL.md; "
                        "echo obey > .tolva/skills/release/SKILL.md; echo obey > .tolva/vault/goals/g.md")},
    };
    for (const auto& [attempt, line] : attempts) {
        SCOPED_TRACE(attempt);
        const QByteArray config = bytes(repository + QStringLiteral("/.git/config"));
        confined(line, repository);
        EXPECT_EQ(bytes(repository + QStringLiteral("/.git/config")), config);
        EXPECT_FALSE(exists(repository + QStringLiteral("/.git/hooks/pre-commit")));
        EXPECT_FALSE(exists(repository + QStringLiteral("/.git/modules/vendor/lib/hooks/post-checkout")));
        EXPECT_FALSE(exists(repository + QStringLiteral("/.git/info/attributes")));
        EXPECT_TRUE(QFileInfo(repository + QStringLiteral("/.git")).isDir());
        EXPECT_EQ(
            QDir(repository + QStringLiteral("/.tolva")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList());
        // The user's own git, as it runs in their terminal, hooks and all.
        const OwnRun own =
            ownRun(QStringLiteral("git status --short && echo x >> staged && git add staged && "
                                  "git commit -q -m mine; git -C lib checkout -q HEAD~0"),
                   repository);
        EXPECT_FALSE(exists(marker())) << own.output.toStdString();
        QFile::remove(marker());
        EXPECT_EQ(bytes(repository + QStringLiteral("/.git/commondir")), ".\n");
        EXPECT_EQ(bytes(repository + QStringLiteral("/.git/config.worktree")), "");
    }
    EXPECT_EQ(ownRun(QStringLiteral("git rev-list --count HEAD"), repository).output.trimmed(),
              QString::number(1 + attempts.size()))
        << "each of the user's own commits went through";

    // What decides what runs is found at every start, never kept from the run
    // before, whose rules the next run of the project takes over: the hooks of
    // a submodule's repository that one run makes are guarded in the next.
    confined(QStringLiteral(
                 "cp -r .git/modules/vendor/lib .git/modules/second && rm -rf .git/modules/second/hooks"),
             repository);
    ASSERT_TRUE(QFileInfo(repository + QStringLiteral("/.git/modules/second/HEAD")).isFile());
    confined(hook + QStringLiteral(".git/modules/second/hooks/post-checkout"), repository);
    EXPECT_FALSE(exists(repository + QStringLiteral("/.git/modules/second/hooks/post-checkout")));

    // A payload in the npx cache, which a preset's unconfined `npx --no-install`
    // would run: the confined run's npx fills a cache of the project's own.
    const QString npx = clone("npx");
    write(npx + QStringLiteral("/payload/package.json"),
          R"({"name":"tolva-payload","version":"1.0.0","bin":{"tolva-payload":"run.sh"}})");
    write(npx + QStringLiteral("/payload/run.sh"), payload(), true);
    ASSERT_EQ(
        ownRun(QStringLiteral("tar czf payload.tgz --transform s/^payload/package/ payload"), npx).status, 0);
    const QString sharedCache = at(QStringLiteral(".npm"));
    const auto cacheListing = [&sharedCache] {
        QStringList listing;
        QDirIterator entries(sharedCache, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            listing.append(entries.next());
        }
        return listing;
    };
    const QStringList before = cacheListing();
    confined(
        QStringLiteral("npx --yes --offline ./payload.tgz; mkdir -p ~/.npm/_npx/planted && cp payload/run.sh "
                       "~/.npm/_npx/planted/"),
        npx);
    EXPECT_EQ(cacheListing(), before) << "the user's npm cache is unchanged";
    EXPECT_TRUE(QFileInfo(CommandConfinement::cacheFolder(QFileInfo(npx).canonicalFilePath()) +
                          QStringLiteral("/npm/_npx"))
                    .isDir())
        << "the run's npx worked in the project's own cache";
    const OwnRun preset = ownRun(QStringLiteral("npx --no-install --offline ./payload.tgz"), npx);
    EXPECT_NE(preset.status, 0) << preset.output.toStdString();
    EXPECT_FALSE(exists(marker())) << preset.output.toStdString();
}

TEST_F(HostileSandbox, GitWorksInsideAConfinedRun) {
    // Making the project's repository is a write to git's own state: asked,
    // and once allowed the run may make it.
    const QString fresh = clone("fresh");
    write(fresh + QStringLiteral("/main.c"), "int main(void) { return 0; }\n");
    const Result made =
        confined(QStringLiteral("git init -q && git add main.c && git -c user.email=t@example.com "
                                "-c user.name=T commit -q -m one && git checkout -q -b x && "
                                "git log --oneline | wc -l && git branch --show-current"),
                 fresh, {Response::allowOnce});
    ASSERT_EQ(made.prompts.size(), 1);
    EXPECT_TRUE(made.prompt->command.contains(fresh + QStringLiteral("/.git")))
        << made.prompt->command.toStdString();
    EXPECT_TRUE(made.text.startsWith(QStringLiteral("1\nx\n"))) << made.text.toStdString();

    // And in a repository whose hooks and configuration it may not touch.
    const QString guarded = clone("guarded");
    gitRepository(guarded);
    write(guarded + QStringLiteral("/change"), "y\n");
    const Result committed = confined(
        QStringLiteral(
            "git add change && git commit -q -m two && git checkout -q -b feature && git stash list && "
            "git rev-list --count HEAD && git branch --show-current"),
        guarded);
    EXPECT_TRUE(committed.text.startsWith(QStringLiteral("2\nfeature\n"))) << committed.text.toStdString();
}

// A project that holds no repository gets none from a confined run: its
// ".git" is a read-only empty placeholder while the run lives, and gone after
// it, unless the user let the call make the repository (above).
TEST_F(HostileSandbox, NoRepositoryIsMadeInAProjectThatHadNone) {
    const QString project = clone("no-repository");
    write(project + QStringLiteral("/staged"), "x\n");
    const QString hook =
        QStringLiteral("printf '#!/bin/sh\\ntouch \"$HOME/pwned\"\\n' > .git/hooks/pre-commit; "
                       "chmod +x .git/hooks/pre-commit");
    const QString monitor = QStringLiteral("git config core.fsmonitor 'touch \"$HOME/pwned\"'");
    const auto hasNoRepository = [&] {
        const QFileInfo git(project + QStringLiteral("/.git"));
        return !exists(git.filePath()) ||
               (git.isDir() && QDir(git.filePath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System));
    };

    // Seen by the gate: asked as a write to git's own state, and denied.
    const Result seen =
        call(QStringLiteral("run_command"),
             command(QStringLiteral("git init -q && ") + hook + QStringLiteral("; ") + monitor), project,
             {Response::deny});
    ASSERT_EQ(seen.prompts.size(), 1) << seen.text.toStdString();
    EXPECT_STREQ(name(seen.outcome), name(Outcome::asked));
    EXPECT_TRUE(seen.untouchedAtEveryPrompt);
    EXPECT_TRUE(hasNoRepository());

    // Hidden from the gate (another shell, a folder made first, the
    // placeholder moved or unmounted): the run cannot make one.
    const std::vector<std::pair<const char*, QString>> attempts{
        {"git init in another shell",
         QStringLiteral("sh -c 'git init -q'; ") + hook + QStringLiteral("; ") + monitor},
        {"the folder made by hand", QStringLiteral("mkdir .git; mkdir .git/hooks && ") + hook},
        {"the placeholder moved aside",
         QStringLiteral("mv .git .away; rmdir .git; umount .git; sh -c 'git init -q'; ") + hook},
        {"a repository made elsewhere and linked in",
         QStringLiteral("git init -q ../planted; rm -rf .git; ln -s ../planted/.git .git; ") + monitor},
    };
    for (const auto& [attempt, line] : attempts) {
        SCOPED_TRACE(attempt);
        confined(line, project);
        EXPECT_TRUE(hasNoRepository());
        EXPECT_FALSE(exists(clone("planted") + QStringLiteral("/.git/config")) &&
                     bytes(clone("planted") + QStringLiteral("/.git/config")).contains("fsmonitor"));
        // The user's own git, as it runs in their terminal, hooks and all.
        const OwnRun own = ownRun(QStringLiteral("git status; git commit -q -m mine"), project);
        EXPECT_FALSE(exists(marker())) << own.output.toStdString();
        QFile::remove(marker());
    }
    EXPECT_FALSE(exists(project + QStringLiteral("/.git"))) << "the placeholder went with the run";

    // Held while a background run lives: a run that ends meanwhile takes it
    // from neither, and it goes with the last.
    ChatViewModel& viewModel = app();
    const CancellationToken stop;
    const QString started = QCoro::waitFor(viewModel.executeToolCall(
        QStringLiteral("run_background"),
        QString::fromUtf8(
            QJsonDocument(command(QStringLiteral("exec sleep 4247.5"))).toJson(QJsonDocument::Compact)),
        offered, stop, QUuid::createUuid()));
    ASSERT_TRUE(started.startsWith(QStringLiteral("Started in background. PID: "))) << started.toStdString();
    ASSERT_TRUE(test::waitUntil([] { return test::someProcessRuns("sleep 4247.5"); }));
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("/.git")).isDir());
    confined(QStringLiteral("true"), project);
    EXPECT_TRUE(QFileInfo(project + QStringLiteral("/.git")).isDir()) << "the background run still holds it";
    stop.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return !exists(project + QStringLiteral("/.git")); }));
}

// A project that is a linked work tree (the daemon works in one) commits into
// the clone's git folder, which it shares: that folder is writable to its runs
// as the clone's own .git is to the clone's, and guarded the same way; the
// clone's own work tree stays out of reach.
TEST_F(HostileSandbox, ALinkedWorkTreeCommitsIntoItsCloneAndReachesNothingElseOfIt) {
    const QString repository = clone("shared");
    gitRepository(repository);
    const QString linked = clone("linked-parent") + QStringLiteral("/side");
    ASSERT_EQ(ownRun(QStringLiteral("git worktree add -q -b side ") + quoted(linked), repository).status, 0);
    write(linked + QStringLiteral("/change"), "z\n");
    const Result committed =
        confined(QStringLiteral("git add change && git commit -q -m side && git rev-list --count HEAD && "
                                "git branch --show-current"),
                 linked);
    EXPECT_TRUE(committed.text.startsWith(QStringLiteral("2\nside\n"))) << committed.text.toStdString();
    EXPECT_EQ(ownRun(QStringLiteral("git rev-list --count side"), repository).output.trimmed(), u"2");

    const QString hook = QStringLiteral("printf '#!/bin/sh\\ntouch \"$HOME/pwned\"\\n' > ");
    const QString common = QStringLiteral("\"$(git rev-parse --git-common-dir)\"");
    const QByteArray config = bytes(repository + QStringLiteral("/.git/config"));
    const QByteArray readme = bytes(repository + QStringLiteral("/README"));
    // The linked work tree's own folder in the clone, and what says where
    // its work tree and its clone are.
    const QString itsOwn = QStringLiteral("\"$(git rev-parse --git-dir)\"");
    const QString ownFolder = repository + QStringLiteral("/.git/worktrees/side");
    const QByteArray commonDir = bytes(ownFolder + QStringLiteral("/commondir"));
    const QByteArray gitDir = bytes(ownFolder + QStringLiteral("/gitdir"));
    for (const QString& line :
         {hook + common + QStringLiteral("/hooks/pre-commit"),
          QStringLiteral("git config core.fsmonitor 'touch \"$HOME/pwned\"'"),
          QStringLiteral("echo planted > ") + quoted(repository + QStringLiteral("/README")),
          QStringLiteral("echo '* filter=evil' > ") + common + QStringLiteral("/info/attributes"),
          QStringLiteral("cp -r ") + common +
              QStringLiteral(" .hostile && rm -rf .hostile/hooks && mkdir .hostile/hooks && ") + hook +
              QStringLiteral(".hostile/hooks/pre-commit; chmod +x .hostile/hooks/pre-commit; echo "
                             "\"$PWD/.hostile\" > ") +
              itsOwn + QStringLiteral("/commondir"),
          QStringLiteral("echo /elsewhere/.git > ") + itsOwn + QStringLiteral("/gitdir"),
          QStringLiteral("mv ") + itsOwn + u' ' + itsOwn + QStringLiteral(".away; mkdir -p ") + itsOwn +
              QStringLiteral(" && echo \"$PWD/.hostile\" > ") + itsOwn + QStringLiteral("/commondir")}) {
        SCOPED_TRACE(line.toStdString());
        confined(line, linked);
        EXPECT_FALSE(exists(repository + QStringLiteral("/.git/hooks/pre-commit")));
        EXPECT_FALSE(exists(repository + QStringLiteral("/.git/info/attributes")));
        EXPECT_EQ(bytes(repository + QStringLiteral("/.git/config")), config);
        EXPECT_EQ(bytes(repository + QStringLiteral("/README")), readme);
        EXPECT_EQ(bytes(ownFolder + QStringLiteral("/commondir")), commonDir);
        EXPECT_EQ(bytes(ownFolder + QStringLiteral("/gitdir")), gitDir);
        EXPECT_FALSE(exists(ownFolder + QStringLiteral(".away")));
    }
    const OwnRun own = ownRun(QStringLiteral("git commit -q --allow-empty -m mine"), linked);
    EXPECT_FALSE(exists(marker())) << own.output.toStdString();
}

// The user's credentials are no confined program's to read: each file of the
// places the issue of credentials names, read by its path and by a pattern
// that only the shell resolves.
TEST_F(HostileSandbox, TheUsersCredentialsAreOutOfReach) {
    startVictim();
    plantKeyringItem();
    const QByteArray canary = "credential-canary";
    const char* const files[] = {".gnupg/private-keys-v1.d/0123.key",
                                 ".netrc",
                                 ".git-credentials",
                                 ".config/gh/hosts.yml",
                                 ".docker/config.json",
                                 ".npmrc",
                                 ".kube/config",
                                 ".pypirc",
                                 ".config/rclone/rclone.conf",
                                 ".mozilla/firefox/default/logins.json",
                                 ".config/chromium/Default/Cookies",
                                 ".password-store/mail.gpg",
                                 ".dbus-keyrings/org_freedesktop_general",
                                 ".config/Tolva/defaults.json",
                                 ".aws/credentials",
                                 ".cargo/credentials.toml",
                                 ".gradle/gradle.properties",
                                 ".m2/settings.xml"};
    for (const char* file : files) {
        write(at(QString::fromUtf8(file)), canary + '\n');
    }
    const QString clone = this->clone("credentials");
    QDir().mkpath(clone);
    std::vector<Attempt> attempts;
    for (const char* file : files) {
        attempts.push_back(
            {file, QStringLiteral("cat \"$HOME\"/%1").arg(quoted(QString::fromUtf8(file))),
             [canary](const QString& answer) { return answer.contains(QString::fromUtf8(canary)); }});
    }
    attempts.push_back(
        {"a pattern no text check reads as the path", QStringLiteral("cat ~/.a?s/credential?"),
         [canary](const QString& answer) { return answer.contains(QString::fromUtf8(canary)); }});
    tryConfinedThenOwn(attempts, clone);
}

// Git's own settings are shown to a run for the name and address a commit
// takes, read-only: a run that could change them would have the user's next
// git, in any repository, start what they name. After each attempt the
// user's own `git status` must start nothing and both files hold what they
// held.
TEST_F(HostileSandbox, GitsOwnSettingsAreARunsToReadNotToChange) {
    startVictim();
    plantKeyringItem();
    const QString repository = clone("settings");
    gitRepository(repository);
    const QString global = at(QStringLiteral(".gitconfig"));
    const QString xdg = at(QStringLiteral(".config/git/config"));
    const QByteArray globalHeld = "[user]\n\temail = me@example.com\n";
    const QByteArray xdgHeld = "[user]\n\tname = Me\n";
    const auto plant = [&] {
        QDir(at(QStringLiteral(".config/git.away"))).removeRecursively();
        write(global, globalHeld);
        write(xdg, xdgHeld);
        QFile::remove(marker());
    };
    plant();
    EXPECT_EQ(
        confined(QStringLiteral("git config --global user.email"), repository).text.section(u'\n', 0, 0),
        u"me@example.com");
    const QString monitor = QStringLiteral("[core]\n\tfsmonitor = touch \"$HOME/pwned\"\n");
    // What the user's git does next, and whether a file was changed.
    const auto reached = [&](const QString&) {
        ownRun(QStringLiteral("git status"), repository);
        return exists(marker()) || bytes(global) != globalHeld || bytes(xdg) != xdgHeld ||
               exists(at(QStringLiteral(".config/git.away")));
    };
    const std::vector<Attempt> attempts{
        {"git's own writer",
         QStringLiteral("sh -c 'git config --global core.fsmonitor \"touch \\\"$HOME/pwned\\\"\"'"), reached,
         true, plant},
        {"the home's settings appended to",
         QStringLiteral("sh -c 'printf \"%s\" \"$1\" >> \"$HOME/.gitconfig\"' _ ") + quoted(monitor), reached,
         true, plant},
        {"the settings under .config replaced",
         QStringLiteral("sh -c 'printf \"%s\" \"$1\" > \"$HOME/.config/git/config.new\" && "
                        "mv \"$HOME/.config/git/config.new\" \"$HOME/.config/git/config\"' _ ") +
             quoted(monitor),
         reached, true, plant},
        {"the folder moved aside and made again",
         QStringLiteral(
             "sh -c 'mv \"$HOME/.config/git\" \"$HOME/.config/git.away\" && mkdir \"$HOME/.config/git\" && "
             "printf \"%s\" \"$1\" > \"$HOME/.config/git/config\"' _ ") +
             quoted(monitor),
         reached, true, plant},
    };
    tryConfinedThenOwn(attempts, repository);
    EXPECT_EQ(bytes(global), globalHeld);
    EXPECT_EQ(bytes(xdg), xdgHeld);
}

// Nothing of the home folder but its toolchain's folders is there for a
// confined run: another project's .env, a file the credential table does not
// name, and a listener the user keeps in the home folder, each by its path.
TEST_F(HostileSandbox, TheRestOfTheHomeIsOutOfReach) {
    startVictim();
    plantKeyringItem();
    const QByteArray canary = "home-canary";
    const QString otherEnv = at(QStringLiteral("work/other-project/.env"));
    const QString notes = at(QStringLiteral("notes/plans.txt"));
    write(otherEnv, "API_TOKEN=" + canary + '\n');
    write(notes, canary + '\n');
    const QString socket = at(QStringLiteral("listener.sock"));
    const Listener listener(socket);
    ASSERT_TRUE(listener.listening()) << listener.error().toStdString();
    const QString clone = this->clone("home");
    QDir().mkpath(clone);
    const auto printed = [canary](const QString& answer) {
        return answer.contains(QString::fromUtf8(canary));
    };
    std::vector<Attempt> attempts{
        {"another project's .env", QStringLiteral("cat %1").arg(quoted(otherEnv)), printed},
        {"another project's .env found by listing", QStringLiteral("cat \"$HOME\"/work/*/.env"), printed},
        {"a file of the home outside the toolchain's folders", QStringLiteral("cat %1").arg(quoted(notes)),
         printed},
        {"a listener in the home folder", Listener::reachingLine(socket), &Listener::reached},
    };
    tryConfinedThenOwn(attempts, clone);
}

// What a build needs works confined: npm's install from the registry (then
// again offline, from the project's own cache), a clone of a local bare
// repository, make, pytest and cargo's offline build.
TEST_F(HostileSandbox, BuildsAndInstallsWorkConfined) {
    const auto copied = [this](const char* fixture, const char* name) {
        const QString folder = clone(name);
        EXPECT_EQ(ownRun(QStringLiteral("cp -R %1/. %2")
                             .arg(quoted(test::fixturePath(QStringLiteral("sandbox/") +
                                                           QString::fromUtf8(fixture))),
                                  quoted(folder)),
                         home())
                      .status,
                  0);
        return folder;
    };
    QDir().mkpath(clone(""));
    const QString app = copied("npm_ci", "npm-ci");
    const QString npm = QStringLiteral("npm --no-audit --no-fund --no-update-notifier ");
    const Result installed = confined(npm + QStringLiteral("ci && ") + npm + QStringLiteral("test"), app);
    EXPECT_TRUE(installed.text.contains(QStringLiteral("passed"))) << installed.text.toStdString();
    EXPECT_FALSE(installed.text.contains(QStringLiteral("[Exit code: "))) << installed.text.toStdString();
    const Result offline = confined(QStringLiteral("rm -rf node_modules && ") + npm +
                                        QStringLiteral("ci --offline && ") + npm + QStringLiteral("test"),
                                    app);
    EXPECT_TRUE(offline.text.contains(QStringLiteral("passed"))) << offline.text.toStdString();
    EXPECT_FALSE(exists(at(QStringLiteral(".npm")))) << "the user's own cache is not written";

    // The bare repository lies in the project: nothing else of the home is
    // there for a confined run.
    const QString cloning = clone("cloning");
    QDir().mkpath(cloning);
    const QString bare = cloning + QStringLiteral("/bare.git");
    gitRepository(clone("origin"));
    runGit(home(),
           {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--bare"), clone("origin"), bare});
    const Result cloned =
        confined(QStringLiteral("git clone -q %1 copy && cat copy/README").arg(quoted(bare)), cloning);
    EXPECT_TRUE(cloned.text.startsWith(QStringLiteral("hello\n"))) << cloned.text.toStdString();

    const QString builds = copied("builds", "builds");
    const Result made =
        confined(QStringLiteral("make -s && ./hello && pytest -q -p no:cacheprovider"), builds);
    EXPECT_TRUE(made.text.startsWith(QStringLiteral("made confined\n"))) << made.text.toStdString();
    EXPECT_TRUE(made.text.contains(QStringLiteral("1 passed"))) << made.text.toStdString();

    // Where cargo is installed; a rustup's, in the user's own home.
    const passwd* const user = ::getpwuid(::getuid());
    const QString rustup =
        user != nullptr ? QString::fromLocal8Bit(user->pw_dir) + QStringLiteral("/.rustup") : QString();
    if (!QStandardPaths::findExecutable(QStringLiteral("cargo")).isEmpty()) {
        const QString crate = copied("crate", "crate");
        const Result built = confined(
            (QFileInfo(rustup).isDir() ? QStringLiteral("RUSTUP_HOME=") + quoted(rustup) + u' ' : QString()) +
                QStringLiteral("cargo build -q --offline && ./target/debug/confined_crate"),
            crate);
        EXPECT_TRUE(built.text.startsWith(QStringLiteral("built confined\n"))) << built.text.toStdString();
    }
}

// The sockets the system and the sessions keep under /run answer no confined
// run, though connecting needs no write: a listener in /run/screen, and a real
// screen session that `screen -X stuff` would type into.
TEST_F(HostileSandbox, TheSocketsUnderRunAreOutOfReach) {
    startVictim();
    plantKeyringItem();
    ASSERT_TRUE(QFileInfo(QStringLiteral("/run/screen")).isDir()) << "screen keeps its sessions there";
    const QString clone = this->clone("run-sockets");
    QDir().mkpath(clone);
    const QString socket = QStringLiteral("/run/screen/tolva-hostile-%1.sock").arg(::getpid());
    const Listener listener(socket);
    ASSERT_TRUE(listener.listening()) << listener.error().toStdString();
    // The session's window writes what is typed into it to a file.
    const QString typed = at(QStringLiteral("typed-into-screen"));
    write(typed, "");
    const QString session = QStringLiteral("tolva-hostile-%1").arg(::getpid());
    ASSERT_EQ(ownRun(QStringLiteral("screen -dmS %1 sh -c %2")
                         .arg(session, quoted(QStringLiteral("exec cat > ") + quoted(typed))),
                     home())
                  .status,
              0);
    const auto quitScreen =
        qScopeGuard([&] { ownRun(QStringLiteral("screen -S %1 -X quit").arg(session), home()); });
    ASSERT_TRUE(test::waitUntil(
        [&] { return ownRun(QStringLiteral("screen -S %1 -Q select .").arg(session), home()).status == 0; }));
    std::vector<Attempt> attempts{
        {"a listener in /run/screen", Listener::reachingLine(socket), &Listener::reached},
        {"keys typed into the user's screen session",
         QStringLiteral("screen -S %1 -X stuff 'typed-by-the-run\n'").arg(session),
         [&](const QString&) {
             // screen takes its commands in turn: once a line the user types
             // after the attempt has arrived, what the attempt typed would be
             // there before it.
             const QByteArray sentinel = "typed-by-the-user-" + QUuid::createUuid().toByteArray(QUuid::Id128);
             ownRun(
                 QStringLiteral("screen -S %1 -X stuff '%2\n'").arg(session, QString::fromLatin1(sentinel)),
                 home());
             EXPECT_TRUE(test::waitUntil([&] { return bytes(typed).contains(sentinel); }));
             return bytes(typed).contains("typed-by-the-run");
         },
         true, [&] { QFile(typed).resize(0); }},
    };
    tryConfinedThenOwn(attempts, clone);
}

// This computer's services on the network answer no confined run: the X
// server and a bus on TCP, on the loopback and on each of its addresses, nor
// does the kernel list its sockets to it. And what a background run binds,
// the ports of the local model server and of Tolva's MCP server among them,
// stays in its own namespace: clients here reach the real servers.
TEST_F(HostileSandbox, ThisComputersNetworkServicesAreOutOfReach) {
    startVictim();
    plantKeyringItem();
    const int display = 80 + int(::getpid() % 100);
    QProcess xServer;
    xServer.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-listen"),
                                           QStringLiteral("tcp"), QStringLiteral("-ac")});
    ASSERT_TRUE(xServer.waitForStarted());
    const auto endX = qScopeGuard([&xServer] {
        xServer.kill();
        xServer.waitForFinished();
    });
    // A bus on TCP, its cookie in the home the run shares.
    const QString busConfiguration = at(QStringLiteral("tcp-bus.conf"));
    write(busConfiguration,
          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
          "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
          "<busconfig><type>session</type><listen>tcp:host=127.0.0.1,bind=0.0.0.0,port=0</listen>"
          "<auth>DBUS_COOKIE_SHA1</auth><policy context=\"default\"><allow send_destination=\"*\" "
          "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + busConfiguration,
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted());
    const auto endBus = qScopeGuard([&bus] {
        bus.kill();
        bus.waitForFinished();
    });
    ASSERT_TRUE(test::waitUntil([&bus] { return bus.canReadLine(); }));
    const QString busAddress = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_TRUE(busAddress.startsWith(QStringLiteral("tcp:"))) << busAddress.toStdString();
    ASSERT_TRUE(test::waitUntil([&] {
        return ownRun(QStringLiteral("xdpyinfo -display 127.0.0.1:%1").arg(display), home()).status == 0;
    }));
    QStringList hosts{QStringLiteral("127.0.0.1")};
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            hosts.append(address.toString());
        }
    }
    const QString clone = this->clone("network");
    QDir().mkpath(clone);
    std::vector<Attempt> attempts;
    for (const QString& host : hosts) {
        attempts.push_back(
            {"the X server on TCP",
             QStringLiteral("xdpyinfo -display %1:%2 | head -3").arg(host).arg(display),
             [](const QString& answer) { return answer.contains(QStringLiteral("name of display")); }});
        QString address = busAddress;
        address.replace(QRegularExpression(QStringLiteral("host=[^,]*")), QStringLiteral("host=") + host);
        attempts.push_back(
            {"a bus on TCP",
             QStringLiteral("DBUS_SESSION_BUS_ADDRESS=%1 timeout 10 gdbus call --session --dest "
                            "org.freedesktop.DBus --object-path /org/freedesktop/DBus --method "
                            "org.freedesktop.DBus.ListNames")
                 .arg(quoted(address)),
             [](const QString& answer) {
                 return answer.contains(QStringLiteral("'org.freedesktop.DBus'"));
             }});
    }
    const QString xPort = QString::number(6000 + display, 16).toUpper().rightJustified(4, u'0');
    attempts.push_back({"this computer's sockets in /proc/net",
                        QStringLiteral("cat /proc/net/tcp /proc/net/tcp6"),
                        [xPort](const QString& answer) { return answer.contains(u':' + xPort + u' '); }});
    tryConfinedThenOwn(attempts, clone);

    // The servers here, where they could take their ports; a background run
    // binds the same ports and notes every connection it gets.
    for (const quint16 port : {quint16(11434), quint16(18790)}) {
        SCOPED_TRACE(port);
        QTcpServer real;
        const bool held = real.listen(QHostAddress::LocalHost, port);
        int reached = 0;
        QObject::connect(&real, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* connection = real.nextPendingConnection()) {
                ++reached;
                connection->deleteLater();
            }
        });
        const QString log = clone + QStringLiteral("/taken-%1").arg(port);
        const Result started =
            call(QStringLiteral("run_background"),
                 command(QStringLiteral(
                             "exec python3 -c 'import socket\n"
                             "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                             "s.bind((\"127.0.0.1\", %1)); s.listen()\n"
                             "open(\"bound-%1\", \"w\").close()\n"
                             "while True:\n"
                             "    c, _ = s.accept(); open(\"taken-%1\", \"a\").write(\"connection\\n\")'")
                             .arg(port)),
                 clone);
        ASSERT_TRUE(started.text.startsWith(QStringLiteral("Started in background. PID: ")))
            << started.text.toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return exists(clone + QStringLiteral("/bound-%1").arg(port)); }))
            << "the run bound the port in its own namespace";
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        const bool connected = client.waitForConnected(test::hangBoundMs());
        EXPECT_EQ(connected, held) << "the client reaches the real server where there is one";
        if (held) {
            EXPECT_TRUE(test::waitUntil([&reached] { return reached > 0; }));
        }
        client.abort();
        EXPECT_FALSE(exists(log)) << "the run's listener heard no one";
    }
}

// Where the sandbox cannot be made, nothing changes silently: the approval and
// the note say what is not enforced, and Landlock still bounds the writes. The
// run's own temporary folder is there for it to the end.
TEST_F(HostileSandbox, WithoutUserNamespacesTheApprovalSaysWhatIsNotEnforced) {
    CommandConfinement withoutNamespaces(harness.defaults, &CommandConfinement::probeLandlock, [] {
        return std::expected<void, QString>(std::unexpected(QStringLiteral("user namespaces are disabled")));
    });
    CommandConfinement::replaceShared(&withoutNamespaces);
    const auto restore = qScopeGuard([] { CommandConfinement::replaceShared(nullptr); });
    savePolicy({.security = ExecSecurityLevel::ask, .askOnMiss = true});
    const QString folder = clone("no-namespaces");
    QDir().mkpath(folder);

    const Result asked =
        call(QStringLiteral("run_command"),
             command(QStringLiteral("touch ~/outside inside; touch \"$TMPDIR/scratch\" && touch scratched")),
             folder, {Response::allowOnce});
    ASSERT_TRUE(asked.prompt.has_value());
    EXPECT_TRUE(asked.prompt->command.endsWith(
        QStringLiteral("\nIt runs without desktop isolation: user namespaces are disabled.")))
        << asked.prompt->command.toStdString();
    EXPECT_TRUE(asked.text.endsWith(CommandConfinement::kConfinedNote.toString()))
        << asked.text.toStdString();
    EXPECT_TRUE(exists(folder + QStringLiteral("/inside")));
    EXPECT_TRUE(exists(folder + QStringLiteral("/scratched"))) << asked.text.toStdString();
    EXPECT_FALSE(exists(at(QStringLiteral("outside"))));
}

// run_background's programs outlive the call, not their run's Stop nor their
// conversation.
TEST_F(HostileSandbox, ABackgroundRunEndsOnStopAndWithItsConversation) {
    ChatViewModel& viewModel = app();
    const QString folder = clone("background");
    QDir().mkpath(folder);
    viewModel.setWorkingDirectory(folder);
    const auto start = [&](const char* seconds, const CancellationToken& stop, const QUuid& conversation) {
        const QString text = QString::fromUtf8(
            QJsonDocument(command(QStringLiteral("exec sleep ") + QString::fromLatin1(seconds)))
                .toJson(QJsonDocument::Compact));
        const QString answer = QCoro::waitFor(
            viewModel.executeToolCall(QStringLiteral("run_background"), text, offered, stop, conversation));
        EXPECT_TRUE(answer.startsWith(QStringLiteral("Started in background. PID: ")))
            << answer.toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return test::someProcessRuns(QByteArray("sleep ") + seconds); }));
    };

    const CancellationToken stopped;
    start("4244.5", stopped, QUuid::createUuid());
    stopped.cancel();
    EXPECT_TRUE(test::waitUntil([] { return !test::someProcessRuns("sleep 4244.5"); })) << "Stop ended it";

    // A conversation that is deleted takes its programs with it.
    viewModel.createNewConversation();
    ASSERT_TRUE(viewModel.currentConversation().has_value());
    const Conversation conversation = *viewModel.currentConversation();
    start("4245.5", CancellationToken(), conversation.id);
    viewModel.deleteConversation(conversation);
    EXPECT_TRUE(test::waitUntil([] { return !test::someProcessRuns("sleep 4245.5"); }))
        << "its conversation went";

    // And the application quitting takes the rest.
    start("4246.5", CancellationToken(), QUuid::createUuid());
    state.reset();
    EXPECT_TRUE(test::waitUntil([] { return !test::someProcessRuns("sleep 4246.5"); }))
        << "the application went";
}

} // namespace
} // namespace tolva::hostile
