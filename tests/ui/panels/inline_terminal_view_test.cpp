// The terminal panel over a real terminal service running zsh: tabs, the
// running marks, keys, leaving and coming back, and a screenshot.

#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "ui/kit/spinner.h"
#include "ui/panels/inline_terminal_view.h"
#include "ui/panels/terminal_output_model.h"
#include "ui/shown_picture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::waitUntil;

// Drives the terminal panel with simulated keys and clicks, then reads the outcome from both its
// widgets and the service beneath. The fixture owns the service and a view only borrows it, so
// sessions outlive a view, and a test can drop one view and build another over the same sessions.
// Commands run in real shell processes, so whatever depends on a process or on tabs being redrawn
// is polled with waitUntil, while effects expected within the call are checked at once.
class InlineTerminalViewTest : public ::testing::Test {
protected:
    std::unique_ptr<InlineTerminalView> makeView() {
        // The callback reads `folder` when the view asks for it, so a test that wants another
        // folder must set it before calling makeView, as Screenshot does.
        auto view = std::make_unique<InlineTerminalView>(service, [this] { return folder; });
        view->resize(420, 320);
        view->show();
        // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QCoreApplication::processEvents();
        return view;
    }
    QList<QAbstractButton*> tabs(const InlineTerminalView& view) const {
        // Searches anew on each call, so a caller polling in waitUntil sees tabs added or removed
        // in the meantime.
        return view.tabBar().findChildren<QAbstractButton*>(QStringLiteral("TerminalTab"));
    }
    int closeButtons(const InlineTerminalView& view) const {
        return int(view.tabBar().findChildren<QAbstractButton*>(QStringLiteral("CloseTab")).size());
    }
    bool runningDot(const InlineTerminalView& view) const {
        return !view.tabBar().findChildren<QWidget*>(QStringLiteral("RunningDot")).isEmpty();
    }
    // Submits as a user would, through the field's own Return handling, which service.runCommand
    // bypasses.
    void type(InlineTerminalView& view, const QString& text) {
        QTest::keyClicks(&view.inputField(), text);
        QTest::keyClick(&view.inputField(), Qt::Key_Return);
    }
    QString path(const QString& name) const { return work.filePath(name); }

    test::TemporaryHome home;
    QTemporaryDir work;
    // Initialised from `work`, and `service` below from `clock`, so these members must keep their
    // order of declaration.
    QString folder = work.path();
    ManualClock clock;
    TerminalService service{clock};
};

TEST_F(InlineTerminalViewTest, TheFirstAppearanceOpensASessionInTheChatsFolder) {
    auto view = makeView();
    // Checked without waiting: the session exists by the time the view has been shown.
    ASSERT_EQ(service.sessions().size(), 1);
    EXPECT_EQ(service.activeSession()->workingDirectory, work.path());
    EXPECT_FALSE(view->showsEmptyState());
    EXPECT_TRUE(waitUntil([&] { return tabs(*view).size() == 1; }));
    EXPECT_EQ(closeButtons(*view), 0) << "the last session cannot be closed";

    // Leaving the panel keeps the window's sessions; coming back shows them.
    service.createSession(QString());
    // The session just created is the active one, so the command lands there and not in the first.
    service.runCommand(QStringLiteral("echo kept"));
    ASSERT_TRUE(waitUntil([&] { return !service.activeSession()->isRunning; }));
    view.reset();
    const auto again = makeView();
    // Still two: a view that finds sessions opens none of its own.
    EXPECT_EQ(service.sessions().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return tabs(*again).size() == 2 && closeButtons(*again) == 2; }));
    // Row 0 is the command itself and row 1 its output, read back from the service by a view that
    // was not there when it ran.
    EXPECT_EQ(again->outputModel().rowCount(), 2);
    EXPECT_EQ(again->outputModel().index(1).data().toString(), u"kept"_qs);

    // Index 0 both times, because the remaining session moves down to 0 after the first close. The
    // service can close the last session even though the tab bar offers no button for it.
    service.closeSession(0);
    service.closeSession(0);
    EXPECT_TRUE(again->showsEmptyState());
}

