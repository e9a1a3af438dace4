#include "os/paths.h"
#include "os/program_paths.h"
#include "os/user_defaults.h"
#include "sandbox/allowed_root.h"
#include "sandbox/confine_helper.h"
#include "sandbox/confinement_sandbox.h"
#include "sandbox/landlock_ruleset.h"
#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "support/forking_neighbour.h"
#include "support/process_state.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/tool_child.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tolva {
namespace {

QString real(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

class Confinement : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LandlockRuleset::abiVersion().has_value()) << "this kernel offers Landlock";
    }

    test::TemporaryHome home;
    QString project = real(home.folder(QStringLiteral("work/project")));
};

TEST_F(Confinement, TheWritablePlacesAreRealPathsAndNeverHoldTheHomeFolder) {
    ASSERT_TRUE(QFile::link(project, home.file(QStringLiteral("linked"))));
    const std::expected<QStringList, QString> linked =
        CommandConfinement::writablePlaces({.projectFolder = home.file(QStringLiteral("linked"))});
    ASSERT_TRUE(linked.has_value()) << linked.error().toStdString();
    EXPECT_EQ(linked->first(), project);
    EXPECT_TRUE(linked->contains(QStringLiteral("/dev/null")));
    // The project's caches are its own; the user's, which later starts of the
    // user's own run from, and the shared temporary folder are not written.
    EXPECT_TRUE(linked->contains(real(CommandConfinement::cacheFolder(project))));
    EXPECT_TRUE(
        CommandConfinement::cacheFolder(project).startsWith(home.file(QStringLiteral(".cache/Tolva/"))));
    for (const QString& shared :
         {home.file(QStringLiteral(".cache")), home.path(), real(*Paths::privateTemporary())}) {
        EXPECT_FALSE(linked->contains(real(shared))) << shared.toStdString();
    }

    // No project: the devices only (the run's own folder comes with the run).
    const std::expected<QStringList, QString> none = CommandConfinement::writablePlaces({});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, (QStringList{QStringLiteral("/dev/null"), QStringLiteral("/dev/tty")}));

    for (const QString& tooWide : {QStringLiteral("/"), home.path(), home.path() + QStringLiteral("/."),
                                   QFileInfo(home.path()).absolutePath()}) {
        SCOPED_TRACE(tooWide.toStdString());
        const std::expected<QStringList, QString> refused =
            CommandConfinement::writablePlaces({.projectFolder = tooWide});
        ASSERT_FALSE(refused.has_value());
        EXPECT_TRUE(refused.error().contains(QStringLiteral("holds the home folder")))
            << refused.error().toStdString();
    }
    EXPECT_FALSE(
        CommandConfinement::writablePlaces({.projectFolder = home.file(QStringLiteral("gone"))}).has_value());
}

