// The git panel over its own service and real git in temporary repositories: what
// each section shows, when Commit and the branch button are on, what the buttons
// hand the service, and screenshots of the panel clean, in error and filled.

#include "panel_fixtures.h"
#include "panel_screenshot.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/git_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::git;
using test::waitUntil;
using test::writeFile;

// Sends the events straight to the widget, so no real pointer is involved. sendEvent returns after
// delivery, so callers can check the effect on the next line.
void hover(QWidget& widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&widget, &leave);
    }
}

class GitPanelTest : public ::testing::Test {
protected:
    // Tests change files, branches and the index, so each starts with a repository of its own
    // holding one commit, in a temporary folder that is removed afterwards.
    void SetUp() override {
        repo = dir.filePath(u"repo"_qs);
        test::initCommittedRepository(repo);
    }

    // Files and index should be prepared before this call, because the view loads the repository's
    // state here; later changes made by calling git need reload(). When loading has ended, one
    // more round of events lets the widgets catch up with the service.
    std::unique_ptr<GitPanelView> makeView(const QString& folder) {
        auto view = std::make_unique<GitPanelView>(theme, folder);
        view->resize(320, 520);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
        QCoreApplication::processEvents();
        return view;
    }

    // Reloads and waits for the new state.
    static void reload(GitPanelView& view) {
        view.service().refresh();
        ASSERT_TRUE(waitUntil([&] { return !view.service().isLoading(); }));
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    QString repo;
    ThemeManager theme;
};

TEST_F(GitPanelTest, ACleanTreeShowsOnlyItsMarkAndAnEmptyBranchADash) {
    const auto view = makeView(repo);
    EXPECT_EQ(view->changesState(), u"clean"_qs);
    EXPECT_FALSE(view->commitAreaShown());
    EXPECT_EQ(view->branchLabel().text(), u"main"_qs);
    test::savePanelScreenshot(*view, u"git_panel_clean"_qs);

    // The parent folder is not a repository, so there is no branch to name and the label falls
    // back to a dash.
    view->setWorkingDirectory(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !view->service().isLoading(); }));
    EXPECT_EQ(view->branchLabel().text(), u"—"_qs);
}

TEST_F(GitPanelTest, GroupsAndCommitEnablementFollowTheIndex) {
    // Two committed files are changed and a new folder is added, which makes the three entries
    // expected below.
    writeFile(repo + u"/README.md"_qs, "changed\n");
    writeFile(repo + u"/src/app/main.c"_qs, "changed\n");
    writeFile(repo + u"/newdir/inner.txt"_qs);
    const auto view = makeView(repo);
    // Only unstaged: the "Changes" group with Stage All; Commit stays off.
    EXPECT_EQ(view->groupHeaders(), QStringList{u"Changes 3"_qs});
    ASSERT_NE(view->stageAllButton(), nullptr);
    // With a message but nothing staged Commit must stay off, so the text alone is not enough.
    view->commitField().setText(u"message"_qs);
    EXPECT_FALSE(view->commitButton().isEnabled());
    QStringList shown;
    for (GitChangeRow* row : view->unstagedRows()) {
        shown.append(row->shownText());
    }
    // The new folder is one entry under its own name, since git reports an untracked folder rather
    // than the files in it; it comes after the tracked files.
    EXPECT_EQ(shown, (QStringList{u"README.md"_qs, u"src/app/main.c"_qs, u"newdir"_qs}));

    git(repo, {u"add"_qs, u"README.md"_qs});
    // Written again after being staged, so README.md now differs both between commit and index and
    // between index and working tree.
    writeFile(repo + u"/README.md"_qs, "changed twice\n");
    reload(*view);
    // A file changed in both the index and the tree is listed once, as staged.
    EXPECT_EQ(view->groupHeaders(), (QStringList{u"Staged Changes 1"_qs, u"Changes 2"_qs}));
    ASSERT_EQ(view->stagedRows().size(), 1);
    EXPECT_EQ(view->stagedRows()[0]->change().path, u"README.md"_qs);

    struct Case {
        QString message;
        bool enabled;
    };
    // With a change staged, the message just has to be non-empty: three blanks are enough to turn
    // Commit on.
    for (const Case& c : {Case{QString(), false}, Case{u"   "_qs, true}, Case{u"Fix"_qs, true}}) {
        view->commitField().setText(c.message);
        EXPECT_EQ(view->commitButton().isEnabled(), c.enabled) << c.message.toStdString();
    }

    git(repo, {u"add"_qs, u"-A"_qs});
    reload(*view);
    // Once staged, the new folder counts by its file, so README.md, main.c and inner.txt make
    // three. Nothing is left to stage, and the Stage All button goes away.
    EXPECT_EQ(view->groupHeaders(), QStringList{u"Staged Changes 3"_qs});
    EXPECT_EQ(view->stageAllButton(), nullptr);
    test::savePanelScreenshot(*view, u"git_panel_filled"_qs);

    // Blanks go to git unchanged, and the field empties at once.
    view->commitField().setText(u"  spaced  "_qs);
    view->commitButton().click();
    EXPECT_TRUE(view->commitField().text().isEmpty());
    // The commit runs on after the click, so an emptied list of changes is the sign that it went
    // through and the state was read again.
    ASSERT_TRUE(waitUntil([&] { return view->service().changes().isEmpty(); }));
    QCoreApplication::processEvents();
    view->setSelectedSection(GitPanelView::GitSection::history);
    // The repository's first commit and the one just made.
    EXPECT_EQ(view->historyRows().size(), 2);
    EXPECT_TRUE(view->historyRows().first().endsWith(u" spaced"_qs)) << "git itself trims a message";
    EXPECT_EQ(view->changesState(), u"clean"_qs);
}

