// The project navigator with its rows and the inline file chat, on a real chat
// view model whose provider is a loopback server.

#include "engine/agent_scenario.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/chat/message_row_button.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/inline_file_chat.h"
#include "ui/panels/project_navigator.h"
#include "ui/shell/loopback_provider.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::SseScript;

// The tests put a ProjectNavigatorView on a small folder tree and work its rows, filter, menus,
// rename field and dialogs, then check both the view and the files on disk. The view shares one
// ChatViewModel with the inline chat card, and what the card sends is read from the requests the
// loopback server recorded. Tree loads and network replies arrive through the event loop, so the
// tests wait for them. The closing delay of the card runs on the harness clock, which moves when a
// test advances it.
void makeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Covers one level only, in display order, so comparing the result checks the sorting as well.
// Nested rows have to be passed in through childRows() of their folder.
QStringList rowNames(const QList<FileNodeRow*>& rows) {
    QStringList names;
    for (const FileNodeRow* row : rows) {
        names.append(row->node().name);
    }
    return names;
}

// Gives null when no row has the name, which lets waits use it to see a row come or go. It does
// not look into child rows.
FileNodeRow* rowNamed(const QList<FileNodeRow*>& rows, const QString& name) {
    for (FileNodeRow* row : rows) {
        if (row->node().name == name) {
            return row;
        }
    }
    return nullptr;
}

// Separators become "-", so a comparison checks the grouping of the entries and not just their
// texts.
QStringList menuTexts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts.append(action->isSeparator() ? u"-"_s : action->text());
    }
    return texts;
}

// The tree is chosen for the filter test: AppKit matches "app" by its own name while its file does
// not, and Sources matches only through App.swift. The server is declared before the harness, so
// it is destroyed after it and outlives the view model's requests.
class ProjectNavigatorTest : public testing::Test {
protected:
    ProjectNavigatorTest() {
        // The provider is set up before start(), so that the view model comes up with the loopback
        // server to talk to.
        test::useLoopbackProvider(harness, server);
        viewModel = &harness.start();
        viewModel->createNewConversation();
        makeFile(root + u"/Sources/App.swift"_s);
        makeFile(root + u"/Sources/main.swift"_s);
        makeFile(root + u"/AppKit/x.h"_s);
        makeFile(root + u"/readme.md"_s);
    }

    // The folder is assigned first, so the navigator finds it when it is built. The wait wants at
    // least one row, so this suits only folders with something in them; an empty one would run
    // into the timeout.
    std::unique_ptr<ProjectNavigatorView> open(const QString& folder) {
        viewModel->assignWorkingDirectory(folder);
        auto navigator = std::make_unique<ProjectNavigatorView>(theme, *viewModel, harness.clock);
        EXPECT_TRUE(test::waitUntil(
            [&] { return !navigator->fileTree().isLoading() && !navigator->rows().isEmpty(); }));
        return navigator;
    }

    // The bodies of the chat requests, in order (start-up probes left out).
    QList<QByteArray> chatBodies() const {
        QList<QByteArray> bodies;
        for (const test::RecordedRequest& request : server.requests()) {
            if (request.path == test::kLoopbackChatPath) {
                bodies.append(request.body);
            }
        }
        return bodies;
    }

    test::LoopbackHttpServer server;
    test::ViewModelHarness harness;
    ChatViewModel* viewModel = nullptr;
    ThemeManager theme{harness.defaults};
    QString root = harness.home.file(u"p"_s);
};