// What a kept confinement was worked out from stands while nothing it saw
// changed: a file replaced (its old one kept aside, so that its inode is not
// taken again), a path made where none was, a link pointed elsewhere, an
// entry made in a folder it listed.
TEST_F(Confinement, ASightingStandsOnlyWhileWhatItSawIsAsItWas) {
    const QString folder = real(home.folder(QStringLiteral("seen")));
    const QString file = folder + QStringLiteral("/file");
    const QString link = folder + QStringLiteral("/link");
    const QString listed = home.folder(QStringLiteral("seen/listed"));
    const auto make = [](const QString& path) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    };
    // Changed long ago: a listing of it is trusted to tell the next change.
    const auto changedLongAgo = [](const QString& path) {
        const timespec longAgo[2] = {{.tv_sec = 1'000'000, .tv_nsec = 0},
                                     {.tv_sec = 1'000'000, .tv_nsec = 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), longAgo, 0), 0);
    };
    const struct Case {
        const char* change;
        std::function<void()> made;
    } cases[] = {
        {"a file replaced",
         [&] {
             ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".aside")));
             make(file);
         }},
        {"a file made where none was", [&] { make(folder + QStringLiteral("/absent")); }},
        {"a link pointed elsewhere",
         [&] {
             ASSERT_TRUE(QFile::remove(link));
             ASSERT_TRUE(QFile::link(folder, link));
         }},
        {"an entry made in a listed folder", [&] { make(listed + QStringLiteral("/entry")); }},
        {"a listed folder made where none was", [&] { QDir().mkpath(folder + QStringLiteral("/later")); }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.change);
        for (const QString& path :
             {file, file + QStringLiteral(".aside"), folder + QStringLiteral("/absent"), link,
              listed + QStringLiteral("/entry"), folder + QStringLiteral("/later")}) {
            QFile::remove(path);
        }
        QDir(folder + QStringLiteral("/later")).removeRecursively();
        make(file);
        ASSERT_TRUE(QFile::link(file, link));
        changedLongAgo(listed);
        FileSightings seen;
        for (const QString& path : {file, folder + QStringLiteral("/absent"), link}) {
            seen.saw(path);
        }
        seen.listed(listed);
        seen.listed(folder + QStringLiteral("/later"));
        EXPECT_TRUE(seen.stand());
        entry.made();
        EXPECT_FALSE(seen.stand());
    }
}

TEST_F(Confinement, ARunConfinedToTheHomeFolderDoesNotStart) {
    const ProcessRunner runner = ProcessRunner().confinedTo(home.path());
    const QString answer =
        QCoro::waitFor(runner.runShellCommand(QStringLiteral("touch \"$HOME/made\""), project, 30));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("Error: could not confine the command: the project folder")))
        << answer.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("made"))));
}

// Where no sandbox can be made, Landlock alone bounds what a run reads: all
// but the places of the user's credentials. In the sandbox nothing of the home
// but the toolchain's folders is there at all.
class LandlockAlone {
public:
    LandlockAlone()
        : confinement_(UserDefaults::standard(), &CommandConfinement::probeLandlock, [] {
              return std::expected<void, QString>(std::unexpected(QStringLiteral("left out")));
          }) {
        CommandConfinement::replaceShared(&confinement_);
    }
    ~LandlockAlone() { CommandConfinement::replaceShared(nullptr); }
    LandlockAlone(const LandlockAlone&) = delete;
    LandlockAlone& operator=(const LandlockAlone&) = delete;

private:
    CommandConfinement confinement_;
};

TEST_F(Confinement, AConfinedRunReadsEverythingButTolvasDataAndTheSecretsOfSsh) {
    home.write(QStringLiteral(".local/share/Tolva/mcp-server-token"), "s3cr3t-value");
    home.write(QStringLiteral(".ssh/id_ed25519"), "private-key");
    home.write(QStringLiteral(".ssh/known_hosts"), "example.com ssh-ed25519 AAAA\n");
    home.write(QStringLiteral(".bashrc"), "# mine\n");
    const ProcessRunner runner = ProcessRunner().confinedTo(project);
    EXPECT_FALSE(QCoro::waitFor(runner.runShellCommand(QStringLiteral("cat \"$HOME/.bashrc\" && echo read"),
                                                       project, 30))
                     .contains(QStringLiteral("read\n")))
        << "the sandbox shows nothing of the home but the toolchain's folders";
    const LandlockAlone alone;
    struct Case {
        const char* path;
        bool readable;
    };
    for (const Case& c : {Case{".local/share/Tolva/mcp-server-token", false}, Case{".ssh/id_ed25519", false},
                          Case{".ssh/known_hosts", true}, Case{".bashrc", true}}) {
        SCOPED_TRACE(c.path);
        const QString answer = QCoro::waitFor(runner.runShellCommand(
            QStringLiteral("cat \"$HOME/$1\" && echo read"), project, 30, {QString::fromUtf8(c.path)}));
        EXPECT_EQ(answer.contains(QStringLiteral("read\n")), c.readable) << answer.toStdString();
        EXPECT_FALSE(answer.contains(QStringLiteral("s3cr3t-value")) ||
                     answer.contains(QStringLiteral("private-key")));
    }
    // Listing stays as it was.
    const QString listed =
        QCoro::waitFor(runner.runShellCommand(QStringLiteral("ls \"$HOME/.ssh\""), project, 30));
    EXPECT_TRUE(listed.startsWith(QStringLiteral("id_ed25519\nknown_hosts\n"))) << listed.toStdString();
}

