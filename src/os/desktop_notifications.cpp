#include "os/desktop_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <deque>

namespace tolva {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

constexpr int kAskTimeoutMs = 5000;

// A server that reads markup in bodies would otherwise follow tags the text's
// author wrote (links, images from any path).
QString bodyText(const DesktopNotification& notification, bool serverReadsMarkup) {
    QString body = notification.subtitle.isEmpty() ? notification.body
                                                   : notification.subtitle + u'\n' + notification.body;
    return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

class FreedesktopNotifications final : public NotificationPoster {
public:
    // One at a time, in the order they were posted: each first asks the server
    // what it reads, and under load the answers to two such questions reached
    // this thread in the opposite order, the second notification shown first.
    void post(const DesktopNotification& notification) override {
        waiting_.push_back(notification);
        if (waiting_.size() == 1) {
            postFirstWaiting();
        }
    }

private:
    void postFirstWaiting() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            waiting_.clear();
            return;
        }
        // The body is escaped only for a server that says it reads markup.
        const QDBusMessage capabilities =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(capabilities, kAskTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [this, bus](QDBusPendingCallWatcher* call) mutable {
                             call->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *call;
                             if (!reply.isError()) {
                                 notify(bus, waiting_.front(),
                                        reply.value().contains(QStringLiteral("body-markup")));
                             }
                             waiting_.pop_front();
                             if (!waiting_.empty()) {
                                 postFirstWaiting();
                             }
                         });
    }

private:
    static void notify(QDBusConnection& bus, const DesktopNotification& notification,
                       bool serverReadsMarkup) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        QVariantMap hints;
        if (!notification.playsSound) {
            hints.insert(QStringLiteral("suppress-sound"), true);
        }
        message << QStringLiteral("Tolva") << uint(0) << QStringLiteral("tolva") << notification.title
                << bodyText(notification, serverReadsMarkup) << QStringList() << hints << int(-1);
        bus.send(message);
    }

    std::deque<DesktopNotification> waiting_;
};

class NoNotifications final : public NotificationPoster {
public:
    void post(const DesktopNotification&) override {}
};

} // namespace

NotificationPoster& NotificationPoster::freedesktop() {
    static FreedesktopNotifications poster;
    return poster;
}

NotificationPoster& NotificationPoster::none() {
    static NoNotifications poster;
    return poster;
}

} // namespace tolva