// Light to dark and back, as the window's appearance follows the theme: the
// navigator's background is the palette's, sampled from what it draws.
TEST_F(ProjectNavigatorTest, TheBackgroundFollowsEveryThemeChangeAtOnce) {
    viewModel->assignWorkingDirectory(root);
    QWidget window;
    followThemeAppearance(window, theme);
    // The window is the parent and deletes the navigator, so there is no owner here. The window is
    // local to the test and goes before the fixture's theme and view model.
    auto* navigator = new ProjectNavigatorView(theme, *viewModel, harness.clock, &window);
    window.resize(320, 600);
    navigator->resize(320, 600);
    window.show();
    ASSERT_TRUE(
        test::waitUntil([&] { return !navigator->fileTree().isLoading() && !navigator->rows().isEmpty(); }));
    // Each change is met at least once in both directions, and light to dark twice, so a
    // background that follows only the first change is found out.
    for (const AppTheme shown : {AppTheme::light, AppTheme::dark, AppTheme::light, AppTheme::dark}) {
        SCOPED_TRACE(rawValue(shown).toStdString());
        theme.setTheme(shown);
        // The picture is taken straight after setTheme, with no events handled in between. A
        // background that changed only with a later event would still show the old colour.
        const QImage drawn = navigator->grab().toImage();
        const QColor expected = theme.palette().bgDark().resolved(theme.appearance());
        // Low in the panel, below every row: nothing but the background.
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() - 4).rgb(), expected.rgb());
    }
}

TEST_F(ProjectNavigatorTest, WithoutAProjectTheEmptyStateShows) {
    // Built directly and not through open(), which would wait for rows that never come without a
    // project.
    ProjectNavigatorView navigator(theme, *viewModel, harness.clock);
    EXPECT_EQ(navigator.projectLabel()->text(), u"No project"_s);
    EXPECT_EQ(navigator.contentState(), u"empty"_s);
    EXPECT_EQ(navigator.fileTree().buildsStarted(), 0);
}

TEST_F(ProjectNavigatorTest, ARootEndingInASlashShowsItsTreeAndName) {
    auto navigator = open(root + u"/"_s);
    EXPECT_EQ(navigator->projectLabel()->text(), u"p"_s);
    EXPECT_EQ(navigator->contentState(), u"tree"_s);
    EXPECT_EQ(rowNames(navigator->rows()), (QStringList{u"AppKit"_s, u"Sources"_s, u"readme.md"_s}));
    // The slash at the end of the root must not be doubled in the paths of the nodes, since rows
    // are found and selected by path.
    EXPECT_EQ(navigator->rows()[0]->node().path, root + u"/AppKit"_s);
}

TEST_F(ProjectNavigatorTest, TheFilterShowsMatchesAndTheClearButtonBringsTheTreeBack) {
    auto navigator = open(root);
    // Upper and lower case do not matter: "app" keeps AppKit for its name and Sources for
    // App.swift, and drops readme.md.
    navigator->filterField()->setText(u"app"_s);
    EXPECT_TRUE(navigator->clearFilterButton()->isVisibleTo(navigator.get()));
    QList<FileNodeRow*> rows = navigator->rows();
    ASSERT_EQ(rowNames(rows), (QStringList{u"AppKit"_s, u"Sources"_s}));
    // AppKit matches by itself and stays closed. Sources is shown open because its match lies
    // inside, though its stored flag is not set yet.
    EXPECT_FALSE(rows[0]->node().isExpanded);
    EXPECT_TRUE(rows[1]->node().isExpanded);
    EXPECT_EQ(rowNames(rows[1]->childRows()), QStringList{u"App.swift"_s});

    // A click on a folder shown open for its matches flips the stored flag only.
    rows[1]->click();
    ASSERT_TRUE(test::waitUntil(
        [&] { return FileNodes::expandedPaths(navigator->fileTree().rootNodes()).size() == 1; }));
    navigator->clearFilterButton()->click();
    // The filter left two top-level rows and the whole tree has three, so the count tells when the
    // rows have been rebuilt.
    ASSERT_TRUE(test::waitUntil([&] { return rowNames(navigator->rows()).size() == 3; }));
    FileNodeRow* sources = rowNamed(navigator->rows(), u"Sources"_s);
    ASSERT_NE(sources, nullptr);
    // Sources is open in the full tree because the click under the filter set its stored flag, and
    // main.swift, which the filter hid, is back.
    EXPECT_EQ(rowNames(sources->childRows()), (QStringList{u"App.swift"_s, u"main.swift"_s}));
}