TEST_F(InlineTerminalViewTest, ARunningCommandShowsItsMarksUntilItsEndIsRecorded) {
    const auto view = makeView();
    // The loop holds the command open until the file `go` exists, so the test decides when it ends
    // and cannot miss the marks of a short run.
    type(*view, QStringLiteral("echo started; while [ ! -e '%1' ]; do sleep 0.01; done; echo done >&2")
                    .arg(path(QStringLiteral("go"))));
    EXPECT_EQ(view->inputField().text(), QString()) << "the field empties on Return";
    // The command and `started` make two rows while the loop still runs, so output arrives before
    // the command ends.
    ASSERT_TRUE(waitUntil([&] { return view->outputModel().rowCount() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return runningDot(*view); }));
    EXPECT_TRUE(view->interruptButton().isVisible());
    EXPECT_TRUE(view->spinner().isVisible());
    // A command submitted while one runs runs too.
    type(*view, QStringLiteral("echo beside"));

    // Opening for writing creates the file, and its existence is all the loop waits for.
    QFile(path(QStringLiteral("go"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitUntil([&] { return !service.activeSession()->isRunning; }));
    EXPECT_TRUE(waitUntil([&] { return !runningDot(*view); }));
    EXPECT_FALSE(view->interruptButton().isVisible());
    EXPECT_FALSE(view->spinner().isVisible());
    // Two command rows plus `started`, `beside` and `done` make five, in whatever order the last
    // two arrive.
    EXPECT_EQ(view->outputModel().rowCount(), 5);

    // An empty field does nothing; clearing empties the list, and output starts at the top.
    QTest::keyClick(&view->inputField(), Qt::Key_Return);
    EXPECT_EQ(view->outputModel().rowCount(), 5);
    QTest::mouseClick(view->findChild<QAbstractButton*>(QStringLiteral("ClearButton")), Qt::LeftButton);
    EXPECT_EQ(view->outputModel().rowCount(), 0);
    type(*view, QStringLiteral("echo top"));
    ASSERT_TRUE(waitUntil([&] { return view->outputModel().rowCount() == 2; }));
    EXPECT_EQ(view->outputModel().index(1).data().toString(), u"top"_qs);
}

TEST_F(InlineTerminalViewTest, KeysOpenInterruptAndRecall) {
    const auto view = makeView();
    QLineEdit& input = view->inputField();
    type(*view, QStringLiteral("cd /"));
    type(*view, QStringLiteral("sleep 100"));
    // No wait here: the session counts as running as soon as Return has been handled.
    ASSERT_TRUE(service.activeSession()->isRunning);
    // Return emptied the field, so nothing is selected and Ctrl+C goes to the command.
    QTest::keyClick(&input, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !service.activeSession()->isRunning; }));
    // The interrupted run ends with a status line.
    EXPECT_EQ(service.activeSession()->outputLines.last().kind, TerminalLine::Kind::status);

    // Up walks from the newest command to the oldest. From `cd /` the first Down returns to `sleep
    // 100`, and the second steps past the newest to an empty field.
    QTest::keyClick(&input, Qt::Key_Up);
    EXPECT_EQ(input.text(), u"sleep 100"_qs);
    QTest::keyClick(&input, Qt::Key_Up);
    EXPECT_EQ(input.text(), u"cd /"_qs);
    QTest::keyClick(&input, Qt::Key_Down);
    QTest::keyClick(&input, Qt::Key_Down);
    EXPECT_EQ(input.text(), QString());

    // With text selected in the field, Ctrl+C copies it instead.
    QTest::keyClicks(&input, QStringLiteral("pick me"));
    input.selectAll();
    QTest::keyClick(&input, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"pick me"_qs);

    QTest::keyClick(&input, Qt::Key_T, Qt::ControlModifier);
    ASSERT_EQ(service.sessions().size(), 2);
    EXPECT_EQ(service.activeSessionIndex(), 1);
    // The new session starts in the folder from the callback, although the first session has run
    // `cd /`.
    EXPECT_EQ(service.activeSession()->workingDirectory, work.path());

    // A tab click shows its session.
    ASSERT_TRUE(waitUntil([&] { return tabs(*view).size() == 2; }));
    // The wait above matters: first() needs a tab to exist.
    QTest::mouseClick(tabs(*view).first(), Qt::LeftButton);
    EXPECT_EQ(service.activeSessionIndex(), 0);
    EXPECT_EQ(view->outputModel().sessionId(), service.sessions().first().id);
}

TEST_F(InlineTerminalViewTest, ThePromptAbbreviatesHomeOnlyAtAFolderBoundary) {
    // Hides the fixture's `home`; promptFolder takes the home folder as an argument, so no real
    // folder is involved.
    const QString home = QStringLiteral("/home/ann");
    // `/home/ann2` begins with the same characters as the home folder, but the next one is `2` and
    // not a slash, so it stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/ann", "~"},
        {"/home/ann/src/app", "~/src/app"},
        {"/home/ann2", "/home/ann2"},
        {"/home/annex/x", "/home/annex/x"},
        {"/", "/"},
        {"/home", "/home"},
    };
    for (const auto& [path, shown] : cases) {
        EXPECT_EQ(InlineTerminalView::promptFolder(QString::fromLatin1(path), home),
                  QString::fromLatin1(shown))
            << path;
    }
    // A slash at the end of the home folder changes nothing: the result is `~/x`, not `~x`.
    EXPECT_EQ(InlineTerminalView::promptFolder(u"/home/ann/x"_qs, u"/home/ann/"_qs), u"~/x"_qs);
}

TEST_F(InlineTerminalViewTest, Screenshot) {
    // Must exist before makeView, which opens the first session in it.
    QDir().mkpath(home.file(QStringLiteral("project")));
    folder = home.file(QStringLiteral("project"));
    const auto view = makeView();
    service.runCommand(
        QStringLiteral("printf 'building\\nwarning: unused\\n'; echo 'error: failed' >&2; exit 2"));
    ASSERT_TRUE(waitUntil([&] { return !service.activeSession()->isRunning; }));
    service.createSession(folder);
    // Creating the second session made it active, so the first is chosen again to have its output
    // in the picture.
    service.setActiveSessionIndex(0);
    ASSERT_TRUE(waitUntil([&] { return tabs(*view).size() == 2; }));
    QCoreApplication::processEvents();
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    const QImage picture = view->grab().toImage();
    // The output list draws its rows from the model: the first session's run, both streams.
    QStringList rows;
    for (int row = 0; row < view->outputModel().rowCount(); ++row) {
        rows.append(view->outputModel().index(row).data().toString());
    }
    test::expectPictureShows(*view, picture, {QStringLiteral("building"), QStringLiteral("error: failed")},
                             rows);
    EXPECT_TRUE(picture.save(shots + QStringLiteral("/terminal_panel.png")));
}

} // namespace
} // namespace tolva
