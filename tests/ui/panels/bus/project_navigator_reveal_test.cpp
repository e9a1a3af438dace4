// The navigator's reveal actions on a private session bus where only what the
// test starts owns a name (tests/support/with-session-bus): a row asks the
// file manager for ShowItems, the project button for ShowFolders, and without
// a file manager xdg-open is given the folder.

#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/fake_file_manager.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "ui/chat/message_row_button.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/project_navigator.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// Opens the navigator on a small project and records what a reveal asks of the desktop. The
// constructor returns once the row for main.swift exists, so the tests can go straight to it.
// Requests to the file manager are read from the log in managerLog, and those to xdg-open from
// opener. Whether a test starts a FakeFileManager decides which of the two should receive the
// request.
class RevealFixture : public testing::Test {
protected:
    RevealFixture() {
        QDir().mkpath(root + u"/Sources"_s);
        QFile file(root + u"/Sources/main.swift"_s);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        viewModel.assignWorkingDirectory(root);
        EXPECT_TRUE(test::waitUntil([&] { return !navigator.rows().isEmpty(); }));
        // Revealing the file opens Sources and gives main.swift a row. revealRow takes the first
        // child of the first row without a check, so both must exist before a test runs.
        navigator.reveal(file.fileName());
        EXPECT_TRUE(test::waitUntil(
            [&] { return !navigator.rows().isEmpty() && !navigator.rows()[0]->childRows().isEmpty(); }));
    }

    // "Reveal in File Manager" from the file's own row.
    void revealRow() {
        FileNodeRow* row = navigator.rows()[0]->childRows()[0];
        // The menu is made without a parent, so it has to be owned and deleted here.
        std::unique_ptr<QMenu> menu(row->makeMenu(nullptr));
        for (QAction* action : menu->actions()) {
            if (action->text() == u"Reveal in File Manager") {
                action->trigger();
            }
        }
    }

    // Reads the log anew on each call, so calls add up within a test: one after the row, two after
    // the button.
    QList<QJsonObject> managerCalls() const { return test::readJsonLines(managerLog); }

    // The order matters: the navigator is built from the theme, the view model and the harness's
    // clock, and the folder and log paths come from the harness too.
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    // The spaces and the ä have to survive the trip through a file URI or a program argument.
    const QString root = harness.home.file(u"My Projekt ä"_s);
    ProjectNavigatorView navigator{theme, viewModel, harness.clock};
    test::FakeProgram opener{u"xdg-open"_s, u"exit 0"_s};
    const QString managerLog = harness.home.file(u"file-manager.jsonl"_s);
};

TEST_F(RevealFixture, ARowAsksForShowItemsAndTheProjectButtonForShowFolders) {
    test::FakeFileManager manager(managerLog, harness.home.file(u"file-manager.ready"_s));
    ASSERT_TRUE(manager.started());

    revealRow();
    ASSERT_TRUE(test::waitUntil([&] { return managerCalls().size() == 1; }));
    EXPECT_EQ(managerCalls()[0][u"method"_s].toString(), u"ShowItems"_s);
    // The URI is turned back into a local path before comparing, as the space and the ä may be
    // percent-encoded in it.
    EXPECT_EQ(QUrl(managerCalls()[0][u"uris"_s].toArray()[0].toString()).toLocalFile(),
              root + u"/Sources/main.swift"_s);

    navigator.revealButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return managerCalls().size() == 2; }));
    EXPECT_EQ(managerCalls()[1][u"method"_s].toString(), u"ShowFolders"_s);
    EXPECT_EQ(QUrl(managerCalls()[1][u"uris"_s].toArray()[0].toString()).toLocalFile(), root);
    // With a file manager that answers, xdg-open must not run as well.
    EXPECT_TRUE(opener.invocations().isEmpty());
}

TEST_F(RevealFixture, WithoutAFileManagerXdgOpenGetsTheFolder) {
    revealRow();
    ASSERT_TRUE(test::waitUntil([&] { return opener.invocations().size() == 1; }));
    // xdg-open cannot select a file, so the row passes the folder that holds main.swift, not the
    // file.
    EXPECT_EQ(opener.invocations()[0].arguments, QStringList{root + u"/Sources"_s});
    navigator.revealButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return opener.invocations().size() == 2; }));
    EXPECT_EQ(opener.invocations()[1].arguments, QStringList{root});

    // With no project the button does nothing.
    viewModel.assignWorkingDirectory(QString());
    navigator.revealButton()->click();
    QCoreApplication::processEvents();
    // The count stays at 2 after one more event loop turn, which gives a queued request the chance
    // to show itself.
    EXPECT_EQ(opener.invocations().size(), 2);
}

} // namespace
} // namespace tolva
