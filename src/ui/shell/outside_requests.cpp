/*
 * Turns bus notifications into prepared chats, imported conversation files or a change of the
 * selected conversation. Each handler first extracts what it needs from the user information and
 * checks that the view model still exists. Requests with text pass through one helper that opens a
 * new chat and fills its composer, and nothing here sends a prompt. Opening a stored conversation
 * by id is the one request that waits, until the list has been loaded.
 */
#include "ui/shell/outside_requests.h"

#include "core/uuid_text.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "os/tolva_logger.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"

#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace tolva::OutsideRequests {

namespace {

// The order matters: the new chat is opened first, so the text is set for it and not for the
// conversation being left.
void prepareConversation(ChatViewModel& viewModel, const QString& text) {
    viewModel.openNewChat();
    viewModel.setUserInput(text);
}

// Observes `name`, reading its text under `key`, and prepares a conversation with it.
void observeText(EventBus& bus, ChatViewModel& viewModel, const QObject* context, const QString& name,
                 const QString& key) {
    bus.observe(name, context, [viewModel = QPointer(&viewModel), key](const QVariantMap& userInfo) {
        if (const auto text = AppNotification::text(userInfo, key); text && viewModel) {
            prepareConversation(*viewModel, *text);
        }
    });
}

} // namespace

// For /a/x and /a/y this gives three lines, the heading and one per path, with no line break at
// the end. An empty list gives the heading alone.
QString filePrompt(const QStringList& paths) {
    QStringList lines{QStringLiteral("Please analyze the following file(s):")};
    for (const QString& path : paths) {
        lines.append(QStringLiteral("- `") + path + u'`');
    }
    return lines.join(u'\n');
}

void observe(EventBus& bus, ChatViewModel& viewModel, const QObject* context) {
    namespace Key = AppNotification::Key;
    observeText(bus, viewModel, context, AppNotification::kServiceAsk, Key::kText);
    observeText(bus, viewModel, context, AppNotification::kShortcutAsk, Key::kPrompt);

    const QPointer model(&viewModel);
    bus.observe(AppNotification::kAgentTask, context, [model](const QVariantMap& userInfo) {
        const auto prompt = AppNotification::text(userInfo, Key::kPrompt);
        if (!prompt || !model) {
            return;
        }
        // Comes before the folder is looked at, so a proposal belongs to the new conversation, and
        // a rejected folder still leaves the prompt in the composer.
        prepareConversation(*model, *prompt);
        if (const auto folder = AppNotification::text(userInfo, Key::kWorkingDirectory)) {
            // Resolved first, so a link cannot name one folder now and another later.
            // Only proposed: the sender is not the user, who switches by sending.
            const QFileInfo info(*folder);
            // Empty when nothing exists at the path. The absolute test below reads the text as
            // sent, because a relative path would be resolved against this process's own current
            // directory; the directory test then turns away plain files.
            const QString canonical = info.canonicalFilePath();
            if (info.isAbsolute() && !canonical.isEmpty() && QFileInfo(canonical).isDir()) {
                model->proposeWorkingDirectory(canonical);
            } else {
                qCInfo(TolvaLogger::general) << "An agent task named no existing folder; the project stays";
            }
        }
    });
    bus.observe(AppNotification::kServiceFile, context, [model](const QVariantMap& userInfo) {
        if (const auto paths = AppNotification::textList(userInfo, Key::kPaths); paths && model) {
            prepareConversation(*model, filePrompt(*paths));
        }
    });
    bus.observe(AppNotification::kNewChat, context, [model](const QVariantMap& userInfo) {
        if (!model) {
            return;
        }
        if (const auto prompt = AppNotification::text(userInfo, Key::kPrompt)) {
            prepareConversation(*model, *prompt);
        } else {
            // Without a prompt the chat is opened and no composer text is set from here.
            model->openNewChat();
        }
    });
    bus.observe(AppNotification::kOpenConversationFile, context, [model](const QVariantMap& userInfo) {
        if (const auto path = AppNotification::text(userInfo, Key::kPath); path && model) {
            model->openConversationFile(*path);
        }
    });
    bus.observe(AppNotification::kOpenConversation, context, [model](const QVariantMap& userInfo) {
        const auto id = AppNotification::text(userInfo, Key::kConversationId);
        if (!id || !model) {
            return;
        }
        const QUuid uuid = QUuid::fromString(*id);
        if (uuid.isNull()) {
            return;
        }
        // A request at launch may come while the stored conversations are read.
        model->whenConversationsLoaded(model, [model, uuid] {
            // Looked up only now, when the list is filled; an id that is not in it changes nothing
            // and logs nothing.
            if (const ListedConversation* conversation = model->conversations().find(uuid)) {
                model->selectConversation(conversation->conversation());
                qCInfo(TolvaLogger::general).noquote()
                    << QStringLiteral("Showing conversation %1 asked for from outside").arg(uuidText(uuid));
            }
        });
    });
}

} // namespace tolva::OutsideRequests
