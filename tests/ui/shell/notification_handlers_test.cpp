/*
 * Posts notifications on the event bus and checks what their handlers do to the chat view model,
 * with the content view connecting the two. Chat requests go to a loopback server, so a test can
 * see which texts were really sent as well as what the view model holds. Run again, the approval
 * of a command and the sidebar toggle are covered, mainly for ids that are stale, mistyped or
 * unknown, which must change nothing.
 */
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/content_view.h"
#include "ui/shell/loopback_provider.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
namespace Key = AppNotification::Key;
using test::LoopbackHttpServer;
using test::SseScript;

// The same path serves for queueing an answer and for picking chat requests out of the server's
// log.
const QString& kChatPath = test::kLoopbackChatPath;

// Each call draws a new id, so two conversations never share one, even with equal titles and
// messages.
Conversation conversation(const QString& title, QList<Message> messages) {
    Conversation made;
    made.id = QUuid::createUuid();
    made.title = title;
    made.messages = std::move(messages);
    return made;
}

// The handlers as the window wires them: through the content view, over a
// provider that answers on a loopback server.
class NotificationHandlersTest : public testing::Test {
protected:
    // The provider is set up before the harness starts, and the conversations are loaded before
    // the view is built. The view comes last because it needs the view model, which exists only
    // once the harness has started.
    NotificationHandlersTest() {
        test::useLoopbackProvider(harness, server);
        viewModel = &harness.start();
        viewModel->setConversations({withAnswer, withoutUser});
        view = std::make_unique<ContentView>(ContentViewDependencies{.viewModel = *viewModel,
                                                                     .themeManager = theme,
                                                                     .layoutOptions = options,
                                                                     .state = state,
                                                                     .eventBus = bus,
                                                                     .clock = harness.clock});
    }

    // Gathers the user texts of every chat request in order, history included, since a request
    // carries the conversation so far. The newest text is therefore the last entry.
    QStringList userTextsSent() const {
        QStringList texts;
        for (const auto& request : server.requests()) {
            if (request.path != kChatPath) {
                continue;
            }
            // A body that is not a JSON object gives an empty array here and so adds nothing.
            for (const QJsonValue& message :
                 QJsonDocument::fromJson(request.body).object()[u"messages"_s].toArray()) {
                if (message[u"role"_s] == u"user"_s) {
                    texts.append(message[u"content"_s].toString());
                }
            }
        }
        return texts;
    }
    // Runs events until loading ends. False means the wait gave up, so callers assert the result
    // before they look at the messages.
    bool settleRun() {
        return test::pumpUntil([&] { return !viewModel->isLoading(); });
    }

    // Declared before the harness, so the server is still there while the harness and view model
    // are taken down.
    LoopbackHttpServer server;
    test::ViewModelHarness harness;
    ChatViewModel* viewModel = nullptr;
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ThemeManager theme{harness.defaults};
    EventBus bus;
    // Four messages take the indexes 0 to 3, so a repeated question lands at index 4. The two
    // questions differ, which shows that the latest one is picked.
    const Conversation withAnswer =
        conversation(u"Answered"_s, {Message::make(Message::Role::user, u"first question"_s),
                                     Message::make(Message::Role::assistant, u"first answer"_s),
                                     Message::make(Message::Role::user, u"latest question"_s),
                                     Message::make(Message::Role::assistant, u"latest answer"_s)});
    const Conversation withoutUser =
        conversation(u"Only the assistant"_s, {Message::make(Message::Role::assistant, u"hello"_s)});
    std::unique_ptr<ContentView> view;
};

TEST_F(NotificationHandlersTest, RunAgainResendsTheLatestUserMessageAndKeepsTheDraft) {
    viewModel->selectConversation(withAnswer);
    viewModel->setUserInput(u"half-written thought"_s);
    viewModel->setPendingAttachments({u"/tmp/notes.txt"_s});
    // The answer is queued before the post, because the post starts the run and the request may
    // arrive as soon as events are processed.
    server.enqueue("POST", kChatPath, SseScript::answer(u"again"_s).response());

    bus.post(AppNotification::kRunAgain,
             {{Key::kConversationId, withAnswer.id.toString(QUuid::WithoutBraces)}});

    ASSERT_TRUE(settleRun());
    EXPECT_EQ(viewModel->currentConversation()->id, withAnswer.id);
    // The question is added again as a new message, and the earlier exchange stays in place.
    EXPECT_EQ(viewModel->currentConversation()->messages.at(4).content, u"latest question"_s);
    EXPECT_EQ(userTextsSent().last(), u"latest question"_s);
    // What the user was writing, and the file attached to it, come back.
    EXPECT_EQ(viewModel->userInput(), u"half-written thought"_s);
    EXPECT_EQ(viewModel->pendingAttachments(), QStringList{u"/tmp/notes.txt"_s});
    // The draft is also stored for the conversation, so it would be there again after switching
    // away and back.
    EXPECT_EQ(viewModel->loadDraft(withAnswer.id), u"half-written thought"_s);
}

