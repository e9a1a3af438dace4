/*
 * Tests cloning a repository from the welcome window at three levels: the model that runs git, the
 * sheet and window around it, and the view that shows git's output. CloneTest gives each test a
 * temporary folder with an "into" destination. Some tests run the real git against a local
 * repository or a loopback server; others put a scripted FakeProgram in its place to control
 * timing and output. A clone runs while the event loop turns, so the tests wait with qWaitFor and
 * then look at the model, the disk and, through /proc, whether processes are still alive.
 */
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/loopback_http_server.h"
#include "ui/kit/theme_manager.h"
#include "ui/onboarding/clone_output_view.h"
#include "ui/onboarding/clone_repository_sheet.h"
#include "ui/onboarding/welcome_clone_model.h"
#include "ui/onboarding/welcome_window.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Runs the real git to its end, in the current directory if no folder is given. A failed assertion
// leaves only this helper, not the test that called it.
void git(const QStringList& arguments, const QString& folder = QString()) {
    QProcess process;
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    process.start(QStringLiteral("git"), arguments);
    ASSERT_TRUE(process.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// A zombie counts as gone: whoever reaps orphans here may be slow to.
bool running(const QString& procFolder) {
    QFile stat(procFolder + QStringLiteral("/stat"));
    // The folder in /proc disappears with the process, so a failed open means it has ended.
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The line reads "pid (name) state ...", and the name may itself contain brackets or spaces,
    // so the search is for the last bracket. In "812 (sleep) Z 1" it is at index 10 and the state
    // at 12. A line without a bracket counts as running, so a waiting caller simply asks again.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

TEST(CloneRepository, FolderNamesComeFromTheLastPieceOfTheAddress) {
    // The name is what follows the last slash, after surrounding white space and a trailing slash
    // are dropped. Only a lower-case ".git" is removed, so "Repo.GIT" stays whole. Where nothing
    // is left, as with ".git" or "///", the name is "repository".
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/owner/repo.git", "repo"},
        {"https://example.com/owner/repo", "repo"},
        {"https://example.com/owner/repo/", "repo"},
        {"git@example.com:owner/repo.git", "repo"},
        {"repo.git", "repo"},
        {"https://example.com/owner/.git", "repository"},
        {"https://example.com/owner/Repo.GIT", "Repo.GIT"},
        {"///", "repository"},
        {"  https://example.com/a/b.git \n", "b"},
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(WelcomeCloneModel::repoName(QString::fromLatin1(address)), QString::fromLatin1(name))
            << address;
    }
}

class CloneTest : public testing::Test {
protected:
    CloneTest() { QDir().mkpath(into()); }
    QString into() const { return work.filePath(QStringLiteral("into")); }
    // Runs one clone to its end.
    void cloneAndWait(WelcomeCloneModel& model, const QString& address, QStringList* succeeded = nullptr) {
        // clone() returns while git is still running, and the wait turns the event loop until the
        // model is idle. A refused address leaves it idle at once. The callback keeps the pointer,
        // so the list has to outlive the run.
        model.clone(address, into(), [succeeded](const QString& folder) {
            if (succeeded) {
                succeeded->append(folder);
            }
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isCloning(); }, 30000));
    }

    test::ViewModelHarness h;
    QTemporaryDir work;
};

TEST_F(CloneTest, AFileAddressClonesWithProgressIntoTheWorkingDirectoryAndTheRecents) {
    const QString source = work.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    git({QStringLiteral("init"), QStringLiteral("-q"), source});
    QFile readme(source + QStringLiteral("/README"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("hello\n");
    readme.close();
    git({QStringLiteral("add"), QStringLiteral("README")}, source);
    // The identity is passed on the command line, so the commit does not depend on the git
    // settings of the machine.
    git({QStringLiteral("-c"), QStringLiteral("user.name=T"), QStringLiteral("-c"),
         QStringLiteral("user.email=t@t"), QStringLiteral("commit"), QStringLiteral("-q"),
         QStringLiteral("-m"), QStringLiteral("one")},
        source);
    // The name of the bare repository decides the destination: "shared.git" is cloned into
    // "into/shared".
    const QString bare = work.filePath(QStringLiteral("shared.git"));
    git({QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("--bare"), source, bare});

    ThemeManager theme{h.defaults};
    ChatViewModel& viewModel = h.start();
    WelcomeWindowView window(WelcomeWindowDependencies{.viewModel = viewModel,
                                                       .themeManager = theme,
                                                       .defaults = h.defaults,
                                                       .projectStore = h.projects,
                                                       .clock = h.clock});
    window.show();
    window.showCloneSheet();
    // The sheet is deleted during the test; the QPointer then turns null, which the handler and
    // the check at the end both use.
    QPointer<CloneRepositorySheet> sheet = window.cloneSheet();
    ASSERT_TRUE(sheet);
    sheet->destinationPicker()->setPath(into());
    // The spaces and the line break around the address have to be trimmed for the clone to work.
    sheet->addressField()->setText(QStringLiteral("  file://") + bare + QStringLiteral("\n"));
    // Stays at -1 until the first change signal that finds the model idle, and then keeps the
    // number of output pieces seen so far. A result above 0 means that output arrived before the
    // end was announced, not all after it.
    int piecesBeforeTheEnd = -1;
    QSignalSpy pieces(&sheet->model(), &WelcomeCloneModel::outputAppended);
    QObject::connect(&sheet->model(), &WelcomeCloneModel::changed, &window, [&] {
        if (sheet && !sheet->model().isCloning() && piecesBeforeTheEnd < 0) {
            piecesBeforeTheEnd = static_cast<int>(pieces.count());
        }
    });
    sheet->cloneButton()->click();
    const QString destination = into() + QStringLiteral("/shared");
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewModel.workingDirectory() == destination; }, 30000));
    EXPECT_GT(piecesBeforeTheEnd, 0) << "git's progress shows while it runs";
    // Waiting in a test does not reliably carry out deleteLater(), so the pending deletions are
    // delivered by hand before the sheet is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/README")));
    ASSERT_FALSE(h.projects.recents().isEmpty());
    EXPECT_EQ(h.projects.recents().first().rootPath, destination);
}

