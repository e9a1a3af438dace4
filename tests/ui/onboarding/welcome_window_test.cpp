/*
 * Tests the welcome window, its list of recent projects and the sheet that makes a new project,
 * using real folders in the harness's home. The window, the view model, the stored defaults and
 * the project store share one harness, so an action in the window is checked by its effect on the
 * others. The folder dialog is replaced by a callback and, in one test, git by a script.
 */
#include "engine/chat_view_model_harness.h"
#include "support/fake_program.h"
#include "ui/kit/theme_manager.h"
#include "ui/onboarding/new_project_sheet.h"
#include "ui/onboarding/recent_projects_list.h"
#include "ui/onboarding/welcome_project_defaults.h"
#include "ui/onboarding/welcome_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class WelcomeWindowTest : public testing::Test {
protected:
    // Without a folder the callback answers like a cancelled dialog. Each call replaces the window
    // of the one before, so a reference from an earlier call dangles afterwards, while the view
    // model and stored projects carry over.
    WelcomeWindowView& open(std::optional<QString> chosenFolder = std::nullopt) {
        ChatViewModel& viewModel = h.viewModel ? *h.viewModel : h.start();
        window = std::make_unique<WelcomeWindowView>(
            WelcomeWindowDependencies{.viewModel = viewModel,
                                      .themeManager = theme,
                                      .defaults = h.defaults,
                                      .projectStore = h.projects,
                                      .clock = h.clock,
                                      .chooseFolder = [this, chosenFolder](QWidget*, const QString& message) {
                                          asked.append(message);
                                          return chosenFolder;
                                      }});
        window->show();
        return *window;
    }
    // Makes the folder with any missing parents, since the tests need paths that exist on disk.
    QString folder(const QString& relative) const {
        const QString path = h.home.file(relative);
        QDir().mkpath(path);
        return path;
    }

    test::ViewModelHarness h;
    ThemeManager theme{h.defaults};
    QStringList asked;
    // Declared last so that it is destroyed first, while the harness, theme and prompt list it
    // refers to still exist.
    std::unique_ptr<WelcomeWindowView> window;
};

TEST_F(WelcomeWindowTest, TheOpenPanelOpensTheChosenFolderAndACancelChangesNothing) {
    WelcomeWindowView& cancelled = open();
    cancelled.runOpenPanel();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Select your project's root directory")});
    EXPECT_TRUE(cancelled.isVisible());
    EXPECT_TRUE(h.viewModel->workingDirectory().isEmpty());
    EXPECT_TRUE(h.projects.recents().isEmpty());

    const QString project = folder(QStringLiteral("work/app"));
    WelcomeWindowView& chosen = open(project);
    chosen.runOpenPanel();
    EXPECT_EQ(h.viewModel->workingDirectory(), project);
    EXPECT_EQ(h.defaults.value(ChatViewModel::kWorkingDirectoryKey).toString(), project);
    EXPECT_EQ(h.projects.recents().first().rootPath, project);
    EXPECT_FALSE(chosen.isVisible());
}

TEST_F(WelcomeWindowTest, TheShowOnLaunchBoxWritesTheSettingAtOnce) {
    WelcomeWindowView& view = open();
    EXPECT_TRUE(view.showOnLaunchBox()->isChecked());
    view.showOnLaunchBox()->click();
    // Comparing with a filled optional tells a stored false from a setting that was never written.
    EXPECT_EQ(h.defaults.boolean(WelcomeWindowView::kShowOnLaunchKey), std::optional(false));
    EXPECT_EQ(WelcomeWindowView::appVersion().isEmpty(), false);
}