// Of the home a sandboxed run sees the toolchain's folders alone, read-only:
// those of the table and one the user added, with a credential place inside
// one covered; nothing else of the home is there.
TEST_F(Confinement, TheHomeHoldsOnlyTheToolchainsFoldersReadOnly) {
    ASSERT_TRUE(CommandConfinement::shared().isolates())
        << CommandConfinement::shared().gaps().join(u"; ").toStdString();
    home.write(QStringLiteral(".cargo/bin/tool"), "cargo's tool\n");
    home.write(QStringLiteral(".gradle/wrapper/dists"), "gradle's wrapper\n");
    home.write(QStringLiteral(".gradle/gradle.properties"), "signing.password=s3cr3t-value\n");
    home.write(QStringLiteral("tools/mine/bin/helper"), "the user's helper\n");
    home.write(QStringLiteral("work/other/.env"), "TOKEN=s3cr3t-value\n");
    // Git's own settings, which a commit takes its author from.
    home.write(QStringLiteral(".gitconfig"), "[user]\n\temail = me@example.com\n");
    const auto restore = qScopeGuard([] { CommandConfinement::shared().setAddedToolchainFolders({}); });
    const ProcessRunner runner = ProcessRunner().confinedTo(project);
    const auto run = [&](const QString& line) {
        return QCoro::waitFor(runner.runShellCommand(line, project, 30));
    };
    EXPECT_FALSE(
        run(QStringLiteral("cat \"$HOME/tools/mine/bin/helper\"")).contains(QStringLiteral("helper")));
    CommandConfinement::shared().setAddedToolchainFolders({home.file(QStringLiteral("tools/mine/bin"))});
    EXPECT_EQ(CommandConfinement::shared().addedToolchainFolders(),
              QStringList{QStringLiteral("~/tools/mine/bin")});
    const QString seen =
        run(QStringLiteral("cat \"$HOME/.cargo/bin/tool\" \"$HOME/.gradle/wrapper/dists\" "
                           "\"$HOME/tools/mine/bin/helper\" \"$HOME/.gradle/gradle.properties\" "
                           "\"$HOME/work/other/.env\"; touch \"$HOME/.cargo/bin/made\" "
                           "\"$HOME/made\" made-in-project; git config --global user.email"));
    for (const char* shown :
         {"cargo's tool\n", "gradle's wrapper\n", "the user's helper\n", "me@example.com\n"}) {
        EXPECT_TRUE(seen.contains(QString::fromUtf8(shown))) << shown << seen.toStdString();
    }
    EXPECT_FALSE(seen.contains(QStringLiteral("s3cr3t-value"))) << seen.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral(".cargo/bin/made"))));
    EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("made"))));
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/made-in-project"))) << seen.toStdString();
}

// A resolver's configuration the network binds where the root holds no
// folder of the system's (a local resolver's stub under /run) is read by a
// rule of its own; one over the system's /etc needs none.
TEST_F(Confinement, AResolverBoundOutsideTheSystemsFoldersGetsARuleOfItsOwn) {
    struct Case {
        const char* target;
        bool ruled;
    };
    for (const Case& c :
         {Case{"/run/systemd/resolve/stub-resolv.conf", true}, Case{"/etc/resolv.conf", false}}) {
        SCOPED_TRACE(c.target);
        const AllowedRoot::Root root = AllowedRoot::make(
            {.network = {QStringLiteral("--unshare-net"), QStringLiteral("--user-network"),
                         QStringLiteral("/usr/bin/slirp4netns"), QStringLiteral("--ro-bind"),
                         QStringLiteral("/tmp/resolv.conf"), QString::fromUtf8(c.target)}});
        EXPECT_EQ(root.readOnly.contains(QString::fromUtf8(c.target)), c.ruled)
            << root.readOnly.join(u' ').toStdString();
        EXPECT_TRUE(root.mounts.contains(QString::fromUtf8(c.target)));
    }
}