TEST_F(CloneTest, RefusedAddressesAndDestinationsRunNothing) {
    // Stands in for git and would succeed, so a clone that got through would be recorded in
    // invocations() and reach the failing callback.
    test::FakeProgram fakeGit(QStringLiteral("git"), QStringLiteral("exit 0"));
    QDir().mkpath(into() + QStringLiteral("/folder"));
    QFile file(into() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString previous = QDir::currentPath();
    // A relative "touch X" would write to the current directory. Moving it into the temporary
    // folder makes such a file land where the last checks look for it; the old directory is
    // restored after the loop.
    QDir::setCurrent(work.path());
    // The first two names are already taken in the destination, by a folder and by a file. The
    // third begins with dashes, so git would read it as an option and not as an address.
    for (const QString& address :
         {QStringLiteral("https://example.com/o/folder.git"), QStringLiteral("https://example.com/o/file"),
          QStringLiteral("--upload-pack=touch X")}) {
        SCOPED_TRACE(address.toStdString());
        WelcomeCloneModel model;
        model.clone(address, into(), [](const QString&) { ADD_FAILURE() << "no clone may succeed"; });
        // Checked without turning the event loop: a refusal has to be complete, with its message,
        // when clone() returns.
        EXPECT_FALSE(model.isCloning());
        EXPECT_TRUE(model.failed());
        EXPECT_FALSE(model.output().isEmpty());
    }
    QDir::setCurrent(previous);
    EXPECT_TRUE(fakeGit.invocations().isEmpty());
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("X"))));
    EXPECT_FALSE(QFile::exists(into() + QStringLiteral("/X")));
}

TEST_F(CloneTest, AnHttpRemoteAskingForCredentialsFailsAtOnce) {
    test::LoopbackHttpServer server;
    server.setHandler([](const test::RecordedRequest&) {
        // The 401 with a Basic challenge is what makes git want a user name and password.
        return test::ScriptedResponse::text(401, "no").withHeader("WWW-Authenticate", "Basic realm=\"x\"");
    });
    WelcomeCloneModel model;
    // A prompt for credentials would never end the clone: its failure is the check.
    cloneAndWait(model, server.url(QStringLiteral("/owner/repo.git")).toString());
    EXPECT_TRUE(model.failed());
    EXPECT_FALSE(QFile::exists(into() + QStringLiteral("/repo/.git")));
}

