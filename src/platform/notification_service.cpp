/*
 * Posts the agent's events as desktop notifications over D-Bus and turns the buttons pressed on
 * them into answers for the application. Each post asks the server for its capabilities, then
 * sends the Notify call, and its reply supplies the id under which posted_ remembers the
 * notification. A signal from the server is matched against that table by id and sender before
 * answer() acts on it. Approvals also pass through posting_ while under way and can fall back to a
 * request inside the window. D-Bus replies arrive asynchronously, so withdrawals and button
 * presses may come before the id is known.
 */
#include "platform/notification_service.h"

#include "core/uuid_text.h"
#include "os/tolva_logger.h"
#include "tools/secret_masking.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <coroutine>

namespace tolva {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kConversationId = QStringLiteral("conversationId");
const QString kType = QStringLiteral("type");
const QString kApprovalId = QStringLiteral("approvalId");
const QString kCommand = QStringLiteral("command");

// Used for both calls of a post. A server that stays silent for 5000 ms ends in an error reply, so
// the callback is still reached.
constexpr int kAskTimeoutMs = 5000;

QString bodyOf(const TolvaNotificationService::Request& request, bool serverReadsMarkup) {
    // The subtitle becomes the first line of the body. It is joined before escaping, so a
    // conversation title gets the same treatment as the text.
    const QString body = request.subtitle.isEmpty() ? request.body : request.subtitle + u'\n' + request.body;
    // A server that reads markup would otherwise follow tags that the text's
    // author (a model, a repository) wrote: links, images from any path.
    return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

// Waits for a post's outcome; a post that settles at once does not suspend.
struct ShownAwaiter {
    // Shared with the callback, which may hold on to it independently of the awaiter itself.
    struct State {
        std::optional<QString> notShown;
        bool done = false;
        std::coroutine_handle<> waiting;
    };
    std::function<void(TolvaNotificationService::Shown)> start;
    std::shared_ptr<State> state = std::make_shared<State>();

    // The post has not begun at this point; await_suspend starts it, so the coroutine must always
    // go there.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        start([state = state](std::optional<QString> notShown) {
            state->notShown = std::move(notShown);
            state->done = true;
            // Empty if the callback runs inside start(): then only the result is recorded and
            // await_suspend carries on. Otherwise the handle is cleared before use, so it is
            // resumed once.
            if (const auto waiting = std::exchange(state->waiting, {})) {
                waiting.resume();
            }
        });
        // False lets the coroutine continue at once, without a suspension that nobody would end.
        if (state->done) {
            return false;
        }
        state->waiting = handle;
        return true;
    }
    // nullopt means that the notification was shown; a text says why it was not.
    std::optional<QString> await_resume() const { return state->notShown; }
};

} // namespace

TolvaNotificationService::TolvaNotificationService(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
    // Without a bus no signals are connected, and each later post answers its callback with
    // kUnavailable.
    if (!dependencies_.bus.isConnected()) {
        qCInfo(TolvaLogger::notifications, "No session bus: system notifications are off");
        return;
    }
    // The service name makes the bus deliver only the owner's signals; the
    // sender is checked again on each, since any client can emit one.
    dependencies_.bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(actionInvoked(uint, QString, QDBusMessage)));
    // The trailing QDBusMessage of the slot is filled in by QtDBus with the signal itself, which
    // is how the slot learns its sender.
    dependencies_.bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                              SLOT(notificationClosed(uint, uint, QDBusMessage)));
    // Ids are the server's: a new server's ids stand for nothing we posted.
    auto* watcher =
        new QDBusServiceWatcher(kService, dependencies_.bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &TolvaNotificationService::serverOwnerChanged);
}

TolvaNotificationService::~TolvaNotificationService() = default;