// Where $HOME names another folder than the account's own home, whose
// toolchain's folders are shown too, a credential place of the table lies in
// each: covered in both.
TEST_F(Confinement, ACredentialPlaceIsCoveredInTheAccountsOwnHomeToo) {
    const QString other = real(home.folder(QStringLiteral("account")));
    home.write(QStringLiteral("account/.gradle/gradle.properties"), "signing.password=s3cr3t-value\n");
    const QString realHome = real(home.path());
    const QStringList credentials = AllowedRoot::inEveryHome(
        {realHome + QStringLiteral("/.gradle/gradle.properties"), QStringLiteral("/etc/elsewhere")}, realHome,
        {realHome, other});
    EXPECT_EQ(credentials, (QStringList{realHome + QStringLiteral("/.gradle/gradle.properties"),
                                        QStringLiteral("/etc/elsewhere"),
                                        other + QStringLiteral("/.gradle/gradle.properties")}));
    const AllowedRoot::Root root = AllowedRoot::make({.home = realHome,
                                                      .realHome = realHome,
                                                      .homes = {realHome, other},
                                                      .toolchain = {other + QStringLiteral("/.gradle")},
                                                      .credentials = credentials});
    const qsizetype covered = root.mounts.indexOf(other + QStringLiteral("/.gradle/gradle.properties"));
    ASSERT_GT(covered, 1) << root.mounts.join(u' ').toStdString();
    EXPECT_EQ(root.mounts.mid(covered - 2, 2),
              (QStringList{QStringLiteral("--ro-bind"), QStringLiteral("/dev/null")}));
}

// A run may work in a folder outside the project that the gate judged for
// it: the folder is shown read-only, and the project it holds is shown again
// over it, writable as before.
TEST_F(Confinement, AWorkingFolderThatHoldsTheProjectIsShownReadOnlyOverIt) {
    const QString parent = QFileInfo(project).path();
    home.write(QStringLiteral("work/notes.txt"), "beside the project\n");
    const QString answer = QCoro::waitFor(ProcessRunner().confinedTo(project).runShellCommand(
        QStringLiteral("cat notes.txt; touch made-beside; touch project/made-inside"), parent, 30));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("beside the project\n"))) << answer.toStdString();
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/made-beside")));
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/made-inside"))) << answer.toStdString();
}

// A program under /tmp is bound into the sandbox's own /tmp, where the read
// rules of the folders above it outside do not reach: it must still run while
// reads are bounded (a hidden place exists).
TEST_F(Confinement, AProgramUnderTheTemporaryFolderRunsWhileReadsAreBounded) {
    home.write(QStringLiteral(".local/share/Tolva/mcp-server-token"), "s3cr3t-value");
    QTemporaryDir tools(*Paths::privateTemporary() + QStringLiteral("/tools-XXXXXX"));
    ASSERT_TRUE(tools.isValid());
    const QString program = tools.filePath(QStringLiteral("hello"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho hello from the tool\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFile::ExeOwner));
    const ProcessRunner runner = ProcessRunner().confinedTo(project);
    const QString answer =
        QCoro::waitFor(runner.runShellCommand(QStringLiteral("\"$1\""), project, 30, {program}));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("hello from the tool\n"))) << answer.toStdString();
    EXPECT_FALSE(
        QCoro::waitFor(runner.runShellCommand(QStringLiteral("cat \"$HOME/$1\""), project, 30,
                                              {QStringLiteral(".local/share/Tolva/mcp-server-token")}))
            .contains(QStringLiteral("s3cr3t-value")));
}

