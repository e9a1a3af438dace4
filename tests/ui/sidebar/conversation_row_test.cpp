/*
 * Drives one conversation's actions end to end: exporting, sharing, dragging, asking for deletion
 * and renaming. The actions write real files under a scripted home folder, with file panels that
 * return a preset answer and an opener that refuses, and they report trouble through the view
 * model's import/export message. The row widget is tested for what it offers and which signals it
 * emits, while the rename sheet changes the view model directly. Panel requests, open attempts and
 * signals are counted cumulatively within a test, so the expected numbers depend on the order of
 * the steps.
 */
#include "core/conversation_coding.h"
#include "core/conversation_export.h"
#include "engine/chat_view_model_harness.h"
#include "os/paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/qt_printers.h"
#include "ui/chat/message_row_button.h"
#include "ui/kit/theme_manager.h"
#include "ui/sidebar/conversation_row.h"
#include "ui/sidebar/conversation_row_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

using test::readAll;

// Refuses each file, as a desktop without a handler would, which sends share() on to the save
// panel. The recorded paths show whether opening was tried at all.
class RecordingOpener final : public ShareFileOpener {
public:
    bool open(const QString& path) override {
        attempts.append(path);
        return false;
    }
    QStringList attempts;
};

// Covers the four roles, with system and tool messages that must get no heading of their own in
// Markdown. The user text brings its own "##" line and the answer a code fence, so exports are
// tried on content that looks like their own structure.
Conversation sampleConversation() {
    Conversation conversation =
        Conversation::make(QStringLiteral("New Chat"), Date::fromReferenceSeconds(787654400));
    conversation.messages = {
        Message::make(Message::Role::system, QStringLiteral("be brief")),
        Message::make(Message::Role::user,
                      QStringLiteral("How do I *list* files?\n\n## Not a heading of ours")),
        Message::make(Message::Role::assistant, QStringLiteral("Use `ls`.\n\n```sh\nls -la\n```")),
        Message::make(Message::Role::tool, QStringLiteral("total 0")),
        Message::make(Message::Role::assistant, QStringLiteral("Done.")),
    };
    return conversation;
}

// A folder nobody may add to or replace entries in, root included.
class ReadOnlyFolder {
public:
    // Mode bits do not stop root from writing, so for root the immutable flag is set as well. That
    // can fail, for example without chattr or on a file system that lacks the flag, and the result
    // is kept for blocksRoot() and the destructor.
    explicit ReadOnlyFolder(QString path) : path_(std::move(path)) {
        QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (::geteuid() == 0) {
            immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
        }
    }
    // The immutable flag has to go first, since a chmod on an immutable folder is refused even for
    // root. Write permission then comes back so that the contents can be removed.
    ~ReadOnlyFolder() {
        if (immutable_) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        }
        QFile::setPermissions(path_,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // True if writes into the folder will really fail: the mode bits are enough for an ordinary
    // user, while root needs the flag. A test must skip when this is false.
    bool blocksRoot() const { return ::geteuid() != 0 || immutable_; }

private:
    QString path_;
    bool immutable_ = false;
};

// Member order matters: the view model and theme are built from the harness, and actions from the
// view model, panels and opener declared before it. Destruction runs the other way, so actions
// goes first.
class ConversationRowTest : public testing::Test {
protected:
    test::ViewModelHarness h;
    ChatViewModel& vm = h.start();
    ThemeManager theme{h.defaults};
    test::ScriptedFilePanels panels;
    RecordingOpener noOpener;
    ConversationRowActions actions{vm, {.panels = panels, .opener = noOpener}};
};

TEST_F(ConversationRowTest, TheMarkdownExportHasOneSecondLevelHeadingPerUserAndAssistantMessage) {
    const Conversation conversation = sampleConversation();
    // The scripted panel hands this path back as the user's choice; an empty answer stands for a
    // cancelled panel.
    panels.answer = h.home.file(QStringLiteral("out/chat.md"));
    actions.exportAsMarkdown(conversation);
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown[0].defaultName, QStringLiteral("New Chat.md"));
    EXPECT_EQ(panels.shown[0].allowedType, FilePanelRequest::FileType::plainText);
    EXPECT_EQ(readAll(*panels.answer), asMarkdown(conversation).toUtf8());
    EXPECT_FALSE(vm.importExportMessage().has_value());

