#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace tolva {

// One side of chromium's DevTools protocol over a pipe (--remote-debugging-pipe):
// commands are written to `commands`, which the browser reads as its fd 3, and
// its replies and events are read from `replies`, its fd 4; each message is one
// JSON object ended by a NUL byte. Takes ownership of both descriptors.
class DevToolsPipe final : public QObject {
    Q_OBJECT
public:
    using Deadline = std::chrono::steady_clock::time_point;

    DevToolsPipe(int commands, int replies);
    ~DevToolsPipe() override;
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    // Sends `method` with `params` (to the attached target `session` when given)
    // and waits until `deadline` for its reply: the reply's "result", or its
    // "error" message as the error. Events that come in between are kept.
    QCoro::Task<std::expected<QJsonObject, QString>> call(QString method, QJsonObject params,
                                                          std::optional<QString> session, Deadline deadline);

    // Waits until `deadline` for the event `method` of `session`; false when it did
    // not come by then.
    QCoro::Task<bool> event(QString method, QString session, Deadline deadline);

    // Sends `method` without waiting for its reply.
    void send(const QString& method, const QJsonObject& params = {});

    // The browser is gone: every wait ends at once.
    void close();

Q_SIGNALS:
    void received();

private:
    int write(const QString& method, const QJsonObject& params, const std::optional<QString>& session);
    void readAvailable();
    // The first kept message `matches` takes, removed from the kept ones.
    template<typename Matches> std::optional<QJsonObject> take(Matches matches);
    QCoro::Task<bool> waitForMore(Deadline deadline);

    int commands_;
    int replies_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray pending_;
    QList<QJsonObject> messages_;
    int nextId_ = 1;
    bool closed_ = false;
};

} // namespace tolva
