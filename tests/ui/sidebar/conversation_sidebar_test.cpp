/*
 * Runs the whole sidebar against a real view model and a clock the tests move by hand. Changes go
 * in through the view model or through clicks and keys, and the tests read back the sections, the
 * built rows and the banner. The search gives its result later, so those checks wait, while list
 * changes and clock steps are checked at once. The last fixture loads a long history from disk to
 * show that searching leaves conversations undecoded and that just the rows near the visible part
 * exist as widgets.
 */
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/theme_manager.h"
#include "ui/sidebar/conversation_row.h"
#include "ui/sidebar/conversation_sidebar.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Refuses to open anything, so a test here cannot start a desktop program by way of a share.
class NoOpener final : public ShareFileOpener {
public:
    bool open(const QString&) override { return false; }
};

class ConversationSidebarTest : public testing::Test {
protected:
    // Members are initialized before this body runs, so vm is ready. Clearing the list lets each
    // test start from nothing, whatever start() put there.
    ConversationSidebarTest() { vm.setConversations({}); }

    // Clock, zone and locale are fixed so that section labels do not depend on the machine. The
    // height of 600 matters as well: it bounds how many rows a long list builds.
    std::unique_ptr<ConversationSidebar> makeSidebar() {
        auto sidebar = std::make_unique<ConversationSidebar>(ConversationSidebarInputs{
            .themeManager = theme,
            .viewModel = vm,
            .onShowProfile = [this] { ++profileRequests; },
            .onOpenFolder = [this] { ++folderRequests; },
            .rowServices = {.panels = panels, .opener = opener},
            .clock = h.clock,
            .timeZone = QTimeZone("Europe/Berlin"),
            .locale = QLocale(QLocale::English),
        });
        sidebar->resize(220, 600);
        sidebar->show();
        return sidebar;
    }

    // Lists the rows that exist as widgets, from top to bottom. Titles in a collapsed section or
    // far outside the visible part are missing, so this is not the full list.
    QStringList rowTitles(const ConversationSidebar& sidebar) const {
        QStringList titles;
        for (const ConversationRow* row : sidebar.rows()) {
            titles.append(row->conversation().title);
        }
        return titles;
    }

    // Counted back from the harness clock at the time of the call, so a test that sets the clock
    // must do so first. Without a later change, the update time orders rows as the creation time
    // does.
    Conversation conversationAt(const QString& title, double secondsAgo) const {
        return Conversation::make(title, h.clock.now().addingSeconds(-secondsAgo));
    }

    // The declaration order is the construction order: vm and theme need h, and the sidebar built
    // later is given panels, opener and the clock.
    test::ViewModelHarness h;
    ChatViewModel& vm = h.start();
    ThemeManager theme{h.defaults};
    test::ScriptedFilePanels panels;
    NoOpener opener;
    int profileRequests = 0;
    int folderRequests = 0;
};

TEST_F(ConversationSidebarTest, AnEmptyListShowsItsHintAndTheBarsStay) {
    const auto sidebar = makeSidebar();
    EXPECT_TRUE(sidebar->emptyState()->isVisible());
    const QList<QLabel*> labels = sidebar->emptyState()->findChildren<QLabel*>();
    QStringList texts;
    for (const QLabel* label : labels) {
        texts.append(label->text());
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("No conversations yet"), QStringLiteral("Ctrl+N")}));
    EXPECT_TRUE(sidebar->newChatButton()->isVisible());
    EXPECT_TRUE(sidebar->profileButton()->isVisible());
    // Hidden until a working directory is set; afterwards the label shows the last part of the
    // path, "App" for "Projects/App".
    EXPECT_FALSE(sidebar->folderNameLabel()->isVisible());

    QTest::mouseClick(sidebar->profileButton(), Qt::LeftButton);
    QTest::mouseClick(sidebar->openFolderButton(), Qt::LeftButton);
    EXPECT_EQ(profileRequests, 1);
    EXPECT_EQ(folderRequests, 1);
    QDir().mkpath(h.home.file(QStringLiteral("Projects/App")));
    vm.setWorkingDirectory(h.home.file(QStringLiteral("Projects/App")));
    EXPECT_EQ(sidebar->folderNameLabel()->text(), QStringLiteral("App"));
    EXPECT_TRUE(sidebar->folderNameLabel()->isVisible());
}

