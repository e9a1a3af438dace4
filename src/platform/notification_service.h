#pragma once

#include "brain/daemon_approval_coordinator.h"
#include "engine/run/task_notifier.h"
#include "tools/exec/system_run_approver.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <optional>

class QDBusMessage;

namespace tolva {

// Tolva's own system notifications, through the desktop's freedesktop
// notification server (one client of org.freedesktop.Notifications), and the
// user's answers to them, which come back as in-app notifications ("TolvaApproveAction"
// and "TolvaDenyAction" with the approval's id). An answer counts only when the
// server that owns the name now sends it, for a notification this service posted.
// While Tolva is frontmost, or the server cannot show actions, an approval is left
// to the in-app prompt (inAppApprovalRequested), which answers the same waiting
// request. GUI thread only.
class TolvaNotificationService final : public QObject,
                                       public ApprovalNotifier,
                                       public TaskNotifier,
                                       public SystemRunApprovalNotifier {
    Q_OBJECT

public:
    inline static const QString kApproveAction = QStringLiteral("APPROVE_ACTION");
    inline static const QString kDenyAction = QStringLiteral("DENY_ACTION");
    inline static const QString kApproveAnswer = QStringLiteral("TolvaApproveAction");
    inline static const QString kDenyAnswer = QStringLiteral("TolvaDenyAction");
    inline static const QString kApprovalCategory = QStringLiteral("TOLVA_APPROVAL_NEEDED");
    inline static const QString kTaskCompleteCategory = QStringLiteral("TOLVA_TASK_COMPLETE");
    inline static const QString kTaskFailedCategory = QStringLiteral("TOLVA_TASK_FAILED");
    inline static const QString kSuggestionCategory = QStringLiteral("TOLVA_PROACTIVE_SUGGESTION");
    inline static const QString kViewResultAction = QStringLiteral("VIEW_RESULT");
    inline static const QString kRunAgainAction = QStringLiteral("RUN_AGAIN");
    inline static const QString kOpenConversationAction = QStringLiteral("OPEN_CONVERSATION");
    // A click on the notification itself.
    inline static const QString kDefaultAction = QStringLiteral("default");
    inline static const QString kOpenConversationAnswer = QStringLiteral("TolvaOpenConversation");
    inline static const QString kRunAgainAnswer = QStringLiteral("TolvaRunAgain");
    inline static const QString kUnavailable = QStringLiteral("notifications unavailable");
    // A longer command is cut in the notification, which then offers Deny only:
    // nobody approves what they were not shown.
    static constexpr qsizetype kCommandShown = 200;

    struct Action {
        QString key;
        QString label;
        bool operator==(const Action&) const = default;
    };
    // One notification as the server is asked to show it.
    struct Request {
        QString title;
        QString subtitle;
        QString body;
        QString category;
        QList<Action> actions;
        // freedesktop urgency: 0 low, 1 normal; critical would keep it on screen for good.
        int urgency = 1;
        enum class Sound { standard, critical, none };
        Sound sound = Sound::standard;
        // Without the server's "actions" it is not posted at all (an approval);
        // otherwise it goes without its buttons.
        bool needsActions = false;
        // What an answer to it carries back ("conversationId", "type", "approvalId" ...).
        QVariantMap userInfo;
    };

    struct Dependencies {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Tolva is the application the user is looking at.
        std::function<bool()> isFrontmost = defaultIsFrontmost;
        // Hands an answer on as an in-app notification (name, user info).
        std::function<void(const QString&, const QVariantMap&)> postAnswer = [](const QString&,
                                                                                const QVariantMap&) {};
        // Brings Tolva's window to the front (a click or an open answer).
        std::function<void()> activate = [] {};
    };

    // Hears the reason when a notification was not shown, none when it was.
    using Shown = std::function<void(std::optional<QString> notShown)>;

    explicit TolvaNotificationService(Dependencies dependencies, QObject* parent = nullptr);
    ~TolvaNotificationService() override;

    static bool defaultIsFrontmost();
    // Where answers go from now on (the application's event bus).
    void setAnswerPoster(std::function<void(const QString&, const QVariantMap&)> post) {
        dependencies_.postAnswer = std::move(post);
    }

    // ApprovalNotifier: "Approval Required", body "Run: <command>", Approve and
    // Deny; true whenever someone can answer (the notification or the in-app prompt).
    bool notifyApprovalNeeded(const QUuid& conversationId, const QString& conversationTitle,
                              const QString& command, const QString& approvalId) override;
    void withdrawApproval(const QString& approvalId) override;
    // SystemRunApprovalNotifier: the same notification, for a guarded command; the
    // chat asks in its own window, so frontmost nothing is posted.
    void notifyApprovalNeeded(const QUuid& conversationId, const QString& conversationTitle,
                              const QString& command, const QUuid& approvalId) override;
    // The request was answered in the app or ended: its notification goes.
    void withdrawApproval(const QUuid& approvalId) override;
    // TaskNotifier: "Agent Complete" and "Agent Failed"; nothing while Tolva is frontmost.
    void notifyTaskComplete(const QUuid& conversationId, const QString& conversationTitle,
                            const QString& modelName, const QString& resultSummary) override;
    void notifyTaskFailed(const QUuid& conversationId, const QString& conversationTitle,
                          const QString& errorMessage) override;

    // A proactive suggestion, silent unless `withSound`; a click brings Tolva forward.
    // Completes with the reason when it could not be shown.
    QCoro::Task<std::optional<QString>> notifySuggestion(QString title, QString body, bool withSound,
                                                         QVariantMap userInfo);
    void setActivator(std::function<void()> activate) { dependencies_.activate = std::move(activate); }

    // The approval id of the newest approval notification; cleared by an answer
    // that came through a notification.
    const std::optional<QString>& pendingApprovalId() const { return pendingApprovalId_; }
    // The approvals left to the in-app prompt that are still open.
    QStringList inAppApprovals() const { return inAppApprovals_; }

    // The body of an approval notification: "Run: " and the masked command,
    // cut after kCommandShown characters with "… (N more characters)".
    static QString approvalBody(const QString& command, bool* cut = nullptr);

Q_SIGNALS:
    // An approval waits for an answer in the window: the command is the whole,
    // masked action text.
    void inAppApprovalRequested(const QString& approvalId, const QString& conversationTitle,
                                const QString& command);
    void inAppApprovalsChanged();

private Q_SLOTS:
    void actionInvoked(uint notificationId, const QString& actionKey, const QDBusMessage& message);
    void notificationClosed(uint notificationId, uint reason, const QDBusMessage& message);
    void serverOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    struct Posted {
        QString category;
        QVariantMap userInfo;
        // The keys of the actions it offered: no other answer counts.
        QStringList actionKeys;
        // The unique bus name of the server that took it: its ids are only its own.
        QString owner;
    };

    // Asks the server for its capabilities, then posts; `shown` hears whether it was.
    void post(const Request& request, Shown shown = {});
    void notify(const Request& request, const QStringList& capabilities, Shown shown);
    // Whether `message` comes from the current owner of the server's name.
    bool fromServer(const QDBusMessage& message) const;
    void showInApp(const QString& approvalId, const QString& title, const QString& command);
    void forgetInApp(const QString& approvalId);
    void answer(const Posted& posted, const QString& actionKey);
    void requestApproval(const QUuid& conversationId, const QString& conversationTitle,
                         const QString& command, const QString& approvalId, bool inAppFallback);
    void closeNotification(uint id);
    // The answer the server sent for `id` before its reply came, if any (taken out).
    std::optional<QString> takeEarlyAnswer(uint id, const QString& owner);

    Dependencies dependencies_;
    // The server's notification ids of what this service posted and still shows.
    QHash<uint, Posted> posted_;
    // Approval ids still waiting for the id of their posted notification.
    QSet<QString> posting_;
    // Answers to ids this service does not know yet: the bus may hand over the
    // server's signal before the reply that carries the id. The newest few only.
    struct EarlyAnswer {
        uint id = 0;
        QString actionKey;
        QString owner;
    };
    QList<EarlyAnswer> earlyAnswers_;
    std::optional<QString> pendingApprovalId_;
    QStringList inAppApprovals_;
};

} // namespace tolva
