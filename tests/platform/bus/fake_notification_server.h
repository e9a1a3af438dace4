#pragma once

#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/temporary_home.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace tolva::test {

// tests/support/fake-notification-server on the test's private bus for the life of
// the object; `answer` (an action key) makes it answer each Notify offering it.
class FakeNotificationServer {
public:
    struct Options {
        bool actions = true;
        QString answer;
        // The answer's signal goes out before the Notify reply.
        bool answerFirst = false;
    };

    FakeNotificationServer(const TemporaryHome& home, Options options)
        : log_(home.file(QStringLiteral("notifications.jsonl"))),
          ready_(home.file(QStringLiteral("notifications.ready"))),
          closed_(home.file(QStringLiteral("notifications.closed"))) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (options.actions) {
            environment.insert(QStringLiteral("TOLVA_FAKE_NOTIFICATIONS_ACTIONS"), QStringLiteral("1"));
        }
        environment.insert(QStringLiteral("TOLVA_FAKE_NOTIFICATIONS_CLOSED"), closed_);
        if (!options.answer.isEmpty()) {
            environment.insert(QStringLiteral("TOLVA_FAKE_NOTIFICATIONS_ANSWER"), options.answer);
        }
        if (options.answerFirst) {
            environment.insert(QStringLiteral("TOLVA_FAKE_NOTIFICATIONS_ANSWER_FIRST"), QStringLiteral("1"));
        }
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {test::supportPath(QStringLiteral("fake-notification-server")), log_, ready_});
    }
    ~FakeNotificationServer() {
        process_.kill();
        process_.waitForFinished();
        // The name is free again before the next case starts its own server.
        waitUntil([] {
            return !QDBusConnection::sessionBus()
                        .interface()
                        ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
                        .value();
        });
    }

    bool started() {
        return waitUntil([this] { return QFileInfo::exists(ready_); });
    }
    QList<QJsonObject> notifications() const { return readJsonLines(log_); }
    // The ids the client asked the server to close, in order.
    QList<uint> closed() const {
        QFile file(closed_);
        QList<uint> ids;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    ids.append(line.toUInt());
                }
            }
        }
        return ids;
    }
    bool received(qsizetype count) {
        return waitUntil([&] { return notifications().size() >= count; });
    }
    // The server emits ActionInvoked(id, key) itself, as when the user clicks.
    void invoke(uint id, const QString& key) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.tolva.FakeNotifications"), QStringLiteral("Invoke"));
        call << id << key;
        QDBusConnection::sessionBus().call(call);
    }

private:
    QString log_;
    QString ready_;
    QString closed_;
    QProcess process_;
};

} // namespace tolva::test