TEST_F(ProjectNavigatorTest, RevealExpandsAndSelectsAndOutsideOnlySelects) {
    auto navigator = open(root);
    // The "/./" checks that the path is tidied before it is compared; taken as it stands it would
    // equal no node's path.
    navigator->reveal(root + u"/Sources/./App.swift"_s);
    ASSERT_TRUE(test::waitUntil([&] {
        FileNodeRow* sources = rowNamed(navigator->rows(), u"Sources"_s);
        return sources && !sources->childRows().isEmpty();
    }));
    FileNodeRow* app = rowNamed(rowNamed(navigator->rows(), u"Sources"_s)->childRows(), u"App.swift"_s);
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->isSelected());
    // Rows are indented by 8 plus 16 for each level, and App.swift lies one level below the root.
    EXPECT_EQ(app->leadingPadding(), 8 + 16);

    navigator->reveal(harness.home.file(u"elsewhere/x.swift"_s));
    EXPECT_EQ(navigator->selection().path(), harness.home.file(u"elsewhere/x.swift"_s));
    EXPECT_FALSE(app->isSelected());
    // The folder opened by the first reveal stays open, and the path outside the project adds
    // nothing to the set.
    EXPECT_EQ(FileNodes::expandedPaths(navigator->fileTree().rootNodes()),
              QSet<QString>{root + u"/Sources"_s});
}

TEST_F(ProjectNavigatorTest, RowsClickOpenAndOfferTheirOwnMenus) {
    auto navigator = open(root);
    FileNodeRow* readme = rowNamed(navigator->rows(), u"readme.md"_s);
    FileNodeRow* appKit = rowNamed(navigator->rows(), u"AppKit"_s);
    ASSERT_TRUE(readme && appKit);
    EXPECT_EQ(appKit->leadingPadding(), 8);

    appKit->click();
    EXPECT_FALSE(navigator->selection().path()) << "a folder click never selects";
    appKit->doubleClick();
    readme->click();
    EXPECT_EQ(navigator->selection().path(), root + u"/readme.md"_s);

    // Text is put in first to show that the double click replaces what was typed and does not add
    // to it.
    viewModel->setUserInput(u"something typed"_s);
    readme->doubleClick();
    EXPECT_EQ(viewModel->userInput(), u"Read and analyze the file: "_s + root + u"/readme.md"_s);

    // The menu is made without a parent, so the caller owns it and the unique_ptr has to delete
    // it.
    std::unique_ptr<QMenu> fileMenu(readme->makeMenu(nullptr));
    EXPECT_EQ(menuTexts(*fileMenu),
              (QStringList{u"Rename"_s, u"Reveal in File Manager"_s, u"Open in Editor"_s,
                           u"Ask Tolva\u2026"_s, u"-"_s, u"Delete"_s}));
    std::unique_ptr<QMenu> folderMenu(appKit->makeMenu(nullptr));
    EXPECT_EQ(menuTexts(*folderMenu), (QStringList{u"New File"_s, u"New Folder"_s, u"-"_s, u"Rename"_s,
                                                   u"Reveal in File Manager"_s, u"-"_s, u"Delete"_s}));
}

