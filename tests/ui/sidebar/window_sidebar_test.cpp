// The sidebar, the search bar and the thread views as the main window builds
// them, and pictures of them for review.
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/chat/conversation_search_bar.h"
#include "ui/chat/message_list_view.h"
#include "ui/chat/thread_navigation_view.h"
#include "ui/chat/threaded_message_view.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/sidebar_layout_view.h"
#include "ui/sidebar/conversation_row.h"
#include "ui/sidebar/conversation_sidebar.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Pictures go in a screenshots folder beside the test program, whatever the working directory is.
// mkpath also succeeds when the folder exists, so runs can repeat and overwrite their pictures.
QString screenshotPath(const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + u'/' + name + QStringLiteral(".png");
}

// Views that sit on the window's background in the app draw on it here too.
void onWindowBackground(QWidget& widget, ThemeManager& theme) {
    followThemeAppearance(widget, theme);
    widget.setAutoFillBackground(true);
    // The palette is read after the widget has begun to follow the theme and only the Window role
    // is replaced, so its other colours stay. Auto fill must be on as well, or a child widget
    // would not paint that role.
    QPalette colours = widget.palette();
    colours.setColor(QPalette::Window, theme.resolve(theme.palette().bgDark()));
    widget.setPalette(colours);
}

// Pending events are handled first so that queued layout and style changes are in the picture. The
// assertions return from this helper alone: a failed shot fails the test, but the caller carries
// on with the next one.
void saveShot(QWidget& widget, const QString& name) {
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
}

// Builds the whole window content over six conversations with one selected, so these tests go
// through the wiring between the parts and not through one view on its own.
class WindowSidebarTest : public testing::Test {
protected:
    WindowSidebarTest() {
        const Date now = harness.clock.now();
        QList<Conversation> list;
        // Titles with their age in seconds, from 10 minutes (600) through 25 hours (90000) to 80
        // days, so that the list covers a wide range of dates.
        const std::pair<const char*, double> samples[] = {
            {"Fix the flaky login test", 600},        {"Sketch the cache layer", 5000},
            {"Why is the build slow?", 90000},        {"Release notes for 2.4", 3 * 86400},
            {"Port the parser to C++23", 12 * 86400}, {"Old experiments", 80 * 86400},
        };
        for (const auto& [title, ago] : samples) {
            list.append(Conversation::make(QString::fromUtf8(title), now.addingSeconds(-ago)));
        }
        viewModel.setConversations(list);
        // The selection is made after the list is set, so the chosen conversation is already among
        // those the view model holds.
        viewModel.selectConversation(list[1]);
    }

    // Declaration order matters: the view is handed everything above it, so it is built last and
    // destroyed first.
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ThemeManager theme{harness.defaults};
    EventBus bus;
    ContentView view{ContentViewDependencies{
        .viewModel = viewModel,
        .themeManager = theme,
        .layoutOptions = options,
        .state = state,
        .eventBus = bus,
        .clock = harness.clock,
    }};
};

TEST_F(WindowSidebarTest, TheWindowShowsTheRealSidebarAndTheSearchNoticeTogglesTheBar) {
    // Null here means the main layout holds some other widget in its sidebar area, which is what
    // the next assertion catches.
    auto* layout = qobject_cast<SidebarLayoutView*>(view.mainLayout().primarySidebarContent());
    ASSERT_NE(layout, nullptr);
    view.resize(1100, 700);
    view.show();
    ASSERT_NE(layout->sidebar(), nullptr);
    // One row for each sample conversation.
    EXPECT_EQ(layout->sidebar()->rows().size(), 6);
    EXPECT_GE(layout->width(), SidebarLayoutView::kMinimumWidth);
    EXPECT_LE(layout->width(), SidebarLayoutView::kMaximumWidth);
    EXPECT_NE(view.findChild<ToolbarView*>(), nullptr);

    ConversationSearchBar* bar = view.chatColumn().messageList().searchBar();
    ASSERT_NE(bar, nullptr);
    // The same notice is posted twice. The first shows the search bar; the second hides it and
    // also clears the text typed in between, so the next search starts empty.
    bus.post(AppNotification::kToggleConversationSearch);
    EXPECT_TRUE(viewModel.conversationSearchVisible());
    viewModel.setConversationSearchText(QStringLiteral("x"));
    bus.post(AppNotification::kToggleConversationSearch);
    EXPECT_FALSE(viewModel.conversationSearchVisible());
    EXPECT_TRUE(viewModel.conversationSearchText().isEmpty());

    // Resizing keeps the expanded sidebar within its bounds.
    view.resize(2400, 700);
    // Lets the layout requests caused by the resize run before the width is read.
    QCoreApplication::processEvents();
    EXPECT_LE(layout->width(), SidebarLayoutView::kMaximumWidth);
}