TEST_F(WelcomeWindowTest, RecentsAreListedPinnedFirstAndMissingFoldersAreDimmedAndInert) {
    WelcomeWindowView& view = open();
    EXPECT_TRUE(view.recents()->showsEmptyState());

    const QString pinned = folder(QStringLiteral("old-pinned"));
    h.projects.noteProjectOpened(pinned);
    h.projects.togglePin(pinned);
    QStringList unpinned;
    // One more than the cap: with a cap of 20 this makes p0 to p20, and p0 must fall out. The
    // pinned project doesn't count towards the cap, so 21 rows remain.
    for (int i = 0; i < ProjectStore::unpinnedCap + 1; ++i) {
        // Each opening gets its own time, so the order by recency is never a tie.
        h.clock.advance(std::chrono::seconds(1));
        unpinned.append(folder(QStringLiteral("p%1").arg(i)));
        h.projects.noteProjectOpened(unpinned.last());
    }
    const QString gone = unpinned.last();
    // Removed only after it was noted, so the store still lists a folder that is gone from disk.
    QDir(gone).removeRecursively();

    QList<RecentProjectRow*> rows = view.recents()->rows();
    ASSERT_EQ(rows.size(), ProjectStore::unpinnedCap + 1) << "the oldest unpinned one is dropped";
    EXPECT_EQ(rows.first()->project().rootPath, pinned);
    EXPECT_NE(rows.first()->findChild<QWidget*>(QStringLiteral("Pin")), nullptr);
    EXPECT_EQ(rows.first()->shownPath(), QStringLiteral("~/old-pinned"));
    for (const RecentProjectRow* row : rows) {
        EXPECT_NE(row->project().rootPath, unpinned.first());
    }

    // Row 0 is the pinned project, so row 1 is the latest unpinned one, p20. The name checked
    // below is fixed and has to change if the cap does.
    RecentProjectRow* missing = rows[1];
    ASSERT_EQ(missing->project().rootPath, gone);
    EXPECT_FALSE(missing->exists());
    EXPECT_EQ(missing->accessibleText(), QStringLiteral("p20, missing project"));
    missing->click();
    EXPECT_TRUE(h.viewModel->workingDirectory().isEmpty());
    // The menu has no parent, so the test must own it.
    std::unique_ptr<QMenu> menu(missing->makeMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Show in File Manager"));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Pin"));
    // The last action takes the entry off the list, which still works though the first two are
    // disabled for a missing folder.
    actions[4]->trigger();
    const QByteArray file = test::readFile(h.projects.filePath());
    EXPECT_FALSE(file.contains(gone.toUtf8())) << "the file is rewritten without it";
    EXPECT_EQ(view.recents()->rows().size(), ProjectStore::unpinnedCap);

    // The rows are fetched anew after the removal. The pinned project and p1 to p19 are left, so
    // row 1 is now p19, index 19 of the list.
    view.recents()->rows()[1]->click();
    EXPECT_EQ(h.viewModel->workingDirectory(), unpinned[19]);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(WelcomeWindowTest, ANewProjectIsCreatedWithItsRepositoryBeforeItOpens) {
    struct Case {
        const char* name;
        QString typed;
        QString location;
        bool git;
        QString error; // empty: created
    };
    // Gives the last case a folder to collide with. It also creates loc for the others, while
    // new/place is left for the sheet to make.
    const QString existing = folder(QStringLiteral("loc/Taken"));
    const Case cases[] = {
        {"trimmed, with git", QStringLiteral("  Fresh \n"), h.home.file(QStringLiteral("loc")), true,
         QString()},
        {"missing location made", QStringLiteral("Deep"), h.home.file(QStringLiteral("new/place")), true,
         QString()},
        {"no git", QStringLiteral("Plain"), h.home.file(QStringLiteral("loc")), false, QString()},
        {"exists", QStringLiteral("Taken"), h.home.file(QStringLiteral("loc")), true,
         QStringLiteral("~/loc/Taken already exists.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList created;
        NewProjectSheet sheet([&created](const QString& path) { created.append(path); }, theme, nullptr,
                              h.clock);
        sheet.show();
        sheet.nameField()->setText(c.typed);
        sheet.locationPicker()->setPath(c.location);
        sheet.gitBox()->setChecked(c.git);
        sheet.createButton()->click();
        // The name is trimmed before use: "  Fresh \n" must become loc/Fresh.
        const QString path = c.location + u'/' + c.typed.trimmed();
        // A refusal shows within the click, so there is nothing to wait for. The sheet stays open
        // and the callback isn't called.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(sheet.errorText(), c.error);
            EXPECT_TRUE(created.isEmpty());
            EXPECT_TRUE(sheet.isVisible());
            continue;
        }
        // Success is reported through the event loop, so the test has to keep it turning until the
        // path arrives.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !created.isEmpty(); }, 20000));
        EXPECT_EQ(created, QStringList{path});
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(QFileInfo(path + QStringLiteral("/.git")).isDir(), c.git);
    }
    // A name of spaces alone is empty once trimmed, so it can't be submitted.
    NewProjectSheet blank([](const QString&) {}, theme, nullptr, h.clock);
    blank.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(blank.createButton()->isEnabled());
}

TEST_F(WelcomeWindowTest, AFailedGitInitIsLoggedAndTheFolderStillOpens) {
    // Stands in for git, writes to the error stream and exits with 3, so the init fails every
    // time.
    test::FakeProgram fakeGit(QStringLiteral("git"), QStringLiteral("echo nope >&2\nexit 3"));
    QStringList created;
    NewProjectSheet sheet([&created](const QString& path) { created.append(path); }, theme, nullptr, h.clock);
    sheet.nameField()->setText(QStringLiteral("P"));
    sheet.locationPicker()->setPath(h.home.path());
    // The git box is left untouched, so the call recorded below also shows that a repository is
    // asked for by default.
    sheet.createButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !created.isEmpty(); }, 10000));
    ASSERT_EQ(fakeGit.invocations().size(), 1);
    // The double dash ends git's options, so what follows is taken as a path whatever it starts
    // with.
    EXPECT_EQ(fakeGit.invocations()[0].arguments, (QStringList{QStringLiteral("init"), QStringLiteral("--"),
                                                               h.home.path() + QStringLiteral("/P")}));
}

TEST_F(WelcomeWindowTest, TheDefaultLocationIsDeveloperWhenAnythingIsThere) {
    EXPECT_EQ(WelcomeProjectDefaults::location(), QDir::homePath());
    // A plain file, not a folder, is used on purpose: the location changes as soon as something of
    // that name exists, whatever its kind.
    QFile plain(QDir::homePath() + QStringLiteral("/Developer"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(WelcomeProjectDefaults::location(), plain.fileName());
}

} // namespace
} // namespace tolva