TEST_F(CloneTest, ATimeOutEndsGitsWholeGroupAndASplitCharacterArrivesWhole) {
    const QString pidFile = work.filePath(QStringLiteral("child.pid"));
    // The shell ignores TERM, and its background sleep inherits that, so TERM alone ends neither.
    // The two bytes of "é", octal 303 and 251, are written 0.3 seconds apart to reach the model in
    // separate reads. The final wait keeps the script running into the time limit of one second.
    test::FakeProgram fakeGit(QStringLiteral("git"), QStringLiteral("trap '' TERM\n"
                                                                    "sleep 60 &\n"
                                                                    "echo $! > '%1'\n"
                                                                    "printf 'caf\\303' >&2\n"
                                                                    "sleep 0.3\n"
                                                                    "printf '\\251 ok' >&2\n"
                                                                    "wait\n")
                                                         .arg(pidFile));
    WelcomeCloneModel model(Clock::system(), 1s);
    cloneAndWait(model, QStringLiteral("https://example.com/o/slow.git"));
    // Decoding each read on its own would put replacement characters where the "é" belongs.
    EXPECT_TRUE(model.output().startsWith(QStringLiteral("caf\u00e9 ok"))) << model.output().toStdString();
    EXPECT_TRUE(model.output().endsWith(WelcomeCloneModel::kTimedOutLine + WelcomeCloneModel::kCancelledLine))
        << model.output().toStdString();
    EXPECT_TRUE(model.failed());
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(pid.readAll().trimmed());
    // The sleep would last 60 seconds by itself, so its end within 5 means that it was killed
    // along with the script.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(proc); }, 5000)) << "the child of git is gone too";
}

TEST_F(CloneTest, ClosingTheSheetEndsTheRun) {
    const QString pidFile = work.filePath(QStringLiteral("git.pid"));
    // exec turns the shell into the sleep without changing the process id, so the number in the
    // file stays that of the running process.
    test::FakeProgram fakeGit(QStringLiteral("git"),
                              QStringLiteral("echo $$ > '%1'\nexec sleep 60\n").arg(pidFile));
    ThemeManager theme{h.defaults};
    auto* sheet = new CloneRepositorySheet([](const QString&) { ADD_FAILURE(); }, theme, nullptr);
    sheet->destinationPicker()->setPath(into());
    sheet->addressField()->setText(QStringLiteral("https://example.com/o/r.git"));
    sheet->cloneButton()->click();
    // The redirection creates the file before echo writes to it, so existence alone is not enough;
    // the size shows that the id is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pidFile) && QFile(pidFile).size() > 0; }, 10000));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString proc = QStringLiteral("/proc/") + QString::fromLatin1(pid.readAll().trimmed());
    // The id has been read by now, and the run is still under way. Deleting the sheet must end it
    // well before the 60 seconds are over, without the success callback being called.
    delete sheet;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(proc); }, 8000));
}

TEST(CloneOutputViewTest, ACarriageReturnStartsTheLineAgainWhereverThePiecesBreak) {
    struct Case {
        const char* name;
        QStringList pieces;
        QString shown;
    };
    // A carriage return does not clear the line by itself; the text after it does. That is why
    // "abc\r\n" keeps "abc", and why "two\rtwo b" ends as "two b". The pieces are cut before,
    // after and between these characters, so the view has to remember a pending return from one
    // append() to the next.
    const Case cases[] = {
        {"progress counts up in place",
         {u"Receiving 1%\rReceiving 2%\r"_s, u"Receiving 3%, done.\n"_s},
         u"Receiving 3%, done.\n"_s},
        {"a line ended by CR LF keeps its text", {u"abc\r\n"_s}, u"abc\n"_s},
        {"CR and LF in different pieces", {u"abc\r"_s, u"\nnext"_s}, u"abc\nnext"_s},
        {"finished lines stay", {u"one\ntwo\rtwo b\n"_s, u"three"_s}, u"one\ntwo b\nthree"_s},
        {"text after CR replaces a line in later pieces",
         {u"Counting 5"_s, u"0%\r"_s, u"Counting 99%"_s},
         u"Counting 99%"_s},
    };
    UserDefaults defaults{QStringLiteral("/nonexistent/defaults.json")};
    ThemeManager theme{defaults};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloneOutputView view(theme);
        for (const QString& piece : c.pieces) {
            view.append(piece);
        }
        EXPECT_EQ(view.text(), c.shown);
        // Replacing drops all that was shown, including a last line without an end such as
        // "Counting 99%", and nothing of it may mix into the new text.
        view.replace(u"fatal: repository not found\n"_s);
        EXPECT_EQ(view.text(), u"fatal: repository not found\n"_s);
    }
}

} // namespace
} // namespace tolva