bool TolvaNotificationService::defaultIsFrontmost() {
    // The application object may be a plain QCoreApplication, which has no application state; such
    // a process never counts as frontmost.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Masks before measuring and cutting, so the limit applies to the text on display and a secret
// cannot be split before the masking has seen it. A masked command 25 characters over
// kCommandShown ends in "… (25 more characters)". `cut` may be null.
QString TolvaNotificationService::approvalBody(const QString& command, bool* cut) {
    const QString masked = SecretMasking::maskText(command);
    const bool tooLong = masked.size() > kCommandShown;
    if (cut) {
        *cut = tooLong;
    }
    if (!tooLong) {
        return QStringLiteral("Run: ") + masked;
    }
    return QStringLiteral("Run: ") + masked.first(kCommandShown) +
           QStringLiteral("… (%1 more characters)").arg(masked.size() - kCommandShown);
}

bool TolvaNotificationService::notifyApprovalNeeded(const QUuid& conversationId,
                                                    const QString& conversationTitle, const QString& command,
                                                    const QString& approvalId) {
    // This overload asks for the fallback in the window and returns true whichever way the request
    // goes, so the result does not tell whether a notification appeared.
    requestApproval(conversationId, conversationTitle, command, approvalId, true);
    return true;
}

void TolvaNotificationService::notifyApprovalNeeded(const QUuid& conversationId,
                                                    const QString& conversationTitle, const QString& command,
                                                    const QUuid& approvalId) {
    // Without the fallback: when the window is in front, or there is no bus, this call does
    // nothing.
    requestApproval(conversationId, conversationTitle, command, uuidText(approvalId), false);
}

void TolvaNotificationService::withdrawApproval(const QUuid& approvalId) {
    // Ids are compared as text throughout, so the same uuidText conversion has to be used here as
    // when the approval was posted.
    withdrawApproval(uuidText(approvalId));
}

void TolvaNotificationService::requestApproval(const QUuid& conversationId, const QString& conversationTitle,
                                               const QString& command, const QString& approvalId,
                                               bool inAppFallback) {
    // With the window in front, or without a bus, no system notification is tried. The fallback,
    // if wanted, happens before this call returns.
    if (dependencies_.isFrontmost() || !dependencies_.bus.isConnected()) {
        if (inAppFallback) {
            pendingApprovalId_ = approvalId;
            showInApp(approvalId, conversationTitle, command);
        }
        return;
    }
    pendingApprovalId_ = approvalId;
    bool cut = false;
    Request request{
        .title = QStringLiteral("Approval Required"),
        .subtitle = conversationTitle,
        .body = approvalBody(command, &cut),
        .category = kApprovalCategory,
        .actions = {},
        .urgency = 1,
        .sound = Request::Sound::standard,
        .needsActions = true,
        .userInfo = {{kConversationId, uuidText(conversationId)},
                     {kType, QStringLiteral("approvalNeeded")},
                     {kApprovalId, approvalId},
                     {kCommand, SecretMasking::maskText(command)}},
    };
    // Approve is offered only if the whole masked command fits in the notification, so nobody
    // approves a part they could not read. Deny is offered in either case.
    if (!cut) {
        request.actions.append({kApproveAction, QStringLiteral("Approve")});
    }
    request.actions.append({kDenyAction, QStringLiteral("Deny")});
    // Marks the approval as under way. It must precede post(), which can settle at once, and both
    // the callback and the reply handler take the mark away to learn whether the approval is still
    // wanted.
    posting_.insert(approvalId);
    post(request, [this, guard = QPointer(this), approvalId, conversationTitle, command,
                   inAppFallback](const std::optional<QString>& notShown) {
        // The callback may be called when the service no longer exists, so the guard is checked
        // before a member is used.
        if (!guard) {
            return;
        }
        // The order of the tests matters. After a success the first one fails, and notify() has
        // already removed the mark. If the approval was withdrawn meanwhile, remove() gives false
        // and the window does not ask for it.
        if (notShown && posting_.remove(approvalId) && inAppFallback) {
            // No actions on this desktop: the window asks instead.
            showInApp(approvalId, conversationTitle, command);
        }
    });
}

void TolvaNotificationService::notifyTaskComplete(const QUuid& conversationId,
                                                  const QString& conversationTitle, const QString& modelName,
                                                  const QString& resultSummary) {
    // A user who is looking at the window needs no notification, so this one is dropped without a
    // substitute.
    if (dependencies_.isFrontmost()) {
        return;
    }
    post(Request{
        .title = QStringLiteral("Agent Complete"),
        .subtitle = conversationTitle,
        .body = resultSummary,
        .category = kTaskCompleteCategory,
        .actions = {{kDefaultAction, QStringLiteral("Open")},
                    {kViewResultAction, QStringLiteral("View Result")},
                    {kRunAgainAction, QStringLiteral("Run Again")}},
        .urgency = 1,
        .userInfo = {{kConversationId, uuidText(conversationId)},
                     {kType, QStringLiteral("taskComplete")},
                     {QStringLiteral("model"), modelName}},
    });
}

void TolvaNotificationService::notifyTaskFailed(const QUuid& conversationId, const QString& conversationTitle,
                                                const QString& errorMessage) {
    if (dependencies_.isFrontmost()) {
        return;
    }
    post(Request{
        .title = QStringLiteral("Agent Failed"),
        .subtitle = conversationTitle,
        .body = errorMessage,
        .category = kTaskFailedCategory,
        .actions = {{kDefaultAction, QStringLiteral("Open")},
                    {kOpenConversationAction, QStringLiteral("Open Conversation")},
                    {kRunAgainAction, QStringLiteral("Run Again")}},
        .urgency = 1,
        .sound = Request::Sound::critical,
        .userInfo = {{kConversationId, uuidText(conversationId)}, {kType, QStringLiteral("taskFailed")}},
    });
}

// The parameters are taken by value because a coroutine may go on after its caller's arguments are
// gone. Unlike the task notifications, a suggestion is posted even with the window in front. The
// result is nullopt when shown, otherwise the reason.
QCoro::Task<std::optional<QString>> TolvaNotificationService::notifySuggestion(QString title, QString body,
                                                                               bool withSound,
                                                                               QVariantMap userInfo) {
    Request request{.title = std::move(title),
                    .subtitle = {},
                    .body = std::move(body),
                    .category = kSuggestionCategory,
                    .actions = {{kDefaultAction, QStringLiteral("Open")}},
                    .urgency = 1,
                    .sound = withSound ? Request::Sound::critical : Request::Sound::none,
                    .needsActions = false,
                    .userInfo = std::move(userInfo)};
    // The awaiter is a local of the coroutine, so it lives in the coroutine frame and survives the
    // suspension.
    ShownAwaiter shownAwaiter{[this, request](Shown shown) { post(request, std::move(shown)); }};
    co_return co_await shownAwaiter;
}

// The first of two steps: it asks what the server can do, since that decides the actions and the
// escaping, and leaves the rest to notify(). An empty `shown` means that nobody waits for the
// outcome.
void TolvaNotificationService::post(const Request& request, Shown shown) {
    // Here `shown` runs before post() returns; callers must have their state ready by then.
    if (!dependencies_.bus.isConnected()) {
        if (shown) {
            shown(kUnavailable);
        }
        return;
    }
    const QDBusMessage capabilities =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher =
        new QDBusPendingCallWatcher(dependencies_.bus.asyncCall(capabilities, kAskTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, shown = std::move(shown)](QDBusPendingCallWatcher* call) mutable {
                // The watcher is emitting its own signal here, so it can only be deleted later,
                // from the event loop.
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isError()) {
                    qCInfo(TolvaLogger::notifications, "No notification server answers: %s",
                           qUtf8Printable(reply.error().message()));
                    if (shown) {
                        shown(kUnavailable);
                    }
                    return;
                }
                notify(request, reply.value(), std::move(shown));
            });
}