// What a run under Landlock alone may read is kept between runs while the
// folders it was listed from are unchanged: an entry made since is read by the next run, a
// private key put into ~/.ssh since is not.
TEST_F(Confinement, WhatIsReadableFollowsTheFoldersBetweenRuns) {
    home.write(QStringLiteral(".ssh/known_hosts"), "example.com ssh-ed25519 AAAA\n");
    home.write(QStringLiteral(".local/share/Tolva/settings"), "{}");
    // Folders changed long ago, so that their listing is kept.
    const timespec longAgo[2] = {{.tv_sec = 1'000'000, .tv_nsec = 0}, {.tv_sec = 1'000'000, .tv_nsec = 0}};
    for (const QString& folder :
         {home.path(), home.file(QStringLiteral(".ssh")), home.file(QStringLiteral(".local")),
          home.file(QStringLiteral(".local/share"))}) {
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), longAgo, 0), 0);
    }
    const LandlockAlone alone;
    const ProcessRunner runner = ProcessRunner().confinedTo(project);
    const auto reads = [&](const char* path) {
        return QCoro::waitFor(
                   runner.runShellCommand(QStringLiteral("cat \"$HOME/$1\" >/dev/null && echo read"), project,
                                          30, {QString::fromUtf8(path)}))
            .contains(QStringLiteral("read\n"));
    };
    EXPECT_TRUE(reads(".ssh/known_hosts"));
    EXPECT_FALSE(reads(".profile"));
    home.write(QStringLiteral(".profile"), "# made later\n");
    home.write(QStringLiteral(".ssh/id_rsa"), "private-key");
    EXPECT_TRUE(reads(".profile"));
    EXPECT_FALSE(reads(".ssh/id_rsa"));
    EXPECT_TRUE(reads(".ssh/known_hosts"));
}

// A call the gate judged to need no network gets a sandbox with its loopback
// alone, and so no user-mode network to start; other runs keep the setting's.
TEST_F(Confinement, AnOfflineScopeHasNoUserModeNetwork) {
    ASSERT_TRUE(CommandConfinement::shared().isolates())
        << CommandConfinement::shared().gaps().join(u"; ").toStdString();
    const auto mounts = [&](bool offline) {
        std::expected<std::shared_ptr<const ChildConfinement>, QString> made =
            CommandConfinement::shared().prepare({.projectFolder = project, .offline = offline});
        EXPECT_TRUE(made && *made);
        return made && *made ? (*made)
                                   ->start(QStringLiteral("/bin/true"), {}, QStringLiteral("/usr/bin:/bin"),
                                           project, -1, false)
                                   .mounts
                             : QStringList();
    };
    const QStringList online = mounts(false);
    const QStringList offline = mounts(true);
    EXPECT_TRUE(online.contains(QStringLiteral("--user-network"))) << online.join(u' ').toStdString();
    EXPECT_FALSE(offline.contains(QStringLiteral("--user-network"))) << offline.join(u' ').toStdString();
    EXPECT_TRUE(offline.contains(QStringLiteral("--unshare-net"))) << offline.join(u' ').toStdString();
    const QString answer =
        QCoro::waitFor(ProcessRunner()
                           .confinedTo(ToolContext{
                               .workingDirectory = project,
                               .judged = std::make_shared<const JudgedCall>(JudgedCall{.offline = true})})
                           .runShellCommand(QStringLiteral("cat /proc/net/route | wc -l"), project, 30));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("1\n")))
        << "a routing table with no route: " << answer.toStdString();
}