    // What a Markdown reader makes of it: the user's own "## ..." line is a
    // heading too, so it counts apart from ours.
    QProcess cmark;
    cmark.start(QStringLiteral("cmark"), {QStringLiteral("--to"), QStringLiteral("xml"), *panels.answer});
    ASSERT_TRUE(cmark.waitForFinished(test::hangBoundMs())) << "cmark is installed by scripts/setup";
    const QString xml = QString::fromUtf8(cmark.readAllStandardOutput());
    // One user heading, two assistant headings and the "##" line inside the user's text make four.
    // The next two counts tell ours apart by their exact text.
    EXPECT_EQ(xml.count(QStringLiteral("<heading level=\"2\">")), 1 + 2 + 1);
    EXPECT_EQ(xml.count(QStringLiteral("<text xml:space=\"preserve\">User</text>")), 1);
    EXPECT_EQ(xml.count(QStringLiteral("<text xml:space=\"preserve\">Assistant</text>")), 2);
    EXPECT_EQ(xml.count(QStringLiteral("<heading level=\"1\">")), 1);
}

TEST_F(ConversationRowTest, TheTolvaFileImportsBackEqual) {
    Conversation conversation = sampleConversation();
    // The thread hangs on the user message by id, so the comparison after the import also covers
    // message ids and the link between them.
    conversation.threads = {MessageThread::make(conversation.messages[1].id, QStringLiteral("side"))};
    panels.answer = h.home.file(QStringLiteral("out/New Chat.tolva"));
    actions.exportAsTolvaFile(conversation);
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown[0].defaultName, QStringLiteral("New Chat.tolva"));

    // Emptying the list first means that the one conversation found afterwards must have come from
    // the file.
    vm.setConversations({});
    vm.importConversations(*panels.answer);
    ASSERT_EQ(vm.conversations().size(), 1);
    EXPECT_EQ(test::listedConversations(vm).front(), conversation);
    EXPECT_EQ(vm.importExportMessage(), QStringLiteral("Imported 1 conversation."));
}

TEST_F(ConversationRowTest, AFailedExportKeepsTheOldFileAndSaysSo) {
    const QString folder = h.home.file(QStringLiteral("locked"));
    const QByteArray old = "the user's earlier notes\n";
    h.home.write(QStringLiteral("locked/New Chat.md"), old);
    h.home.write(QStringLiteral("locked/New Chat.tolva"), old);
    // Created after both old files are written, because from here on nothing can be added to the
    // folder. The destructor unlocks it on each way out, including the skip and a failed ASSERT.
    const ReadOnlyFolder locked(folder);
    if (!locked.blocksRoot()) {
        GTEST_SKIP() << "chattr is not available to make the folder read-only for root";
    }
    const Conversation conversation = sampleConversation();
    // Both exports have the same signature, so one loop runs them through member pointers and
    // holds them to the same promise.
    for (const auto& [suffix, run] :
         {std::pair{QStringLiteral(".md"), &ConversationRowActions::exportAsMarkdown},
          std::pair{QStringLiteral(".tolva"), &ConversationRowActions::exportAsTolvaFile}}) {
        // Without this reset, the message left by the Markdown pass would satisfy the checks of
        // the second pass.
        vm.setImportExportMessage(std::nullopt);
        panels.answer = folder + QStringLiteral("/New Chat") + suffix;
        (actions.*run)(conversation);
        EXPECT_EQ(readAll(*panels.answer), old) << suffix.toStdString();
        ASSERT_TRUE(vm.importExportMessage().has_value()) << suffix.toStdString();
        EXPECT_TRUE(vm.importExportMessage()->startsWith(QStringLiteral("Export failed: ")));
        // The two files are the old .md and .tolva; a third would be a leftover from writing next
        // to the target.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2) << "no temporary file left behind";
    }

    // A cancelled panel writes nothing and says nothing.
    vm.setImportExportMessage(std::nullopt);
    panels.answer.reset();
    actions.exportAsMarkdown(conversation);
    EXPECT_FALSE(vm.importExportMessage().has_value());
}