void TolvaNotificationService::notify(const Request& request, const QStringList& capabilities, Shown shown) {
    const bool hasActions = capabilities.contains(QStringLiteral("actions"));
    // An approval without buttons could not be answered, so it is not sent at all, and the reason
    // given lets the caller ask in the window instead.
    if (request.needsActions && !hasActions) {
        if (shown) {
            shown(QStringLiteral("the notification server shows no actions"));
        }
        return;
    }
    QStringList actions;
    QStringList actionKeys;
    // The server expects keys and labels alternating in one flat list, so the three actions of a
    // completed task become six strings. actionKeys keeps the three keys alone, to check answers
    // against. Without action support both lists stay empty.
    if (hasActions) {
        for (const Action& action : request.actions) {
            actions << action.key << action.label;
            actionKeys << action.key;
        }
    }
    // The urgency hint has to travel as a D-Bus byte, hence the uchar; a plain int would be sent
    // as a 32-bit integer.
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(request.urgency))},
                      {QStringLiteral("category"), request.category},
                      {QStringLiteral("desktop-entry"), QStringLiteral("tolva")}};
    // The standard sound adds no hint and leaves the choice to the server.
    if (request.sound == Request::Sound::critical) {
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("dialog-warning"));
    } else if (request.sound == Request::Sound::none) {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The arguments are positional and typed. The id 0 asks for a new notification instead of
    // replacing one, and the final -1 leaves the time on screen to the server.
    message << QStringLiteral("Tolva") << uint(0) << QStringLiteral("tolva") << request.title
            << bodyOf(request, capabilities.contains(QStringLiteral("body-markup"))) << actions << hints
            << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(dependencies_.bus.asyncCall(message, kAskTimeoutMs), this);
    // The owner is still unknown here and is filled in from the reply.
    Posted posted{request.category, request.userInfo, actionKeys};
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, posted, shown = std::move(shown)](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) {
                    qCInfo(TolvaLogger::notifications, "The notification server refused a notification: %s",
                           qUtf8Printable(reply.error().message()));
                    if (shown) {
                        shown(QStringLiteral("the notification server refused the notification"));
                    }
                    return;
                }
                const uint id = reply.value();
                Posted taken = posted;
                // The reply's sender is the server's unique bus name, which ties the id to this
                // one run of the server.
                taken.owner = call->reply().service();
                const QString approvalId = posted.userInfo.value(kApprovalId).toString();
                // A missing mark means that withdrawApproval() ran before the id was known and had
                // nothing to close. The notification is closed now, and `shown` is not called.
                // Posts without an approval id skip this test.
                if (!approvalId.isEmpty() && !posting_.remove(approvalId)) {
                    // Settled while it was being posted: it need not stay on screen.
                    closeNotification(id);
                    return;
                }
                // The signal for a pressed button can be handled before this reply;
                // actionInvoked() then has kept it, and it is picked up here. It counts only if
                // the key is one of those offered.
                const std::optional<QString> early = takeEarlyAnswer(id, taken.owner);
                const bool answered = early && taken.actionKeys.contains(*early);
                // Only what can be answered is remembered, and only locally: an
                // answer carries nothing but the server's id.
                if (!taken.actionKeys.isEmpty() && !answered) {
                    posted_.insert(id, taken);
                }
                // The outcome is reported before the early answer is acted on, so a waiting caller
                // hears that the notification was shown first.
                if (shown) {
                    shown(std::nullopt);
                }
                if (answered) {
                    answer(taken, *early);
                }
            });
}