// A name that is not UTF-8 (bytes ff fe) shows escaped; rename and delete act on
// its own bytes, and what would hand its path on as text is not offered.
TEST_F(ProjectNavigatorTest, ANameThatIsNotUtf8IsRenamedAndDeletedByItsBytes) {
    const QByteArray folder = QFile::encodeName(root);
    QDir().mkpath(root);
    // The path is put together as bytes, because ff fe is not valid UTF-8 and would not survive a
    // trip through QString.
    const QByteArray odd = folder + "/\xff\xfe";
    // One check covers both calls: if open fails it returns -1, and close(-1) then fails too and
    // does not give 0.
    ASSERT_EQ(::close(::open(odd.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    auto navigator = open(root);
    // The row's text is the eight characters of the escape written out, with real backslashes,
    // while nativePath keeps the two bytes.
    FileNodeRow* row = rowNamed(navigator->rows(), u"\\xff\\xfe"_s);
    ASSERT_NE(row, nullptr) << rowNames(navigator->rows()).join(u", "_s).toStdString();
    EXPECT_EQ(row->node().nativePath, odd);
    EXPECT_EQ(row->line()->toolTip(), FileNodeRow::kUndecodableHelp);
    std::unique_ptr<QMenu> menu(row->makeMenu(nullptr));
    QStringList offered;
    // Only enabled entries are collected, so an action may be either absent or greyed out to count
    // as not offered.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isEnabled()) {
            offered.append(action->text());
        }
    }
    EXPECT_EQ(offered, (QStringList{u"Rename"_s, u"Delete"_s}));
    viewModel->setUserInput(QString());
    row->doubleClick();
    EXPECT_TRUE(viewModel->userInput().isEmpty());

    // Renaming out of the folder is refused where it is typed; nothing moves.
    for (const QString& name : {u"../x"_s, u".."_s, u"."_s, u"a/b"_s}) {
        // From the second name on the row is still renaming, because a refusal keeps the field
        // open, so startRename also has to cope with being called again.
        row->startRename();
        row->renameField()->setText(name);
        QTest::keyClick(row->renameField(), Qt::Key_Return);
        EXPECT_TRUE(row->isRenaming()) << name.toStdString();
        EXPECT_FALSE(row->renameRefusal().isEmpty()) << name.toStdString();
        EXPECT_EQ(::access(odd.constData(), F_OK), 0) << "still in its place";
    }
    // The project folder is "p" inside the harness home, so "../x" would have put the file here.
    EXPECT_NE(::access(QFile::encodeName(harness.home.file(u"x"_s)).constData(), F_OK), 0);
    // The last refusal left the row in rename mode; it is closed so that the valid rename starts
    // afresh.
    row->cancelRename();

    row->startRename();
    row->renameField()->setText(u"fixed.txt"_s);
    QTest::keyClick(row->renameField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(navigator->rows(), u"fixed.txt"_s) != nullptr; }));
    EXPECT_NE(::access(odd.constData(), F_OK), 0);

    // The rename took the file away, so it is made again under the same bytes for the delete.
    // refresh() has the tree read the folder once more.
    ASSERT_EQ(::close(::open(odd.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    navigator->fileTree().refresh();
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(navigator->rows(), u"\\xff\\xfe"_s) != nullptr; }));
    // The row is looked up anew, because `row` stood for the file before it was renamed and need
    // not have outlived the rebuilt tree.
    std::unique_ptr<QMenu> again(rowNamed(navigator->rows(), u"\\xff\\xfe"_s)->makeMenu(nullptr));
    // Delete is the last entry of a file's menu, so it can be taken by position.
    again->actions().constLast()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(navigator->rows(), u"\\xff\\xfe"_s) == nullptr; }));
    EXPECT_NE(::access(odd.constData(), F_OK), 0);
}