// git prints such names C-quoted ("\303\251.txt", a -> "b"): the rows show them
// decoded, a rename as "old → new", and a tab written out rather than as space.
TEST_F(GitPanelTest, RowsShowDecodedNamesAndRenamesWithAnArrow) {
    // These two are committed before being changed, so they appear later as modified files; the
    // two names written after them stay untracked.
    writeFile(repo + u"/dir/\u00e9 x.txt"_qs);
    writeFile(repo + u"/sp ace.txt"_qs);
    git(repo, {u"add"_qs, u"-A"_qs});
    git(repo, {u"commit"_qs, u"-q"_qs, u"-m"_qs, u"Names"_qs});
    writeFile(repo + u"/dir/\u00e9 x.txt"_qs, "changed\n");
    writeFile(repo + u"/sp ace.txt"_qs, "changed\n");
    writeFile(repo + u"/\u00e9.txt"_qs);
    writeFile(repo + u"/tab\there.txt"_qs);
    // git mv updates the index at once, so both renames show up as staged.
    git(repo, {u"mv"_qs, u"src/app/main.c"_qs, u"src/app/entry.c"_qs});
    // git mv does not create the target's folder, so it has to exist first.
    QDir(repo).mkpath(u"docs"_qs);
    git(repo, {u"mv"_qs, u"README.md"_qs, u"docs/read me.md"_qs});
    const auto view = makeView(repo);
    const auto shown = [](const QList<GitChangeRow*>& rows) {
        QStringList texts;
        for (const GitChangeRow* row : rows) {
            texts.append(row->shownText());
        }
        return texts;
    };
    EXPECT_EQ(shown(view->stagedRows()),
              (QStringList{u"README.md \u2192 docs/read me.md"_qs, u"src/app/main.c \u2192 entry.c"_qs}))
        << "a rename in one folder shows the folder once";
    ASSERT_EQ(view->stagedRows().size(), 2);
    // The row's second label holds the folder, apart from the file name.
    EXPECT_EQ(view->stagedRows()[1]->findChildren<QLabel*>().value(1)->text(), u"src/app/"_qs);
    // Modified files come first, then untracked ones, both by name. The accented name ends its
    // group because its bytes sort after plain ASCII, and the tab is shown as a backslash and a t.
    EXPECT_EQ(shown(view->unstagedRows()), (QStringList{u"dir/\u00e9 x.txt"_qs, u"sp ace.txt"_qs,
                                                        u"tab\\there.txt"_qs, u"\u00e9.txt"_qs}));

    // The decoded rows still stage the files git named.
    GitChangeRow* accented = view->unstagedRows().constLast();
    // The button is shown while the pointer is over the row, so hovering comes before the click.
    hover(*accented, true);
    accented->toggleButton().click();
    // The two renames and the accented file make three.
    ASSERT_TRUE(waitUntil([&] { return view->stagedRows().size() == 3; }));
    EXPECT_TRUE(shown(view->stagedRows()).contains(u"\u00e9.txt"_qs));
}