void TolvaNotificationService::closeNotification(uint id) {
    dependencies_.bus.send(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"))
        << id);
}

std::optional<QString> TolvaNotificationService::takeEarlyAnswer(uint id, const QString& owner) {
    for (auto it = earlyAnswers_.begin(); it != earlyAnswers_.end(); ++it) {
        // Both must match, since a restarted server may give out the same id again.
        if (it->id == id && it->owner == owner) {
            // Copied out before the erase, which destroys the entry and makes the iterator
            // invalid. Each early answer is thus used at most once.
            QString key = it->actionKey;
            earlyAnswers_.erase(it);
            return key;
        }
    }
    return std::nullopt;
}

void TolvaNotificationService::serverOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    // When the server merely goes away the new owner is empty and equals no recorded owner, so
    // both collections are emptied.
    posted_.removeIf([&](const auto& entry) { return entry.value().owner != newOwner; });
    earlyAnswers_.removeIf([&](const EarlyAnswer& early) { return early.owner != newOwner; });
}

bool TolvaNotificationService::fromServer(const QDBusMessage& message) const {
    QDBusConnectionInterface* bus = dependencies_.bus.interface();
    if (!bus) {
        return false;
    }
    // Asks the bus for the current owner and waits for its reply. The comparison is between unique
    // names such as ":1.42", because a message carries its sender's unique name and not the
    // well-known one.
    const QDBusReply<QString> owner = bus->serviceOwner(kService);
    return owner.isValid() && !owner.value().isEmpty() && owner.value() == message.service();
}

void TolvaNotificationService::actionInvoked(uint notificationId, const QString& actionKey,
                                             const QDBusMessage& message) {
    const auto found = posted_.constFind(notificationId);
    // An unknown id may belong to a post whose reply is still to come, or to a notification that
    // is not ours. It cannot be told apart yet, so it is kept for notify() to claim.
    if (found == posted_.cend() && fromServer(message)) {
        constexpr qsizetype kEarlyAnswersKept = 8;
        earlyAnswers_.append({notificationId, actionKey, message.service()});
        // Bounds what unclaimed ids can pile up: the ninth entry pushes out the oldest.
        if (earlyAnswers_.size() > kEarlyAnswersKept) {
            earlyAnswers_.removeFirst();
        }
        return;
    }
    // An answer must name a remembered notification, use a key offered on it and come from the
    // server that showed it. The question to the bus stands last, so the cheap tests spare it
    // where they can.
    if (found == posted_.cend() || !found->actionKeys.contains(actionKey) ||
        found->owner != message.service() || !fromServer(message)) {
        return;
    }
    // Copied because `found` points into the table and is invalid after the removal. Removing
    // first means that a repeated signal cannot answer twice.
    const Posted posted = *found;
    posted_.remove(notificationId);
    answer(posted, actionKey);
}