TEST_F(ProjectNavigatorTest, RenameAndTheNewItemDialogs) {
    auto navigator = open(root);
    FileNodeRow* readme = rowNamed(navigator->rows(), u"readme.md"_s);
    readme->startRename();
    ASSERT_TRUE(readme->isRenaming());
    EXPECT_EQ(readme->renameField()->text(), u"readme.md"_s);
    readme->renameField()->setText(QString());
    // An empty name ends the rename quietly, unlike the refused names with a slash or dots, which
    // keep the field open.
    readme->commitRename();
    EXPECT_FALSE(readme->isRenaming());
    EXPECT_TRUE(QFile::exists(root + u"/readme.md"_s)) << "an empty name renames nothing";

    readme->startRename();
    readme->renameField()->setText(u"README.txt"_s);
    QTest::keyClick(readme->renameField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(navigator->rows(), u"README.txt"_s) != nullptr; }));

    // A failed ASSERT inside the lambda leaves only the lambda, not the test. Each call also
    // checks that the field starts empty, so a name typed in an earlier dialog must not come back.
    const auto create = [&](const QString& parent, bool folder, const QString& name) {
        navigator->showNewItemDialog(parent, folder);
        QDialog* dialog = navigator->newItemDialog();
        ASSERT_NE(dialog, nullptr);
        auto* field = dialog->findChild<QLineEdit*>(u"NewItemName"_s);
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_EQ(field->placeholderText(), folder ? u"FolderName"_s : u"filename.swift"_s);
        field->setText(name);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == u"Create") {
                button->click();
            }
        }
    };
    create(root + u"/AppKit"_s, false, u"new.swift"_s);
    // A slash is allowed here, unlike in a rename: "a/b" makes the folder a with b inside it.
    create(root + u"/AppKit"_s, true, u"a/b"_s);
    create(root + u"/AppKit"_s, false, QString());
    // There is no wait before these checks, so the items have to exist by the time the click on
    // Create returns.
    EXPECT_TRUE(QFileInfo(root + u"/AppKit/new.swift"_s).isFile());
    EXPECT_TRUE(QFileInfo(root + u"/AppKit/a/b"_s).isDir());
    // The three entries are x.h from the fixture, new.swift and a. The empty name in the last call
    // added nothing.
    EXPECT_EQ(QDir(root + u"/AppKit"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 3);
}

TEST(InlineFileChatRules, PathsChipsAndMessages) {
    struct Case {
        const char* name;
        QString file;
        QString root;
        QString relative;
        QStringList chips;
    };
    const QStringList three{u"Summarize"_s, u"Find bugs"_s, u"Explain"_s};
    // Three chips go with any file. Source code adds two more and the structured formats below add
    // Validate; the extension decides, whatever its case, as Main.SWIFT shows.
    const QStringList code = three + QStringList{u"Add tests"_s, u"Refactor"_s};
    // "/pa/x.json" begins with the text "/p" but does not lie in that folder, so whole path parts
    // must be compared. A file outside the root, or without one, is called by its bare name.
    const Case cases[] = {
        {"inside", u"/p/src/main.rs"_s, u"/p"_s, u"src/main.rs"_s, code},
        {"root with a trailing slash", u"/p/src/main.rs"_s, u"/p/"_s, u"src/main.rs"_s, code},
        {"a sibling with the same prefix", u"/pa/x.json"_s, u"/p"_s, u"x.json"_s,
         three + QStringList{u"Validate"_s}},
        {"no working directory", u"/p/Main.SWIFT"_s, QString(), u"Main.SWIFT"_s, code},
        {"a configuration file", u"/p/Info.plist"_s, u"/p"_s, u"Info.plist"_s,
         three + QStringList{u"Validate"_s}},
        {"no extension", u"/p/Makefile"_s, u"/p"_s, u"Makefile"_s, three},
        {"markdown", u"/p/notes.md"_s, u"/p"_s, u"notes.md"_s, three},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InlineFileChatView::relativePath(c.file, c.root), c.relative);
        QStringList labels;
        for (const InlineFileChatView::QuickAction& action :
             InlineFileChatView::quickActions(c.file, c.root)) {
            labels.append(action.label);
            EXPECT_TRUE(action.prompt.contains(u'`' + c.relative + u'`')) << action.prompt.toStdString();
        }
        EXPECT_EQ(labels, c.chips);
    }
    EXPECT_EQ(InlineFileChatView::quickActions(u"/p/src/main.rs"_s, u"/p"_s)[1].prompt,
              u"Read `src/main.rs` and identify any potential bugs, issues, or improvements."_s);

    struct Message {
        QString text;
        QString file;
        QString sent;
    };
    // The file is named in front only when the text does not mention it already. A text of two
    // spaces still gets the prefix and keeps both spaces. A backtick in the path needs a fence of
    // two, and a path that starts with one also gets a space on each side, or it would merge with
    // the fence.
    const Message messages[] = {
        {u"what is this?"_s, u"/p/src/a.rs"_s, u"Regarding the file `src/a.rs`: what is this?"_s},
        {u"is a.rs safe?"_s, u"/p/src/a.rs"_s, u"is a.rs safe?"_s},
        {u"see src/a.rs"_s, u"/p/src/a.rs"_s, u"see src/a.rs"_s},
        {u"  "_s, u"/p/src/a.rs"_s, u"Regarding the file `src/a.rs`:   "_s},
        {u"why?"_s, u"/p/we`ird/b.rs"_s, u"Regarding the file ``we`ird/b.rs``: why?"_s},
        {u"why?"_s, u"/p/`tick"_s, u"Regarding the file `` `tick ``: why?"_s},
    };
    for (const Message& m : messages) {
        EXPECT_EQ(InlineFileChatView::message(m.text, m.file, u"/p"_s), m.sent);
    }
}