TEST_F(ConversationSidebarTest, DeletingAsksFirstAndCancelIsTheDefault) {
    vm.setConversations(
        {conversationAt(QStringLiteral("Keep"), 60), conversationAt(QStringLiteral("Drop"), 120)});
    const auto sidebar = makeSidebar();
    // Both fall into one section, and the more recent update, 60 seconds ago against 120, comes
    // first. The row indexes below depend on that.
    ASSERT_EQ(rowTitles(*sidebar), (QStringList{QStringLiteral("Keep"), QStringLiteral("Drop")}));

    // The Delete key on a row opens the confirmation; Return there is Cancel.
    ConversationRow* drop = sidebar->rows()[1];
    drop->setFocus();
    QTest::keyClick(drop, Qt::Key_Delete);
    QMessageBox* box = sidebar->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete \"Drop\"?"));
    EXPECT_EQ(box->informativeText(), ConversationSidebar::kDeleteMessage);
    // Return presses the default button, so this is what makes a hasty Return harmless.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
    QTest::keyClick(box, Qt::Key_Return);
    // The box may go away after the key has been handled, so its disappearance is waited for
    // before the list is checked.
    QTRY_VERIFY(!sidebar->deleteConfirmation());
    EXPECT_EQ(vm.conversations().size(), 2);

    // The menu's "Delete Conversation" asks too; "Delete" then deletes that one only.
    std::unique_ptr<QMenu> menu(sidebar->rows()[0]->makeContextMenu(nullptr));
    menu->actions().last()->trigger();
    box = sidebar->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete \"Keep\"?"));
    QAbstractButton* remove = nullptr;
    // The button is found by its text, because its label is what the user decides on and its
    // position in the box may vary.
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Delete")) {
            remove = button;
        }
    }
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(vm.conversations().size(), 1);
    EXPECT_EQ(test::listedConversations(vm).front().title, QStringLiteral("Drop"));
    EXPECT_EQ(rowTitles(*sidebar), QStringList{QStringLiteral("Drop")});
}