void TolvaNotificationService::notificationClosed(uint notificationId, uint, const QDBusMessage& message) {
    const auto found = posted_.constFind(notificationId);
    if (found != posted_.cend() && found->owner == message.service() && fromServer(message)) {
        // A closed notification is simply forgotten; closing gives no answer, so an approval is
        // neither granted nor denied by it.
        posted_.remove(notificationId);
    }
}

// Translates a button into a named answer for the application, handed over through postAnswer if
// one is set. The caller has already taken the notification out of the table, or never put it
// there.
void TolvaNotificationService::answer(const Posted& posted, const QString& actionKey) {
    const auto post = [this](const QString& name, const QVariantMap& userInfo) {
        if (dependencies_.postAnswer) {
            dependencies_.postAnswer(name, userInfo);
        }
    };
    const QString conversationId = posted.userInfo.value(kConversationId).toString();
    if (actionKey == kDefaultAction || actionKey == kViewResultAction ||
        actionKey == kOpenConversationAction) {
        if (!conversationId.isEmpty()) {
            post(kOpenConversationAnswer, QVariantMap{{kConversationId, conversationId}});
        }
        // The window comes forward even if no conversation id was stored, as may be the case for a
        // suggestion.
        if (dependencies_.activate) {
            dependencies_.activate();
        }
        return;
    }
    if (actionKey == kRunAgainAction) {
        if (!conversationId.isEmpty()) {
            post(kRunAgainAnswer, QVariantMap{{kConversationId, conversationId}});
        }
        return;
    }
    const QString approvalId = posted.userInfo.value(kApprovalId).toString();
    // Approve and Deny count only on an approval notification that carries an id; any other key
    // ends here without effect.
    if (posted.category != kApprovalCategory || approvalId.isEmpty() ||
        (actionKey != kApproveAction && actionKey != kDenyAction)) {
        return;
    }
    pendingApprovalId_.reset();
    // Done before the answer is posted, so the list of open requests is already up to date when
    // its receiver runs.
    forgetInApp(approvalId);
    // The test above leaves two keys, so whatever is not Approve is Deny.
    post(actionKey == kApproveAction ? kApproveAnswer : kDenyAnswer, QVariantMap{{kApprovalId, approvalId}});
}

// Covers the three places an approval can be: still being posted, listed in the window, or on
// screen. Removing the mark makes the pending reply close its notification as soon as the id is
// known. An id found in none of them changes nothing.
void TolvaNotificationService::withdrawApproval(const QString& approvalId) {
    posting_.remove(approvalId);
    forgetInApp(approvalId);
    for (auto it = posted_.begin(); it != posted_.end(); ++it) {
        if (it->userInfo.value(kApprovalId).toString() == approvalId) {
            // Closed before the erase, since the id is read through the iterator. Returning right
            // after it also keeps the loop from advancing an erased iterator.
            closeNotification(it.key());
            posted_.erase(it);
            return;
        }
    }
}

void TolvaNotificationService::showInApp(const QString& approvalId, const QString& title,
                                         const QString& command) {
    // The list holds each id once and signals only a real change, but the request below is emitted
    // every time, so asking again for the same id prompts again.
    if (!inAppApprovals_.contains(approvalId)) {
        inAppApprovals_.append(approvalId);
        Q_EMIT inAppApprovalsChanged();
    }
    Q_EMIT inAppApprovalRequested(approvalId, title, SecretMasking::maskText(command));
}

void TolvaNotificationService::forgetInApp(const QString& approvalId) {
    // Called for approvals that were never listed too; the signal then stays silent because
    // nothing was removed.
    if (inAppApprovals_.removeAll(approvalId) > 0) {
        Q_EMIT inAppApprovalsChanged();
    }
}

} // namespace tolva

#include "moc_notification_service.cpp"