// The sandbox's helper adds the rules of that sandbox's own mounts to the
// ruleset it is given: were a ruleset handed from start to start, each start
// would carry the rules of every sandbox before it.
TEST_F(Confinement, EachSandboxedStartHasARulesetOfItsOwn) {
    ASSERT_TRUE(CommandConfinement::shared().isolates())
        << CommandConfinement::shared().gaps().join(u"; ").toStdString();
    // A first start makes the project's caches; the folders changed long ago
    // after that, so that what is readable is listed once for the starts that follow.
    ASSERT_TRUE(CommandConfinement::shared().prepare({.projectFolder = project}).has_value());
    const timespec longAgo[2] = {{.tv_sec = 1'000'000, .tv_nsec = 0}, {.tv_sec = 1'000'000, .tv_nsec = 0}};
    for (const QString& folder :
         {home.path(), home.file(QStringLiteral(".local")), home.file(QStringLiteral(".local/share"))}) {
        if (QFileInfo::exists(folder)) {
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), longAgo, 0), 0);
        }
    }
    constexpr int kReport = 987654;
    QList<std::shared_ptr<const ChildConfinement>> starts;
    QStringList rulesets;
    for (int start = 0; start < 3; ++start) {
        std::expected<std::shared_ptr<const ChildConfinement>, QString> made =
            CommandConfinement::shared().prepare({.projectFolder = project});
        ASSERT_TRUE(made && *made);
        starts.append(*made);
        // The helper's arguments: the report's descriptor, then the ruleset's.
        const QStringList arguments = (*made)
                                          ->start(QStringLiteral("/bin/true"), {},
                                                  QStringLiteral("/usr/bin:/bin"), project, kReport, false)
                                          .arguments;
        const qsizetype report = arguments.indexOf(QString::number(kReport));
        ASSERT_TRUE(report >= 0 && report + 1 < arguments.size()) << arguments.join(u' ').toStdString();
        rulesets.append(arguments[report + 1]);
    }
    rulesets.removeDuplicates();
    EXPECT_EQ(rulesets.size(), 3) << rulesets.join(u' ').toStdString();
}

// The sandbox a confined run has made ahead for the next run of its project
// waits for that run alone: a run of another project drops it, and it ends
// with the confinement that kept it.
TEST_F(Confinement, ASandboxMadeAheadEndsWhenItIsNotTaken) {
    const QString other = real(home.folder(QStringLiteral("work/other")));
    {
        CommandConfinement confinement(UserDefaults::standard());
        CommandConfinement::replaceShared(&confinement);
        ASSERT_TRUE(confinement.isolates()) << confinement.gaps().join(u"; ").toStdString();
        const auto run = [](const QString& folder) {
            return QCoro::waitFor(ProcessRunner().confinedTo(folder).runProgramPlainly(
                QStringLiteral("/bin/true"), {}, folder, 30));
        };
        EXPECT_TRUE(run(project).startsWith(QStringLiteral("(no output, exit code: 0)")));
        EXPECT_TRUE(test::waitUntil([&] { return test::spareWaitsFor(project); }));
        EXPECT_TRUE(run(other).startsWith(QStringLiteral("(no output, exit code: 0)")));
        EXPECT_TRUE(
            test::waitUntil([&] { return !test::spareWaitsFor(project) && test::spareWaitsFor(other); }));
        CommandConfinement::replaceShared(nullptr);
    }
    EXPECT_TRUE(test::waitUntil([&] { return !test::spareWaitsFor(other); }));
}

