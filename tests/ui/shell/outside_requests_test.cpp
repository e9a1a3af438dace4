/*
 * Posts the requests that come from outside the chat, such as a service, a shortcut or an agent
 * task, and checks what the chat makes of them. Their text lands in the composer and is not sent,
 * a request without usable text is ignored, and a folder is only proposed. The content view
 * carries the posts to the view model, and the harness provides a home directory with a real
 * folder and a link to it.
 */
#include "core/accepted_projects.h"
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/chat/proposed_project_bar.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/content_view.h"
#include "ui/shell/outside_requests.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tolva {
namespace {

namespace Key = AppNotification::Key;

// The requests reach the chat through the content view's wiring, as in the window.
class OutsideRequestsTest : public testing::Test {
protected:
    // The link gives the folder a second path, which the agent task test uses to see that links
    // are resolved.
    OutsideRequestsTest() {
        QDir().mkpath(project);
        QFile::link(project, link);
    }

    // Joins the messages of every listed conversation, so an empty result rules out a send in any
    // of them, not just the current one.
    QList<Message> sentMessages() const {
        QList<Message> sent;
        for (const Conversation& conversation : test::listedConversations(viewModel)) {
            sent += conversation.messages;
        }
        return sent;
    }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ThemeManager theme{harness.defaults};
    EventBus bus;
    const QString project = harness.home.file(QStringLiteral("projects/app"));
    const QString link = harness.home.file(QStringLiteral("app-link"));
    ContentView view{ContentViewDependencies{.viewModel = viewModel,
                                             .themeManager = theme,
                                             .layoutOptions = options,
                                             .state = state,
                                             .eventBus = bus,
                                             .clock = harness.clock}};
};

// The current conversation has no message yet, so each request takes it over
// rather than leaving an empty chat behind.
TEST_F(OutsideRequestsTest, EachRequestFillsTheEmptyCurrentConversationWithItsTextUnsent) {
    struct Case {
        QString name;
        QVariantMap userInfo;
        QString composer;
    };
    // Each request has its own key: service text uses kText, the shortcut, agent and new chat
    // requests use kPrompt, and files come as a list in kPaths. A new chat without a prompt is
    // valid and leaves the composer empty.
    const Case cases[] = {
        {AppNotification::kServiceAsk, {{Key::kText, "hello world"}}, "hello world"},
        {AppNotification::kShortcutAsk, {{Key::kPrompt, "Why is it slow?"}}, "Why is it slow?"},
        {AppNotification::kAgentTask, {{Key::kPrompt, "Fix the build"}}, "Fix the build"},
        {AppNotification::kNewChat, {{Key::kPrompt, "Plan the release"}}, "Plan the release"},
        {AppNotification::kNewChat, {}, ""},
        {AppNotification::kServiceFile,
         {{Key::kPaths, QStringList{"/tmp/a b.txt"}}},
         "Please analyze the following file(s):\n- `/tmp/a b.txt`"},
        {AppNotification::kServiceFile,
         {{Key::kPaths, QStringList{"/x", "/y"}}},
         "Please analyze the following file(s):\n- `/x`\n- `/y`"},
    };
    const qsizetype before = viewModel.conversations().size();
    const QUuid current = viewModel.currentConversation()->id;
    for (const Case& c : cases) {
        // Set again for every case, so the text left by the previous request cannot make the next
        // one pass. The request's text replaces this draft.
        viewModel.setUserInput(QStringLiteral("the user's own draft"));
        bus.post(c.name, c.userInfo);
        // An unchanged count and the same id together show that the empty conversation was reused.
        EXPECT_EQ(viewModel.conversations().size(), before) << c.name.toStdString();
        EXPECT_EQ(viewModel.currentConversation()->id, current) << c.name.toStdString();
        EXPECT_EQ(viewModel.userInput(), c.composer) << c.name.toStdString();
    }
    EXPECT_TRUE(sentMessages().isEmpty());
    EXPECT_FALSE(viewModel.isLoading());
}

TEST_F(OutsideRequestsTest, ARequestWithoutUsableTextChangesNothing) {
    const qsizetype before = viewModel.conversations().size();
    // In turn: no text at all, an empty one, a number instead of a text, and a usable text under a
    // key this request does not read.
    const QVariantMap nothing[] = {
        {}, {{Key::kText, ""}}, {{Key::kText, 42}}, {{Key::kPrompt, "for another key"}}};
    for (const QVariantMap& userInfo : nothing) {
        bus.post(AppNotification::kServiceAsk, userInfo);
    }
    bus.post(AppNotification::kShortcutAsk, {{Key::kPrompt, ""}});
    // A folder alone is not enough: without a prompt the task is dropped, its folder included.
    bus.post(AppNotification::kAgentTask, {{Key::kWorkingDirectory, project}});
    bus.post(AppNotification::kServiceFile, {{Key::kPaths, QStringList{}}});
    // One entry that is not a text spoils the whole list, so the valid "/x" is not used either.
    bus.post(AppNotification::kServiceFile, {{Key::kPaths, QVariantList{"/x", 1}}});
    EXPECT_EQ(viewModel.conversations().size(), before);
    EXPECT_EQ(viewModel.workingDirectory(), QString());
}

TEST_F(OutsideRequestsTest, AnAgentTaskProposesAnExistingFolderAndLeavesTheProjectAlone) {
    const QString file = harness.home.write(QStringLiteral("projects/notes.txt"), "x");
    const QString mine = harness.home.file(QStringLiteral("projects/mine"));
    QDir().mkpath(mine);
    // Opening a project first gives the view model a folder that could be lost, so each case can
    // check that it is still there.
    viewModel.openProject(mine);
    const auto* bar = view.findChild<ProposedProjectBar*>();
    ASSERT_NE(bar, nullptr);
    struct Case {
        QString folder;
        QString proposed;
    };
    // A missing folder, a plain file and a relative path give no proposal. The last two name the
    // same folder in a roundabout way, once with ".." and once through the link, and both come out
    // as its plain path.
    const Case cases[] = {
        {harness.home.file(QStringLiteral("projects/missing")), ""},
        {file, ""},
        {QStringLiteral("projects/app"), ""},
        {project + QStringLiteral("/../app"), project},
        {link, project},
    };
    for (const Case& c : cases) {
        bus.post(AppNotification::kAgentTask, {{Key::kPrompt, "go"}, {Key::kWorkingDirectory, c.folder}});
        // No proposal reads as an empty string here, which lets one column of the table cover both
        // outcomes.
        EXPECT_EQ(viewModel.proposedWorkingDirectory().value_or(QString()), c.proposed)
            << c.folder.toStdString();
        EXPECT_EQ(bar->shownFolder(), c.proposed) << c.folder.toStdString();
        // The prompt is used even when the folder is refused.
        EXPECT_EQ(viewModel.userInput(), QStringLiteral("go"));
        EXPECT_EQ(viewModel.workingDirectory(), mine);
    }
    // Proposing a folder does not accept it.
    EXPECT_FALSE(viewModel.acceptedProjects().isAccepted(project));

    // The proposal belongs to the conversation the request opened.
    const Conversation proposedIn = *viewModel.currentConversation();
    // Moving to a new conversation clears the bar, and going back to the earlier one brings its
    // proposal up again.
    viewModel.createNewConversation();
    EXPECT_EQ(viewModel.proposedWorkingDirectory(), std::nullopt);
    EXPECT_EQ(bar->shownFolder(), QString());
    viewModel.selectConversation(proposedIn);
    EXPECT_EQ(bar->shownFolder(), project);

    // A send that does not go (no provider here) moves nothing.
    viewModel.setUserInput(QStringLiteral("go"));
    viewModel.sendMessage();
    // Confirms that the send really failed; otherwise the unchanged folder below would prove
    // nothing.
    ASSERT_TRUE(viewModel.errorMessage().has_value());
    EXPECT_EQ(viewModel.workingDirectory(), mine);
    EXPECT_EQ(bar->shownFolder(), project);
}

TEST_F(OutsideRequestsTest, OpensOnlyAConversationThatIsLoaded) {
    viewModel.createNewConversation();
    const Conversation first = *viewModel.currentConversation();
    // A second conversation becomes current, so that opening the first one is a visible change.
    viewModel.createNewConversation();
    const QUuid second = viewModel.currentConversation()->id;

    // One id cannot be parsed and the other is well formed but belongs to no conversation. Both
    // leave the selection where it was.
    for (const QString& id :
         {QStringLiteral("not-a-uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)}) {
        bus.post(AppNotification::kOpenConversation, {{Key::kConversationId, id}});
        EXPECT_EQ(viewModel.currentConversation()->id, second);
    }
    // The id is sent in capitals and without braces and still matches, because it is compared as a
    // UUID and not as text.
    bus.post(AppNotification::kOpenConversation,
             {{Key::kConversationId, first.id.toString(QUuid::WithoutBraces).toUpper()}});
    EXPECT_EQ(viewModel.currentConversation()->id, first.id);
}

} // namespace
} // namespace tolva