// Writes pictures to be looked at. It compares them with nothing: it fails only if a view cannot
// be found, grabbed or saved.
TEST_F(WindowSidebarTest, Screenshots) {
    auto* layout = qobject_cast<SidebarLayoutView*>(view.mainLayout().primarySidebarContent());
    ASSERT_NE(layout, nullptr);
    view.resize(1100, 700);
    view.show();
    QCoreApplication::processEvents();
    saveShot(*layout, QStringLiteral("sidebar-comfortable"));
    // The density is changed on the live view and is not set back, so the later pictures are
    // compact too.
    theme.setDensity(AppDensity::compact);
    saveShot(*layout, QStringLiteral("sidebar-compact"));
    // Must follow the two sidebar pictures, since from here on the area shows the strip.
    state.setSidebarCollapsed(true);
    saveShot(*layout, QStringLiteral("sidebar-strip"));
    saveShot(view, QStringLiteral("window-with-strip"));

    Conversation conversation = Conversation::make(QStringLiteral("Threads"), harness.clock.now());
    Message root =
        Message::make(Message::Role::user, QStringLiteral("Can we split the parser into two passes?"), {}, {},
                      harness.clock.now());
    Message answer = Message::make(Message::Role::assistant,
                                   QStringLiteral("Yes: a **tokenizer** pass, then the `Parser` proper."), {},
                                   {}, harness.clock.now().addingSeconds(5));
    MessageThread thread = MessageThread::make(root.id, QStringLiteral("Parser design"),
                                               harness.clock.now().addingSeconds(-3600));
    thread.color = QStringLiteral("#FF8800");
    root.threadId = thread.id;
    // root is passed to the view below as it stands, so its child and thread ids must be set
    // before both the copy into the conversation and that call.
    root.children = {answer.id};
    answer.threadId = thread.id;
    conversation.messages = {root, answer};
    // The second thread has neither name nor colour, so the navigator picture shows the fallback
    // row beside a named, coloured one.
    conversation.threads = {
        thread, MessageThread::make(root.id, std::nullopt, harness.clock.now().addingSeconds(-60))};
    conversation.branches = {
        MessageBranch::make(root.id, QStringLiteral("Single pass"), harness.clock.now().addingSeconds(-300))};
    conversation.activeThreadId = thread.id;
    // Both views below are built on this view model, so the conversation has to be current before
    // they are made; the answer is reached from root by its id.
    viewModel.setCurrentConversation(conversation);

    // Expanded, so that the answer appears nested under the question.
    ThreadedMessageView threaded(viewModel, theme, BlockViewContext{.theme = &theme}, root, true,
                                 harness.clock);
    onWindowBackground(threaded, theme);
    threaded.resize(520, 200);
    threaded.show();
    // The markdown is parsed off the GUI thread; size the view to it once it lands.
    QThreadPool::globalInstance()->waitForDone();
    // The pool being done means the parsing is over, but results queued for the GUI thread are
    // delivered only when events are processed. Without this the height below could be that of a
    // view still lacking its text.
    QCoreApplication::processEvents();
    threaded.resize(520, threaded.sizeHint().height());
    saveShot(threaded, QStringLiteral("threaded-view"));

    ThreadNavigationView navigator(viewModel, theme, harness.clock);
    onWindowBackground(navigator, theme);
    // A fixed size is enough here: the navigator is not resized to its content.
    navigator.resize(320, 300);
    navigator.show();
    saveShot(navigator, QStringLiteral("thread-navigator"));
}

} // namespace
} // namespace tolva
