/*
 * Runs the status bar's git shortcuts against real repositories in a temporary home, so the
 * results depend on the git program installed. The fixture makes an empty repository and one
 * runner, which starts a git process and reports its text by a finished signal; the popover is a
 * set of buttons over that runner and shows the output of the runs it started. Tests either call
 * the runner directly or click the popover, then wait on a signal while the event loop runs.
 * Separate git calls, made outside the runner, prepare the repositories and check what was left in
 * them.
 */
#include "support/event_wait.h"
#include "support/files.h"
#include "support/loopback_http_server.h"
#include "support/temporary_home.h"
#include "ui/kit/theme_manager.h"
#include "ui/statusbar/git_shortcut_runner.h"
#include "ui/statusbar/status_bar_popovers.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Milliseconds. This is an upper bound for a slow machine; a wait ends as soon as its signal or
// process does.
constexpr int kWaitMs = 30'000;

// Runs git to set a repository up; a failure fails the test.
QString git(const QString& folder, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    // The write channel is closed after the input, so a git command that reads standard input sees
    // its end and does not wait for more.
    process.write(input);
    process.closeWriteChannel();
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a string. A failed command is reported and the test goes on.
    EXPECT_TRUE(process.waitForFinished(kWaitMs)) << arguments.join(u' ').toStdString();
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

using test::writeFile;

// A new repository for each test, with no commit yet, plus the runner and the widget that popovers
// are given as parent.
class GitShortcutsTest : public testing::Test {
protected:
    // The branch is named main explicitly because the push test looks for that name and the
    // default depends on git's configuration. The identity is stored in the repository, since git
    // refuses to commit without one.
    GitShortcutsTest() {
        repo = home.file(QStringLiteral("repo"));
        QDir().mkpath(repo);
        git(repo,
            {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        git(repo, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("t@example.com")});
        git(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Tester")});
        anchor.resize(40, 20);
        anchor.show();
    }

    // The file is added by name, so other changes in the folder stay out of the commit.
    void commitFile(const QString& name, const QByteArray& bytes, const QString& message) {
        writeFile(repo + u'/' + name, bytes);
        git(repo, {QStringLiteral("add"), name});
        git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    }

    // What one shortcut run printed.
    QString run(const QStringList& arguments, const QString& folder) {
        // The spy is connected before the run starts so that no result is missed. Its wait counts
        // only signals that arrive while it waits, so the runner has to report from the event
        // loop, even when git fails to start.
        QSignalSpy finished(&runner, &GitShortcutRunner::finished);
        EXPECT_TRUE(runner.run(arguments, folder).has_value());
        EXPECT_TRUE(finished.wait(kWaitMs));
        // Argument 1 of the signal is the text. After a timeout the list is empty and front()
        // would be invalid, hence the check.
        return finished.isEmpty() ? QString() : finished.front().at(1).toString();
    }

    // The home comes first so that its folder outlives the runner and the widgets declared after
    // it.
    test::TemporaryHome home;
    QString repo;
    ThemeManager theme;
    QWidget anchor;
    GitShortcutRunner runner;
};

// Other tests use these positions, both in this array and among the popover's buttons: 0 is the
// status, 1 the commit of everything and 4 the log. Reordering the shortcuts breaks them too.
TEST_F(GitShortcutsTest, TheShortcutsAreFixedArgumentLists) {
    const std::array<GitShortcut, 5>& shortcuts = GitShortcuts::all();
    EXPECT_EQ(shortcuts[0].label, QStringLiteral("Status"));
    EXPECT_EQ(shortcuts[1].arguments, QStringList({QStringLiteral("commit"), QStringLiteral("-a"),
                                                   QStringLiteral("-m"), QStringLiteral("auto-commit")}));
    EXPECT_EQ(shortcuts[4].hint, QStringLiteral("\u2318\u21E7G G"));
    EXPECT_EQ(shortcuts[4].arguments,
              QStringList({QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("-10")}));
}

TEST_F(GitShortcutsTest, StatusOverThousandsOfUntrackedFilesIsReadWholeWithoutStallingTheWindow) {
    commitFile(QStringLiteral("README"), "hello\n", QStringLiteral("first"));
    for (int i = 0; i < 5000; ++i) {
        // The number is padded to five digits, so the last file, 4999, ends in 04999 and the names
        // have equal length.
        writeFile(repo + QStringLiteral("/untracked/file-with-a-long-name-%1.txt").arg(i, 5, 10, QChar(u'0')),
                  "x");
    }
    // By default git sums up an untracked folder in one line. With all it prints a line for each
    // file, which gives the 5000 long lines this test needs.
    git(repo, {QStringLiteral("config"), QStringLiteral("status.showUntrackedFiles"), QStringLiteral("all")});

    // The popover deletes itself some time after close(), so it is not owned here and must not be
    // used after that call.
    auto* popover = new GitShortcutsPopover(runner, repo, theme, &anchor);
    popover->present();
    EXPECT_EQ(popover->width(), GitShortcutsPopover::kNarrowWidth);

    // The window keeps serving its events while git reads the tree: a timer
    // ticks through the run. How long the gaps are is the benchmarks' business.
    int ticksWhileRunning = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticksWhileRunning; });
    QSignalSpy changed(popover, &GitShortcutsPopover::outputChanged);
    ticker.start();
    QTest::mouseClick(popover->buttons()[0], Qt::LeftButton);
    // This wait runs the event loop, and the ticker can fire only there. If the click itself
    // blocked until git ended, no tick would be counted.
    ASSERT_TRUE(changed.wait(kWaitMs));
    ticker.stop();

    EXPECT_GT(ticksWhileRunning, 0) << "the window was held while git ran";
    EXPECT_TRUE(popover->showOutput());
    // The count finds lines lost in the middle, and the check for the last name finds an end cut
    // off.
    EXPECT_EQ(popover->gitOutput().count(QStringLiteral("untracked/file-with-a-long-name-")), 5000);
    EXPECT_TRUE(popover->gitOutput().contains(QStringLiteral("file-with-a-long-name-04999.txt")));
    EXPECT_EQ(popover->outputView()->toPlainText(), popover->gitOutput());
    // The popover starts narrow and widens once there is output to show.
    EXPECT_EQ(popover->width(), GitShortcutsPopover::kWideWidth);
    popover->close();
}

TEST_F(GitShortcutsTest, CommitAllFinishesUnderASlowHookAfterThePopoverClosed) {
    commitFile(QStringLiteral("a.txt"), "one\n", QStringLiteral("first"));
    writeFile(repo + QStringLiteral("/a.txt"), "two\n");
    // git runs this hook before it records a commit, so the sleep keeps the commit open for two
    // seconds, long enough to close the popover in the middle.
    const QString hook = repo + QStringLiteral("/.git/hooks/pre-commit");
    writeFile(hook, "#!/bin/sh\nsleep 2\n");
    // git skips a hook that is not executable, and the commit would then end too soon for this
    // test.
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QPointer<GitShortcutsPopover> popover = new GitShortcutsPopover(runner, repo, theme, &anchor);
    popover->present();
    // The spy watches the runner and not the popover, because the result arrives after the popover
    // is gone.
    QSignalSpy finished(&runner, &GitShortcutRunner::finished);
    QTest::mouseClick(popover->buttons()[1], Qt::LeftButton);
    // Half a second into a hook of two seconds: git has had time to start and should still be
    // held. The next assertion confirms it before the popover is closed.
    QTest::qWait(500);
    ASSERT_TRUE(runner.isRunning());
    popover->close();
    // The pointer turns null when the popover is destroyed, so from here on the run has no popover
    // left to depend on.
    QTRY_VERIFY_WITH_TIMEOUT(popover.isNull(), test::hangBoundMs());

    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_EQ(
        git(repo, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
        QStringLiteral("auto-commit"));
    // A lock left behind would mean that git was stopped halfway, and it would block later commits
    // in this repository.
    EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/.git/index.lock")));
    // Porcelain status prints nothing when the working tree matches the commit, so the change to
    // a.txt went in.
    EXPECT_TRUE(git(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}).trimmed().isEmpty());
}

TEST_F(GitShortcutsTest, OneRunAtATime) {
    const QString hook = repo + QStringLiteral("/.git/hooks/pre-commit");
    writeFile(hook, "#!/bin/sh\nsleep 1\n");
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(repo + QStringLiteral("/a.txt"), "x\n");
    // The file has to be staged by hand: commit -a picks up changes to tracked files only, and
    // this one is new.
    git(repo, {QStringLiteral("add"), QStringLiteral("a.txt")});

    auto* popover = new GitShortcutsPopover(runner, repo, theme, &anchor);
    popover->present();
    QSignalSpy finished(&runner, &GitShortcutRunner::finished);
    ASSERT_TRUE(runner.run(GitShortcuts::all()[1].arguments, repo).has_value());
    // A run asked for while another is going is refused with an empty result; it is not queued.
    EXPECT_FALSE(runner.run(GitShortcuts::all()[0].arguments, repo).has_value());
    // The popover did not start this run, yet its buttons follow the state of the shared runner.
    EXPECT_FALSE(popover->buttons()[0]->isEnabled());
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_TRUE(popover->buttons()[0]->isEnabled());
    // A run this popover did not start is not its output.
    EXPECT_FALSE(popover->showOutput());
    popover->close();
}

// The bare repository stands in for a server, so push and pull run in full without a network.
TEST_F(GitShortcutsTest, PushAndPullThroughALocalBareRepository) {
    const QString bare = home.file(QStringLiteral("remote.git"));
    git(home.path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"),
                      QStringLiteral("-b"), QStringLiteral("main"), bare});
    commitFile(QStringLiteral("a.txt"), "one\n", QStringLiteral("first"));
    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), bare});
    // -u records the upstream branch, which lets the shortcuts' plain push and pull work with no
    // further arguments.
    git(repo, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
               QStringLiteral("main")});

    commitFile(QStringLiteral("b.txt"), "two\n", QStringLiteral("second"));
    // git prints the summary of a push on standard error, so the runner's text has to include that
    // stream as well.
    const QString pushed = run({QStringLiteral("push")}, repo);
    EXPECT_TRUE(pushed.contains(QStringLiteral("main -> main"))) << pushed.toStdString();
    EXPECT_EQ(
        git(bare, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
        QStringLiteral("second"));

    // A second clone moves the remote on; pull brings it here.
    const QString other = home.file(QStringLiteral("other"));
    git(home.path(), {QStringLiteral("clone"), QStringLiteral("-q"), bare, other});
    git(other, {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("o@example.com")});
    git(other, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Other")});
    writeFile(other + QStringLiteral("/c.txt"), "three\n");
    git(other, {QStringLiteral("add"), QStringLiteral("c.txt")});
    git(other,
        {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("third")});
    // A clone already has its origin and upstream set, so no arguments are needed here.
    git(other, {QStringLiteral("push"), QStringLiteral("-q")});

    // repo has no commit that the remote lacks, so this pull is a fast-forward and needs no merge;
    // git names the files it changed.
    const QString pulled = run({QStringLiteral("pull")}, repo);
    EXPECT_TRUE(pulled.contains(QStringLiteral("c.txt"))) << pulled.toStdString();
    EXPECT_TRUE(QFile::exists(repo + QStringLiteral("/c.txt")));
    EXPECT_TRUE(run(GitShortcuts::all()[4].arguments, repo).contains(QStringLiteral("third")));
}

// Three failures: git runs and complains, the working folder does not exist, and the program does
// not exist. In the first the user sees git's words; in the other two no git ran, and the text
// starts with "Error: ".
TEST_F(GitShortcutsTest, FailuresShowGitsOwnTextOrTheStartError) {
    QTemporaryDir plain;
    const QString notARepo = run({QStringLiteral("status")}, plain.path());
    EXPECT_TRUE(notARepo.contains(QStringLiteral("not a git repository"))) << notARepo.toStdString();

    const QString missing = run({QStringLiteral("status")}, home.file(QStringLiteral("gone")));
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Error: "))) << missing.toStdString();

    GitShortcutRunner noGit(Clock::system(), home.file(QStringLiteral("no-such-git")));
    QSignalSpy finished(&noGit, &GitShortcutRunner::finished);
    // The run is accepted even though the program is missing; the failure comes later by the same
    // signal as a normal result.
    ASSERT_TRUE(noGit.run({QStringLiteral("status")}, repo).has_value());
    ASSERT_TRUE(finished.wait(kWaitMs));
    EXPECT_TRUE(finished.front().at(1).toString().startsWith(QStringLiteral("Error: ")));
}

TEST_F(GitShortcutsTest, AnHttpRemoteThatWantsAPasswordEndsAtOnce) {
    test::LoopbackHttpServer server;
    // As the default response this 401 also answers a repeated request, so whatever credentials
    // git might offer, the pull cannot get through.
    server.setDefaultResponse(test::ScriptedResponse::text(401, "Unauthorized\n")
                                  .withHeader("WWW-Authenticate", "Basic realm=\"git\""));
    commitFile(QStringLiteral("a.txt"), "one\n", QStringLiteral("first"));
    git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
               server.url(QStringLiteral("/repo.git")).toString()});

    // A prompt would wait for ever: the answer coming back at all, saying so, is the check.
    const QString output = run({QStringLiteral("pull")}, repo);
    EXPECT_TRUE(output.contains(QStringLiteral("terminal prompts disabled")) ||
                output.contains(QStringLiteral("Authentication failed")))
        << output.toStdString();
}