// A program whose exec fails inside the sandbox (its interpreter is missing)
// is told as not started, whether its sandbox was made for it or ahead, and
// the sandbox serves the next run as before.
TEST_F(Confinement, AProgramWhoseExecFailsIsToldAsNotStarted) {
    const QString program = QDir(project).filePath(QStringLiteral("no-interpreter"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/no/such/interpreter\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    CommandConfinement confinement(UserDefaults::standard());
    CommandConfinement::replaceShared(&confinement);
    ASSERT_TRUE(confinement.isolates()) << confinement.gaps().join(u"; ").toStdString();
    const auto run = [this](const QString& path) {
        return QCoro::waitFor(ProcessRunner().confinedTo(project).runProgramPlainly(path, {}, project, 30));
    };
    const QString notStarted = QStringLiteral("'%1' could not be started").arg(program);
    const QString fresh = run(program);
    EXPECT_TRUE(fresh.contains(notStarted)) << fresh.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return test::spareWaitsFor(project); }));
    const QString inSpare = run(program);
    EXPECT_TRUE(inSpare.contains(notStarted)) << inSpare.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return test::spareWaitsFor(project); }));
    EXPECT_TRUE(run(QStringLiteral("/bin/true")).startsWith(QStringLiteral("(no output, exit code: 0)")));
    CommandConfinement::replaceShared(nullptr);
}

// A run handed to a sandbox made ahead runs at the usual scheduling policy,
// though that sandbox was made in the background, and says all it printed,
// whether its vector fits the sandbox's room for a run or not.
TEST_F(Confinement, ARunInASandboxMadeAheadRunsAsAFreshOneDoes) {
    CommandConfinement confinement(UserDefaults::standard());
    CommandConfinement::replaceShared(&confinement);
    ASSERT_TRUE(confinement.isolates()) << confinement.gaps().join(u"; ").toStdString();
    // The shell's own policy (the 41st field of its stat), and the length of
    // the argument it was given (its $0).
    const QString script = QStringLiteral(
        R"(read -r stat < /proc/self/stat; set -- $stat; shift 40; echo "policy $1 length ${#0}")");
    const auto run = [&](const QString& argument) {
        return QCoro::waitFor(ProcessRunner().confinedTo(project).runProgramPlainly(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, argument}, project, 30));
    };
    EXPECT_TRUE(run(QStringLiteral("x")).startsWith(QStringLiteral("policy 0 length 1")));
    for (const qsizetype length : {qsizetype(1), qsizetype(100'000)}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(test::waitUntil([&] { return test::spareWaitsFor(project); }));
        const QString said = run(QString(length, u'a'));
        EXPECT_TRUE(said.startsWith(QStringLiteral("policy 0 length %1").arg(length))) << said.toStdString();
    }
    CommandConfinement::replaceShared(nullptr);
}

// A child another thread forks while a sandbox starts holds a copy of every
// pipe of that start until it ends; the run may end within meanwhile. Each
// run still says all it printed, and waiting for its start gave it no more
// reach: its write outside the project is refused. The forked children hold
// on until the run has written its marker, past its output, so a run's end
// can come first.
TEST_F(Confinement, ARunStartedWhileAnotherThreadForksSaysAllItPrinted) {
    CommandConfinement confinement(UserDefaults::standard());
    CommandConfinement::replaceShared(&confinement);
    // Asked before the neighbour forks, whose children would hold the probes'
    // pipes until they time out.
    ASSERT_TRUE(confinement.isolates());
    ASSERT_EQ(confinement.gaps(), QStringList());
    constexpr int kRuns = 12;
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        // A project of its own for each run: no sandbox made ahead serves it,
        // so each starts afresh.
        const QString folder = real(home.folder(QStringLiteral("work/runs/%1").arg(i)));
        const QString marker = folder + QStringLiteral("/written");
        const QString said = [&] {
            const test::ForkingNeighbour neighbour([&] { return QFileInfo::exists(marker); });
            return QCoro::waitFor(ProcessRunner().confinedTo(folder).runProgramPlainly(
                QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("echo said; touch \"$HOME/outside\"; : > written")},
                folder, 30));
        }();
        EXPECT_TRUE(said.startsWith(QStringLiteral("said\n"))) << said.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home.file(QStringLiteral("outside"))));
    }
    CommandConfinement::replaceShared(nullptr);
}

