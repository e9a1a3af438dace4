/*
 * Subscribes handlers that toggle the side bar, send a conversation's last user prompt again, or
 * pass an approval or a refusal to the chat view model. Where a handler needs an id, the text must
 * parse as a UUID before anything else is called. A rerun can outlast its notification: the
 * conversation is selected at once, but the prompt goes out only when that conversation is the
 * current one.
 */
#include "ui/shell/notification_handlers.h"

#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "ui/kit/layout_options.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"

#include <QPointer>
#include <QUuid>
#include <ranges>

namespace tolva::NotificationHandlers {

namespace {

// Missing text and malformed text both end as nullopt, because QUuid::fromString answers what it
// cannot parse with the null UUID.
std::optional<QUuid> uuidIn(const QVariantMap& userInfo, const QString& key) {
    const auto text = AppNotification::text(userInfo, key);
    if (!text) {
        return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(*text);
    return uuid.isNull() ? std::nullopt : std::optional(uuid);
}

// Searches from the newest message back: for user A, assistant, user B, assistant, it sends B.
// Without a user message nothing is sent.
void sendLastUserPrompt(ChatViewModel& viewModel, const Conversation& conversation) {
    const auto lastUser =
        std::ranges::find(conversation.messages | std::views::reverse, Message::Role::user, &Message::role);
    if (lastUser != (conversation.messages | std::views::reverse).end()) {
        viewModel.sendPrompt(lastUser->content);
    }
}

void runAgain(ChatViewModel& viewModel, const QUuid& id) {
    const ListedConversation* listed = viewModel.conversations().find(id);
    if (!listed) {
        return;
    }
    viewModel.selectConversation(listed->conversation());
    if (const auto& current = viewModel.currentConversation(); current && current->id == id) {
        sendLastUserPrompt(viewModel, *current);
        return;
    }
    // Its messages are decoded first; whatever the selection comes to next
    // decides, so a conversation chosen meanwhile is not sent to.
    auto* once = new QObject(&viewModel);
    QObject::connect(&viewModel, &ChatViewModel::currentConversationChanged, once, [&viewModel, once, id] {
        once->deleteLater();
        // deleteLater takes effect only back in the event loop, so the connection is cut at once;
        // otherwise a further change signalled during the send below would run this again.
        QObject::disconnect(&viewModel, nullptr, once, nullptr);
        if (const auto& current = viewModel.currentConversation(); current && current->id == id) {
            sendLastUserPrompt(viewModel, *current);
        }
    });
}

} // namespace

void observe(EventBus& bus, ChatViewModel& viewModel, LayoutOptions& layoutOptions, const QObject* context) {
    namespace Key = AppNotification::Key;
    // The subscriptions follow the life of `context`, not of these two objects, so the handlers
    // test the guarded pointers before use.
    const QPointer model(&viewModel);
    const QPointer options(&layoutOptions);

    bus.observe(AppNotification::kToggleSidebar, context, [options](const QVariantMap&) {
        if (options) {
            options->setPrimarySidebarVisible(!options->primarySidebarVisible());
        }
    });
    bus.observe(AppNotification::kRunAgain, context, [model](const QVariantMap& userInfo) {
        if (const auto id = uuidIn(userInfo, Key::kConversationId); id && model) {
            runAgain(*model, *id);
        }
    });
    // The id is the request's own, fresh for each: an answer to an earlier
    // request, or to another requester's (the daemon observes the same names),
    // reaches nothing here.
    const auto answerWith = [model](SystemRunApprovalResponse response) {
        return [model, response](const QVariantMap& userInfo) {
            if (const auto id = uuidIn(userInfo, Key::kApprovalId); id && model) {
                model->respondToSystemRunApproval(response, *id);
            }
        };
    };
    bus.observe(AppNotification::kApproveAction, context, answerWith(SystemRunApprovalResponse::allowOnce));
    bus.observe(AppNotification::kDenyAction, context, answerWith(SystemRunApprovalResponse::deny));
}

} // namespace tolva::NotificationHandlers