// In Latin-1 the é is the single byte E9. In UTF-8 that byte opens a sequence of three, and the
// space after it does not continue one, so it decodes to U+FFFD while the text around it is kept.
TEST_F(GitShortcutsTest, ASubjectThatIsNotUtf8ShowsReplacementCharacters) {
    writeFile(repo + QStringLiteral("/a.txt"), "one\n");
    git(repo, {QStringLiteral("add"), QStringLiteral("a.txt")});
    // A repository whose log is written in Latin-1 ("Caf\xE9"), as an old project may be set up.
    git(repo,
        {QStringLiteral("config"), QStringLiteral("i18n.commitEncoding"), QStringLiteral("ISO-8859-1")});
    // Without this setting git would convert the log to UTF-8 on output, and the stray byte would
    // not reach the runner.
    git(repo,
        {QStringLiteral("config"), QStringLiteral("i18n.logOutputEncoding"), QStringLiteral("ISO-8859-1")});
    // The message goes in through standard input (-F -) so that the raw byte arrives unchanged; as
    // an argument it would be a QString and be encoded again.
    git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-")},
        QByteArray("Caf\xE9 au lait\n"));
    const QString output = run(GitShortcuts::all()[4].arguments, repo);
    EXPECT_TRUE(output.contains(QStringLiteral("Caf\uFFFD au lait"))) << output.toStdString();
}