TEST_F(ConversationRowTest, SharesLandDirectlyInThePrivateFolderAndOpenWithTheDesktop) {
    test::FakeProgram xdgOpen(QStringLiteral("xdg-open"), QStringLiteral("exit 0"));
    ConversationRowActions desktop{vm, {.panels = panels}};
    const QString folder = Paths::privateTemporary().value();
    const QString longTitle = QStringLiteral("x").repeated(300);
    // Titles that would be bad file names: one climbing out of the folder, one with a separator,
    // an empty one and one of 300 characters.
    const QString titles[] = {QStringLiteral("../../x"), QStringLiteral("a/b"), QString(), longTitle};
    for (const QString& title : titles) {
        Conversation conversation = sampleConversation();
        conversation.title = title;
        desktop.share(conversation);
    }
    // The handler runs as a separate process, so its invocations turn up some time after share()
    // has returned.
    QTRY_COMPARE_WITH_TIMEOUT(xdgOpen.invocations().size(), 4, test::hangBoundMs());
    QStringList opened;
    for (const test::FakeProgram::Invocation& run : xdgOpen.invocations()) {
        ASSERT_EQ(run.arguments.size(), 1);
        opened.append(run.arguments.front());
    }
    // The handler may see them in any order; each is one file directly in the folder.
    opened.sort();
    for (const QString& path : opened) {
        const QFileInfo file(path);
        EXPECT_EQ(file.absolutePath(), folder) << path.toStdString();
        EXPECT_TRUE(file.isFile()) << path.toStdString();
        // Common Linux file systems limit a name to 255 bytes, not characters, hence the UTF-8
        // size. The 300-character title has to be shortened with its suffix counted in.
        EXPECT_LE(file.fileName().toUtf8().size(), 255);
    }
    // Slashes become dashes and leading dots go, so "../../x" passes through "..-..-x" to
    // "-..-x.md". An empty title falls back to "Conversation".
    const QStringList expected = {
        folder + QStringLiteral("/-..-x.md"), folder + QStringLiteral("/Conversation.md"),
        folder + QStringLiteral("/a-b.md"), folder + u'/' + exportFileName(longTitle, u".md")};
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(opened, sortedExpected);
    EXPECT_TRUE(panels.shown.isEmpty());
}

TEST_F(ConversationRowTest, ShareFallsBackToSavingAndNeverOffersAFileThatWasNotWritten) {
    Conversation conversation = sampleConversation();
    conversation.title = QStringLiteral("Plan");
    // No handler: the user saves the Markdown instead.
    panels.answer = h.home.file(QStringLiteral("saved/Plan.md"));
    actions.share(conversation);
    // One attempt to open, then one panel: saving is offered after the opener has refused, not
    // instead of asking it.
    ASSERT_EQ(noOpener.attempts.size(), 1);
    ASSERT_EQ(panels.shown.size(), 1);
    EXPECT_EQ(panels.shown[0].defaultName, QStringLiteral("Plan.md"));
    EXPECT_EQ(readAll(*panels.answer), asMarkdown(conversation).toUtf8());

    // The share file cannot be written (a folder stands in its place): nothing is
    // opened or saved, and the banner says why.
    conversation.title = QStringLiteral("Blocked");
    // A folder with something in it can be neither opened for writing nor replaced by renaming a
    // file over it, so the write fails for root too.
    ASSERT_TRUE(QDir().mkpath(Paths::privateTemporary().value() + QStringLiteral("/Blocked.md/inside")));
    actions.share(conversation);
    // Both counts still stand at one from the first share, which shows that the failed write
    // stopped before the opener and the panel.
    EXPECT_EQ(noOpener.attempts.size(), 1);
    EXPECT_EQ(panels.shown.size(), 1);
    ASSERT_TRUE(vm.importExportMessage().has_value());
    EXPECT_TRUE(vm.importExportMessage()->startsWith(QStringLiteral("Share failed: ")));
}