TEST_F(ProjectNavigatorTest, AChipReachesTheProviderAndTheCardClosesOnlyItself) {
    viewModel->assignWorkingDirectory(root);
    // The reply is queued before anything is sent, so the server has it ready when the request
    // comes in.
    server.enqueue("POST", test::kLoopbackChatPath, SseScript::answer(u"It starts the app."_s).response());
    auto navigator = open(root);
    const QString app = root + u"/Sources/App.swift"_s;
    navigator->askAbout(app);
    InlineFileChatView* card = navigator->inlineChat();
    ASSERT_NE(card, nullptr);
    // App.swift is source code, so the card has the three common chips and the two for code; the
    // first is Summarize.
    ASSERT_EQ(card->chips().size(), 5);
    card->chips()[0]->click();
    EXPECT_TRUE(card->isSubmitting());
    ASSERT_TRUE(test::waitUntil([&] { return chatBodies().size() == 1; }));
    EXPECT_TRUE(chatBodies()[0].contains("Read and summarize the file `Sources/App.swift`."));

    // Reopened within the 0.3 s: the new card stays when the old close falls due.
    navigator->askAbout(app);
    // A QPointer turns null when its object is deleted, so the check below notices if the old
    // card's pending close takes the new card with it.
    QPointer<InlineFileChatView> reopened = navigator->inlineChat();
    // Twice the delay is well past the moment when the first card's close is due; processEvents
    // then lets it run.
    harness.clock.advance(InlineFileChatView::kCloseDelay * 2);
    QCoreApplication::processEvents();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(navigator->inlineChat(), reopened.data());

    // While the run loads nothing is sent; once it is over a question goes out.
    ASSERT_TRUE(test::waitUntil([&] { return !viewModel->isLoading(); }));
    viewModel->setIsLoading(true);
    reopened->queryField()->setText(u"why?"_s);
    QTest::keyClick(reopened->queryField(), Qt::Key_Return);
    EXPECT_FALSE(reopened->isSubmitting());
    viewModel->setIsLoading(false);
    server.enqueue("POST", test::kLoopbackChatPath, SseScript::answer(u"Because."_s).response());
    // The text is not typed again, so this also shows that the blocked Return left the question in
    // the field.
    QTest::keyClick(reopened->queryField(), Qt::Key_Return);
    EXPECT_TRUE(reopened->isSubmitting());
    // Exactly two bodies means that the Return pressed during loading sent nothing, not even late.
    ASSERT_TRUE(test::waitUntil([&] { return chatBodies().size() == 2; }));
    EXPECT_TRUE(chatBodies()[1].contains("Regarding the file `Sources/App.swift`: why?"));
    harness.clock.advance(InlineFileChatView::kCloseDelay);
    ASSERT_TRUE(test::waitUntil([&] { return navigator->inlineChat() == nullptr; }));
    // The second run is left to finish, so that the fixture is not taken down with a request still
    // open.
    ASSERT_TRUE(test::waitUntil([&] { return !viewModel->isLoading(); }));
}

} // namespace
} // namespace tolva