// A script takes the place of git: it prints one line for status, and spaces, a tab and newlines
// for other commands. This gives blank output at will, which a real command would not.
TEST_F(GitShortcutsTest, OutputThatIsOnlyWhiteSpaceHidesTheOutputArea) {
    const QString fake = home.file(QStringLiteral("bin/git"));
    writeFile(
        fake,
        "#!/bin/sh\nif [ \"$1\" = status ]; then echo 'On branch main'; else printf '  \\n\\n\\t\\n'; fi\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    GitShortcutRunner fakeRunner(Clock::system(), fake);
    auto* popover = new GitShortcutsPopover(fakeRunner, repo, theme, &anchor);
    popover->present();
    QSignalSpy changed(popover, &GitShortcutsPopover::outputChanged);

    QTest::mouseClick(popover->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(changed.wait(kWaitMs));
    // echo ends its line with a newline, which is gone from the text kept by the popover.
    EXPECT_EQ(popover->gitOutput(), QStringLiteral("On branch main"));
    EXPECT_EQ(popover->width(), GitShortcutsPopover::kWideWidth);

    // Any button but status gives the blank output. It follows a run that showed text, so the test
    // sees the area being hidden again and the width going back, not just its starting state.
    QTest::mouseClick(popover->buttons()[2], Qt::LeftButton);
    ASSERT_TRUE(changed.wait(kWaitMs));
    EXPECT_FALSE(popover->showOutput());
    EXPECT_TRUE(popover->outputView()->isHidden());
    EXPECT_EQ(popover->width(), GitShortcutsPopover::kNarrowWidth);
    popover->close();
}

} // namespace
} // namespace tolva