TEST_F(GitPanelTest, TheStageButtonShowsOnHoverAndStagesThatRow) {
    writeFile(repo + u"/newdir/inner.txt"_qs);
    const auto view = makeView(repo);
    ASSERT_EQ(view->unstagedRows().size(), 1);
    GitChangeRow* row = view->unstagedRows()[0];
    // The entry is the new folder itself, directly under the repository, so it has no folder part.
    EXPECT_EQ(row->change().directory(), QString());
    // Asks about visibility within the row, so the answer does not depend on whether the widgets
    // around it are showing.
    EXPECT_FALSE(row->toggleButton().isVisibleTo(row));
    hover(*row, true);
    EXPECT_TRUE(row->toggleButton().isVisibleTo(row));
    EXPECT_EQ(row->toggleButton().toolTip(), u"Stage"_qs);
    row->toggleButton().click();
    ASSERT_TRUE(waitUntil([&] { return view->stagedRows().size() == 1; }));
    // Staging the folder's entry brings up the file inside it: git lists staged content file by
    // file.
    EXPECT_EQ(view->stagedRows()[0]->change().path, u"newdir/inner.txt"_qs);
    // The staged row is fetched from the view again, because the lists are refilled after staging
    // and the earlier pointer belongs to the unstaged list.
    hover(*view->stagedRows()[0], true);
    EXPECT_EQ(view->stagedRows()[0]->toggleButton().toolTip(), u"Unstage"_qs);
    hover(*view->stagedRows()[0], false);
    EXPECT_FALSE(view->stagedRows()[0]->toggleButton().isVisibleTo(view->stagedRows()[0]));
}

TEST_F(GitPanelTest, BranchesListLocalOnesWithSwitchWhereGitAllowsIt) {
    // Three local branches come about: main is checked out here, feature is free, and elsewhere is
    // checked out in a second worktree.
    git(repo, {u"branch"_qs, u"feature"_qs});
    git(repo,
        {u"worktree"_qs, u"add"_qs, u"-q"_qs, dir.filePath(u"other-tree"_qs), u"-b"_qs, u"elsewhere"_qs});
    // Writes a remote-tracking ref by hand, without a real remote; it must not appear among the
    // listed branches.
    git(repo, {u"update-ref"_qs, u"refs/remotes/origin/main"_qs, u"HEAD"_qs});
    const auto view = makeView(repo);
    view->setSelectedSection(GitPanelView::GitSection::branches);
    EXPECT_EQ(view->sectionPicker().currentIndex(), 2);
    EXPECT_EQ(view->branchRows(), (QStringList{u"elsewhere"_qs, u"feature"_qs, u"main"_qs}));
    EXPECT_EQ(view->switchButton(u"main"_qs), nullptr);
    // git refuses to check out a branch that another worktree has checked out, so no switch button
    // is offered, just as for the current branch.
    EXPECT_EQ(view->switchButton(u"elsewhere"_qs), nullptr);
    ASSERT_NE(view->switchButton(u"feature"_qs), nullptr);

    EXPECT_FALSE(view->createBranchButton().isEnabled());
    view->newBranchField().setText(u"topic"_qs);
    view->commitField().setText(u"kept"_qs);
    // Going to another section and back must not lose what was typed in either field.
    view->setSelectedSection(GitPanelView::GitSection::changes);
    view->setSelectedSection(GitPanelView::GitSection::branches);
    EXPECT_EQ(view->newBranchField().text(), u"topic"_qs);
    EXPECT_EQ(view->commitField().text(), u"kept"_qs);
    view->createBranchButton().click();
    EXPECT_TRUE(view->newBranchField().text().isEmpty());
    // Creating a branch also switches to it, which the label shows once git is done.
    ASSERT_TRUE(waitUntil([&] { return view->branchLabel().text() == u"topic"_qs; }));
    // Lets the branch list catch up with the new state before a button is looked up in it and
    // clicked.
    QCoreApplication::processEvents();
    view->switchButton(u"feature"_qs)->click();
    ASSERT_TRUE(waitUntil([&] { return view->branchLabel().text() == u"feature"_qs; }));
}

TEST_F(GitPanelTest, WithoutGitThePanelSaysSo) {
    const QByteArray path = qgetenv("PATH");
    // PATH belongs to the whole process. makeView waits until loading has ended, so the failed
    // search for git falls inside this stretch, and the old value is put back before any check so
    // that later tests find git again.
    qputenv("PATH", "/nonexistent");
    const auto view = makeView(repo);
    qputenv("PATH", path);
    EXPECT_EQ(view->changesState(), u"error"_qs);
    EXPECT_EQ(view->shownError(), u"git is not installed"_qs);
    test::savePanelScreenshot(*view, u"git_panel_error"_qs);
}

} // namespace
} // namespace tolva