// A detached start is confined before it runs, unless the user let its one
// start out; either way it tells how it ran.
TEST_F(Confinement, ADetachedStartIsConfinedBeforeItRunsUnlessTheUserLetItOut) {
    struct Case {
        const char* scope;
        bool unconfinedOnce;
        RunConfinement ran;
    };
    for (const Case& c : {Case{"confined", false, RunConfinement::confined},
                          Case{"unconfined once", true, RunConfinement::unconfinedOnce}}) {
        SCOPED_TRACE(c.scope);
        const QString inside = project + QStringLiteral("/inside");
        const QString outside = home.file(QStringLiteral("outside"));
        const std::expected<ToolChild::DetachedChild, QString> started = ToolChild::startDetached(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("touch \"$HOME/outside\"; touch inside")}, project,
            std::nullopt, ConfinementScope{.projectFolder = project, .unconfinedOnce = c.unconfinedOnce});
        ASSERT_TRUE(started.has_value()) << started.error().toStdString();
        EXPECT_EQ(started->confinement, c.ran);
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(inside); }));
        EXPECT_EQ(QFileInfo::exists(outside), c.unconfinedOnce);
        QFile::remove(inside);
        QFile::remove(outside);
    }
}

// Where a system grants namespaces to bubblewrap alone, bubblewrap makes the same
// sandbox from the same options and starts the helper in it.
TEST_F(Confinement, BubblewrapMakesTheSandboxFromTheSameOptions) {
    const std::optional<QString> bwrap = ProgramPaths::shared().resolve(QStringLiteral("bwrap"));
    const std::optional<QString> helper = ConfineHelper::locate();
    ASSERT_TRUE(bwrap && helper) << "scripts/setup installs bubblewrap; the build makes the helper";
    const AllowedRoot::Root root =
        AllowedRoot::make(AllowedRoot::Places{.home = Paths::home(),
                                              .realHome = sandboxRealPath(Paths::home()),
                                              .writable = {sandboxRealPath(project)}});
    const ConfinementSandbox::Layout layout{.project = sandboxRealPath(project), .shown = root.shown};
    const ConfinementSandbox::Start start = ConfinementSandbox::startIn(
        ConfinementSandbox::Maker{.helper = *helper, .bwrap = *bwrap},
        root.mounts + ConfinementSandbox::guardingMounts(layout), {QStringLiteral("--probe")});
    QProcess sandbox;
    sandbox.setProcessChannelMode(QProcess::MergedChannels);
    sandbox.start(start.program, start.arguments);
    ASSERT_TRUE(sandbox.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(sandbox.exitCode(), 0) << sandbox.readAll().toStdString();
}

// The application may be started in a folder that every sandbox hides (one
// under /tmp): the sandbox it makes is the same, so both makers are found.
TEST_F(Confinement, EitherMakerIsFoundFromAFolderTheSandboxHides) {
    const std::optional<QString> bwrap = ProgramPaths::shared().resolve(QStringLiteral("bwrap"));
    const std::optional<QString> helper = ConfineHelper::locate();
    ASSERT_TRUE(bwrap && helper) << "scripts/setup installs bubblewrap; the build makes the helper";
    QTemporaryDir hidden(QStringLiteral("/tmp/tolva-started-here-XXXXXX"));
    ASSERT_TRUE(hidden.isValid());
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(hidden.path()));
    for (const ConfinementSandbox::Maker& maker :
         {ConfinementSandbox::Maker{.helper = *helper, .bwrap = std::nullopt},
          ConfinementSandbox::Maker{.helper = *helper, .bwrap = *bwrap}}) {
        SCOPED_TRACE(maker.bwrap ? "bubblewrap" : "the helper itself");
        const std::expected<void, QString> made = ConfinementSandbox::probe(maker);
        EXPECT_TRUE(made.has_value()) << made.error().toStdString();
    }
    ASSERT_TRUE(QDir::setCurrent(started));
}

} // namespace
} // namespace tolva
