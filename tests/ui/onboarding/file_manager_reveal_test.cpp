// "Show in File Manager" of a recent project, on a private session bus where
// only what the test starts owns a name (tests/support/with-session-bus).

#include "core/recent_projects.h"
#include "platform/file_manager_reveal.h"
#include "support/event_wait.h"
#include "support/fake_file_manager.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/temporary_home.h"
#include "ui/kit/theme_manager.h"
#include "ui/onboarding/recent_projects_list.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

class FileManagerReveal : public testing::Test {
protected:
    FileManagerReveal() {
        // A space and a non-ASCII letter, which the address must carry encoded.
        QDir().mkpath(folder);
        store.noteProjectOpened(folder);
    }

    // The row's own action, as the menu offers it.
    void showInFileManager() {
        ASSERT_FALSE(store.recents().isEmpty());
        RecentProjectRow row(store.recents().first(), store, theme, [](const QString&) {});
        std::unique_ptr<QMenu> menu(row.makeMenu(nullptr));
        const QList<QAction*> actions = menu->actions();
        ASSERT_GE(actions.size(), 2);
        ASSERT_EQ(actions[1]->text(), QStringLiteral("Show in File Manager"));
        ASSERT_TRUE(actions[1]->isEnabled());
        actions[1]->trigger();
    }

    test::TemporaryHome home;
    const QString folder = home.file(QStringLiteral("My Projekt ä"));
    ProjectStore store{home.file(QStringLiteral(".tolva/recent-projects.json"))};
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    ThemeManager theme{defaults};
    test::FakeProgram opener{QStringLiteral("xdg-open"), QStringLiteral("exit 0")};
};

TEST_F(FileManagerReveal, TheFileManagerIsAskedToShowTheFolderAndNothingIsOpenedBesides) {
    test::FakeFileManager manager(home.file(QStringLiteral("file-manager.jsonl")),
                                  home.file(QStringLiteral("file-manager.ready")));
    ASSERT_TRUE(manager.started());
    showInFileManager();

    ASSERT_TRUE(test::waitUntil([&] { return !manager.calls().isEmpty(); }));
    const QList<QJsonObject> calls = manager.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0][QStringLiteral("method")].toString(), QStringLiteral("ShowItems"));
    const QJsonArray uris = calls[0][QStringLiteral("uris")].toArray();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(QUrl(uris[0].toString()).toLocalFile(), folder);
    EXPECT_TRUE(uris[0].toString().startsWith(QStringLiteral("file:///")))
        << uris[0].toString().toStdString();
    EXPECT_FALSE(uris[0].toString().contains(u' ')) << "the address is percent-encoded";
    EXPECT_EQ(calls[0][QStringLiteral("startup_id")].toString(), QString());

    showFolderInFileManager(folder);
    ASSERT_TRUE(test::waitUntil([&] { return manager.calls().size() == 2; }));
    EXPECT_EQ(manager.calls()[1][QStringLiteral("method")].toString(), QStringLiteral("ShowFolders"));
    EXPECT_EQ(QUrl(manager.calls()[1][QStringLiteral("uris")].toArray()[0].toString()).toLocalFile(), folder);
    EXPECT_TRUE(opener.invocations().isEmpty());
}

TEST_F(FileManagerReveal, WithNoFileManagerOnTheBusTheHoldingFolderIsOpenedWithXdgOpen) {
    showInFileManager();
    ASSERT_TRUE(test::waitUntil([&] { return !opener.invocations().isEmpty(); }));
    const QList<test::FakeProgram::Invocation> runs = opener.invocations();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].arguments, QStringList{home.path()});

    // A file manager that has gone away is no answer either.
    {
        test::FakeFileManager manager(home.file(QStringLiteral("file-manager.jsonl")),
                                      home.file(QStringLiteral("file-manager.ready")));
        ASSERT_TRUE(manager.started());
    }
    revealInFileManager(folder + u'/');
    ASSERT_TRUE(test::waitUntil([&] { return opener.invocations().size() == 2; }));
    EXPECT_EQ(opener.invocations()[1].arguments, QStringList{home.path()})
        << "a trailing slash names the same folder";

    // A folder is opened itself, and a file manager is asked to open it.
    showFolderInFileManager(folder);
    ASSERT_TRUE(test::waitUntil([&] { return opener.invocations().size() == 3; }));
    EXPECT_EQ(opener.invocations()[2].arguments, QStringList{folder});
}

} // namespace
} // namespace tolva