TEST_F(NotificationHandlersTest, RunAgainThatFindsNothingToSend) {
    struct Case {
        const char* label;
        QVariantMap userInfo;
        std::optional<QUuid> selected;
    };
    // The first four cases must not move the selection. The last one names a loaded conversation,
    // so it does become current, but nothing is sent.
    const Case cases[] = {
        {"no user info", {}, withAnswer.id},
        {"not a UUID", {{Key::kConversationId, u"conversation-7"_s}}, withAnswer.id},
        {"a number", {{Key::kConversationId, 7}}, withAnswer.id},
        {"not loaded", {{Key::kConversationId, QUuid::createUuid().toString()}}, withAnswer.id},
        // Selected, but with no user message there is nothing to repeat.
        {"no user message", {{Key::kConversationId, withoutUser.id.toString()}}, withoutUser.id},
    };
    for (const Case& c : cases) {
        // Every case starts from the same conversation, so that one case's switch cannot decide
        // the next one's result.
        viewModel->selectConversation(withAnswer);
        bus.post(AppNotification::kRunAgain, c.userInfo);
        EXPECT_EQ(viewModel->currentConversation()->id, c.selected) << c.label;
        EXPECT_FALSE(viewModel->isLoading()) << c.label;
    }
    // Looks at the server's log for all cases together: no chat request may have gone out.
    EXPECT_TRUE(userTextsSent().isEmpty());
}

TEST_F(NotificationHandlersTest, OnlyTheFreshIdOfThePendingRequestAnswersIt) {
    // The call runs up to the point where it waits for an answer, so the pending request and its
    // id can be read straight away.
    auto first = viewModel->requestSystemRunApproval(u"rm -rf build"_s, u"/usr/bin/rm"_s);
    ASSERT_TRUE(viewModel->pendingSystemRunApproval());
    const QUuid firstId = viewModel->pendingSystemRunApproval()->id;
    bus.post(AppNotification::kApproveAction, {{Key::kApprovalId, firstId.toString()}});
    // The post must finish the task before it returns. Asserting that first also keeps waitFor()
    // below from waiting for an answer that never comes.
    ASSERT_TRUE(first.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(first)), SystemRunApprovalResponse::allowOnce);

    auto second = viewModel->requestSystemRunApproval(u"git push --force"_s, u"/usr/bin/git"_s);
    ASSERT_TRUE(viewModel->pendingSystemRunApproval());
    const QUuid secondId = viewModel->pendingSystemRunApproval()->id;
    // A new id for each request is what lets the handlers tell an old notification from the
    // current one.
    EXPECT_NE(secondId, firstId);
    // A notification of the first request still on screen, another requester's
    // id (the daemon's are plain texts), the conversation's own id, a missing
    // or mistyped key: the second command stays pending.
    const std::pair<QString, QVariantMap> stale[] = {
        {AppNotification::kApproveAction, {{Key::kApprovalId, firstId.toString()}}},
        {AppNotification::kApproveAction, {{Key::kApprovalId, u"daemon-approval-3"_s}}},
        {AppNotification::kApproveAction,
         {{Key::kApprovalId, viewModel->currentConversation()
                                 ? viewModel->currentConversation()->id.toString()
                                 : QUuid::createUuid().toString()}}},
        {AppNotification::kApproveAction, {}},
        {AppNotification::kDenyAction, {{Key::kApprovalId, 12}}},
        {AppNotification::kDenyAction, {{Key::kConversationId, secondId.toString()}}},
    };
    // The task is checked after each post, so the message names the entry that answered it. The
    // last entry carries the right id under the wrong key, which must not count.
    for (const auto& [name, userInfo] : stale) {
        bus.post(name, userInfo);
        EXPECT_FALSE(second.isReady())
            << name.toStdString() << " " << QVariant(userInfo).toString().toStdString();
    }
    EXPECT_EQ(viewModel->pendingSystemRunApproval()->id, secondId);

    // The id is sent without braces here and with them for the first request; both forms are
    // accepted.
    bus.post(AppNotification::kDenyAction, {{Key::kApprovalId, secondId.toString(QUuid::WithoutBraces)}});
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(QCoro::waitFor(std::move(second)), SystemRunApprovalResponse::deny);
    EXPECT_FALSE(viewModel->pendingSystemRunApproval());
}

TEST_F(NotificationHandlersTest, ToggleSidebarFlipsThePrimarySideBarAndStoresIt) {
    // The test compares with the value it finds, so it holds whichever way the sidebar starts.
    const bool shown = options.primarySidebarVisible();
    bus.post(AppNotification::kToggleSidebar);
    EXPECT_EQ(options.primarySidebarVisible(), !shown);
    EXPECT_EQ(harness.defaults.value(LayoutOptions::kPrimarySidebarVisibleKey), QJsonValue(!shown));
    bus.post(AppNotification::kToggleSidebar);
    EXPECT_EQ(options.primarySidebarVisible(), shown);
}

} // namespace
} // namespace tolva