TEST_F(ConversationSidebarTest, ANewChatLandsInACollapsedTodayAndShowsWhenExpanded) {
    vm.setConversations(
        {conversationAt(QStringLiteral("Morning"), 60), conversationAt(QStringLiteral("Old"), 3 * 86400)});
    const auto sidebar = makeSidebar();
    // Collapsing goes by label. "Old", three days back, sits in another section and must stay
    // visible.
    sidebar->toggleSection(QStringLiteral("Today"));
    MessageRowButton* today = sidebar->sectionHeader(QStringLiteral("Today"));
    ASSERT_NE(today, nullptr);
    EXPECT_EQ(today->findChild<MessageRowGlyph*>()->symbol(), QStringLiteral("chevron.right"));
    EXPECT_EQ(rowTitles(*sidebar), QStringList{QStringLiteral("Old")});

    QTest::mouseClick(sidebar->newChatButton(), Qt::LeftButton);
    // The model has three conversations while the rows still show one: a new chat must not force
    // the collapsed section open.
    EXPECT_EQ(vm.conversations().size(), 3);
    EXPECT_EQ(rowTitles(*sidebar), QStringList{QStringLiteral("Old")});
    // The header is looked up again instead of using the earlier pointer, which may not outlast
    // the change of the list.
    QTest::mouseClick(sidebar->sectionHeader(QStringLiteral("Today")), Qt::LeftButton);
    EXPECT_EQ(sidebar->sectionHeader(QStringLiteral("Today"))->findChild<MessageRowGlyph*>()->symbol(),
              QStringLiteral("chevron.down"));
    EXPECT_EQ(rowTitles(*sidebar),
              (QStringList{QStringLiteral("New Chat"), QStringLiteral("Morning"), QStringLiteral("Old")}));
    // The new conversation is current, and only its row is marked.
    EXPECT_TRUE(sidebar->rows()[0]->isSelected());
    EXPECT_FALSE(sidebar->rows()[1]->isSelected());
    // The click lands inside the row at a fixed point near its left end. Rows are fetched again
    // afterwards, since selecting may refresh them.
    QTest::mouseClick(sidebar->rows()[2], Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(vm.currentConversation()->title, QStringLiteral("Old"));
    EXPECT_TRUE(sidebar->rows()[2]->isSelected());
}

TEST_F(ConversationSidebarTest, SectionsMoveOnAtMidnightAndNotOnContentChanges) {
    // 23:59:00 in Berlin.
    const QDateTime evening(QDate(2025, 6, 15), QTime(23, 59), QTimeZone("Europe/Berlin"));
    // Set before conversationAt() is called, so "Late" is created at 23:58:30 on the 15th.
    h.clock.setNow(Date::fromDateTime(evening));
    vm.setConversations({conversationAt(QStringLiteral("Late"), 30)});
    const auto sidebar = makeSidebar();
    ASSERT_EQ(sidebar->sections().size(), 1);
    EXPECT_EQ(sidebar->sections()[0].label, QStringLiteral("Today"));
    ConversationRow* before = sidebar->rows()[0];

    // A change inside the conversation (a streamed answer) keeps the rows.
    QList<Conversation> list = test::listedConversations(vm);
    list[0].messages.append(Message::make(Message::Role::assistant, QStringLiteral("partial")));
    vm.setConversations(list);
    // Compares pointers, not titles: the very same widget must survive, or each piece of a
    // streamed answer would rebuild the list.
    EXPECT_EQ(sidebar->rows()[0], before);

    // 23:59:00 plus 61 seconds is 00:00:01 on the 16th. No data changes here, so the new label has
    // to come from the sidebar watching the clock.
    h.clock.advance(61s);
    EXPECT_EQ(sidebar->sections()[0].label, QStringLiteral("Yesterday"));
}

TEST_F(ConversationSidebarTest, ASearchKeepsTheSectionsAndTheirOrderAndFollowsARename) {
    Conversation recent = conversationAt(QStringLiteral("Deploy notes"), 3 * 86400);
    // Created before the other two in its section but updated an hour ago, so it leads them by
    // update time even though it comes third in the stored list.
    recent.updatedAt = h.clock.now().addingSeconds(-3600);
    const Conversation plan = conversationAt(QStringLiteral("Deploy plan"), 2 * 86400);
    const Conversation lunch = conversationAt(QStringLiteral("Lunch"), 2 * 86400);
    const Conversation old = conversationAt(QStringLiteral("Deploy old"), 40 * 86400);
    vm.setConversations({plan, lunch, recent, old});
    const auto sidebar = makeSidebar();
    // Within a section the latest update comes first, equal ones in list order.
    const QStringList all{QStringLiteral("Deploy notes"), QStringLiteral("Deploy plan"),
                          QStringLiteral("Lunch"), QStringLiteral("Deploy old")};
    EXPECT_EQ(rowTitles(*sidebar), all);
    const QList<ConversationSection> sections = sidebar->sections();
    // Conversations two and three days old share one section; the one 40 days old is past the
    // 30-day range and gets a month.
    ASSERT_EQ(sections.size(), 2);

    sidebar->searchField()->setText(QStringLiteral("deploy"));
    // Filtering finishes some time after the text is set, so the test waits for the row count
    // before comparing titles.
    ASSERT_TRUE(test::waitUntil([&] { return rowTitles(*sidebar).size() == 3; }));
    EXPECT_EQ(rowTitles(*sidebar), (QStringList{QStringLiteral("Deploy notes"), QStringLiteral("Deploy plan"),
                                                QStringLiteral("Deploy old")}));
    EXPECT_EQ(sidebar->sections()[0].label, sections[0].label);
    EXPECT_EQ(sidebar->sections()[1].label, sections[1].label);

    // Renamed into the search, a conversation takes its place among the matches.
    vm.renameConversation(lunch, QStringLiteral("Deploy lunch"));
    ASSERT_TRUE(test::waitUntil([&] { return rowTitles(*sidebar).size() == 4; }));
    EXPECT_EQ(rowTitles(*sidebar),
              (QStringList{QStringLiteral("Deploy notes"), QStringLiteral("Deploy plan"),
                           QStringLiteral("Deploy lunch"), QStringLiteral("Deploy old")}));
    vm.renameConversation(plan, QStringLiteral("Plan"));
    ASSERT_TRUE(test::waitUntil([&] { return rowTitles(*sidebar).size() == 3; }));
    EXPECT_FALSE(rowTitles(*sidebar).contains(QStringLiteral("Plan")));

    sidebar->searchField()->clear();
    // Checked without waiting: an empty search has nothing to look up, so the full list is back at
    // once.
    EXPECT_EQ(rowTitles(*sidebar),
              (QStringList{QStringLiteral("Deploy notes"), QStringLiteral("Plan"),
                           QStringLiteral("Deploy lunch"), QStringLiteral("Deploy old")}));
}

TEST_F(ConversationSidebarTest, TheBannerGoesAfterFourSecondsOrOnATap) {
    const auto sidebar = makeSidebar();
    EXPECT_FALSE(sidebar->banner()->isVisible());
    vm.setImportExportMessage(QStringLiteral("Export failed: disk full"));
    EXPECT_TRUE(sidebar->banner()->isVisible());
    EXPECT_EQ(sidebar->banner()->text(), QStringLiteral("Export failed: disk full"));
    // 3900 ms leaves the message up and another 100 ms reaches the four seconds exactly, which
    // pins the limit from both sides. The message is cleared in the view model, and the banner
    // hides because of that.
    h.clock.advance(3900ms);
    EXPECT_TRUE(vm.importExportMessage().has_value());
    h.clock.advance(100ms);
    EXPECT_FALSE(vm.importExportMessage().has_value());
    EXPECT_FALSE(sidebar->banner()->isVisible());

    vm.setImportExportMessage(QStringLiteral("Imported 2 conversations."));
    QTest::mouseClick(sidebar->banner(), Qt::LeftButton);
    EXPECT_FALSE(vm.importExportMessage().has_value());

    // A message still up when the sidebar goes is cleared with it.
    vm.setImportExportMessage(QStringLiteral("Imported 1 conversation."));
    const_cast<std::unique_ptr<ConversationSidebar>&>(sidebar).reset();
    EXPECT_FALSE(vm.importExportMessage().has_value());
}

TEST_F(ConversationSidebarTest, CompactDensityTightensOnlyTheHeaderPaddings) {
    const auto sidebar = makeSidebar();
    EXPECT_EQ(sidebar->brandPadding(), 14);
    EXPECT_EQ(sidebar->newChatPadding(), 10);
    // The density changes while the sidebar is already up, so the paddings must follow the theme
    // live; each loses one.
    theme.setDensity(AppDensity::compact);
    EXPECT_EQ(sidebar->brandPadding(), 13);
    EXPECT_EQ(sidebar->newChatPadding(), 9);
    EXPECT_EQ(sidebar->newChatButton()->toolTip(), QStringLiteral("New Chat (Ctrl+N)"));
}

// A long history, stored and not opened: the search reads it where it is
// stored, and only a screenful of rows is ever built.
class StoredHistorySidebarTest : public ConversationSidebarTest {
protected:
    // One conversation per day, far more than fit into the sidebar's height, so the bound of 60
    // rows below really tells a partial list from a complete one.
    static constexpr int kStored = 400;

    // Runs after the base constructor has emptied the list. "Talk 0" is the newest and "Talk 399"
    // the oldest; only "Talk 393" holds the word, on the second line of a tool message, where a
    // search over titles or first lines would miss it.
    StoredHistorySidebarTest() {
        QList<Conversation> stored;
        for (int c = 0; c < kStored; ++c) {
            Conversation conversation = conversationAt(QStringLiteral("Talk %1").arg(c), 86400.0 * c);
            conversation.messages = {
                test::messageAt(Message::Role::user, QStringLiteral("What about step %1?").arg(c), 1),
                test::messageAt(Message::Role::tool,
                                c == kStored - 7 ? QStringLiteral("line 1\nthe Marmalade flag")
                                                 : QStringLiteral("line 1\nnothing"),
                                2)};
            stored.append(std::move(conversation));
        }
        // Going through the file is what gives the view model stored entries instead of ready
        // conversations; nothingDecoded() depends on it.
        h.writeConversationsFile(encodeConversationsJson(stored));
        vm.loadConversations();
    }

    // Also true for an empty list, so it says something only together with a check that the
    // conversations are there.
    bool nothingDecoded() const {
        return std::none_of(vm.conversations().begin(), vm.conversations().end(),
                            [](const ListedConversation& c) { return c.isDecoded(); });
    }
};

TEST_F(StoredHistorySidebarTest, SearchFindsAWordInAConversationNobodyOpened) {
    const auto sidebar = makeSidebar();
    // Checked before the search as well, so that building the sidebar is shown to work without
    // decoding, and the later check speaks for the search alone.
    ASSERT_TRUE(nothingDecoded());
    sidebar->searchField()->setText(QStringLiteral("marmalade"));
    ASSERT_TRUE(test::waitUntil([&] { return rowTitles(*sidebar).size() == 1; }));
    EXPECT_EQ(rowTitles(*sidebar), QStringList{QStringLiteral("Talk %1").arg(kStored - 7)});
    // Even the conversation that matched stays undecoded; its row needs no more than the title.
    EXPECT_TRUE(nothingDecoded());

    sidebar->searchField()->setText(QStringLiteral("no such thing"));
    ASSERT_TRUE(test::waitUntil([&] { return sidebar->noMatchesLabel()->isVisible(); }));
    EXPECT_TRUE(rowTitles(*sidebar).isEmpty());

    // Clearing the text shows the whole list again, a screenful of it built.
    sidebar->searchField()->clear();
    EXPECT_FALSE(sidebar->noMatchesLabel()->isVisible());
    const qsizetype built = sidebar->rows().size();
    EXPECT_GT(built, 5);
    EXPECT_LT(built, 60);
    // The list view holds an entry for each conversation and one header per section, so the scroll
    // range covers everything although few widgets exist.
    EXPECT_EQ(sidebar->listView()->entries().size(), kStored + sidebar->sections().size());

    // Scrolling to the end builds the rows there and drops those at the top.
    sidebar->listView()->verticalScrollBar()->setValue(sidebar->listView()->verticalScrollBar()->maximum());
    EXPECT_EQ(rowTitles(*sidebar).last(), QStringLiteral("Talk %1").arg(kStored - 1));
    EXPECT_FALSE(rowTitles(*sidebar).contains(QStringLiteral("Talk 0")));
    EXPECT_LT(sidebar->rows().size(), 60);
}

} // namespace
} // namespace tolva