TEST_F(ConversationRowTest, TheRowOffersItsMenuItsDragAndItsHoverDelete) {
    const Conversation conversation = sampleConversation();
    ConversationRow row(theme, actions, conversation, false, true);
    row.resize(220, 30);
    row.show();
    std::unique_ptr<QMenu> menu(row.makeContextMenu(nullptr));
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Rename\u2026"), QStringLiteral("Duplicate"),
                                    QStringLiteral("-"), QStringLiteral("Export as Markdown"),
                                    QStringLiteral("Export as .tolva"), QStringLiteral("Share\u2026"),
                                    QStringLiteral("-"), QStringLiteral("Delete Conversation")}));
    // The last argument decides whether Duplicate is offered; without it the eight entries,
    // separators included, become seven.
    ConversationRow withoutDuplicate(theme, actions, conversation, false, false);
    EXPECT_EQ(std::unique_ptr<QMenu>(withoutDuplicate.makeContextMenu(nullptr))->actions().size(), 7);

    QSignalSpy deletes(&row, &ConversationRow::deleteRequested);
    // Relies on Delete being the last entry. The spy's count then climbs by one for each route:
    // menu, Delete key and trash button.
    menu->actions().last()->trigger();
    EXPECT_EQ(deletes.size(), 1);
    // The Delete key stands for the swipe: it only asks.
    row.setFocus();
    QTest::keyClick(&row, Qt::Key_Delete);
    EXPECT_EQ(deletes.size(), 2);

    // The trash button shows while hovered only.
    EXPECT_FALSE(row.deleteButton()->isVisible());
    // The enter event is sent by hand, so the hover state does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.deleteButton()->isVisible());
    QTest::mouseClick(row.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(deletes.size(), 3);

    QSignalSpy selects(&row, &ConversationRow::selectRequested);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(selects.size(), 1);

    // The drag offers the conversation in three forms: the app's own type, listed first and
    // decoding to an equal conversation, Markdown as plain text, and a .tolva file for targets
    // that take files.
    const std::unique_ptr<QMimeData> drag = row.dragData();
    const QString type = QString::fromLatin1(ConversationContentType::mimeType);
    EXPECT_EQ(drag->formats().first(), type);
    EXPECT_EQ(decodeConversation(parseJson(drag->data(type)).value()), conversation);
    EXPECT_EQ(drag->text(), asMarkdown(conversation));
    ASSERT_EQ(drag->urls().size(), 1);
    EXPECT_EQ(drag->urls().first().fileName(), QStringLiteral("New Chat.tolva"));
}

TEST_F(ConversationRowTest, TheRenameSheetTrimsAndReturnRenamesAndCloses) {
    vm.createNewConversation();
    const Conversation conversation = test::listedConversations(vm).front();
    RenameConversationSheet sheet(theme, vm, conversation);
    sheet.open();
    EXPECT_EQ(sheet.field()->text(), QStringLiteral("New Chat"));

    // A blank title: Return does nothing, and the sheet stays for a real one.
    sheet.field()->setText(QStringLiteral(" \n \t"));
    // Spaces, a newline and a tab trim to nothing, so the title counts as blank and Return must
    // not get past the disabled button.
    EXPECT_FALSE(sheet.renameButton()->isEnabled());
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    EXPECT_EQ(test::listedConversations(vm).front().title, QStringLiteral("New Chat"));
    EXPECT_TRUE(sheet.isVisible());

    // Return renames and closes.
    sheet.field()->setText(QStringLiteral("  Fix the  build  "));
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    // Trimming touches the ends only: the two spaces inside the title survive.
    EXPECT_EQ(test::listedConversations(vm).front().title, QStringLiteral("Fix the  build"));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    // Cancel closes without applying what was typed.
    RenameConversationSheet cancelled(theme, vm, test::listedConversations(vm).front());
    cancelled.open();
    cancelled.field()->setText(QStringLiteral("Other"));
    QTest::mouseClick(cancelled.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(test::listedConversations(vm).front().title, QStringLiteral("Fix the  build"));

    RenameConversationSheet second(theme, vm, test::listedConversations(vm).front());
    second.open();
    second.field()->setText(QStringLiteral("Final"));
    QTest::mouseClick(second.renameButton(), Qt::LeftButton);
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(test::listedConversations(vm).front().title, QStringLiteral("Final"));
}

} // namespace
} // namespace tolva
