#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace tolva {

// The one channel of in-app notifications (names and keys in app_notification.h).
// A notification has a name and optional user information, never a sender.
// Every delivery happens on the bus's thread, the GUI thread: a post from any
// other thread is handed over and delivered there later.
class EventBus : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;

    explicit EventBus(QObject* parent = nullptr);

    // The application's bus; made on first use and placed on the GUI thread
    // whichever thread asked first.
    static EventBus& shared();

    // Safe from any thread. On the bus's own thread the observers run before
    // this returns; elsewhere they run on the bus's thread afterwards. A name
    // nobody observes is dropped.
    void post(const QString& name, const QVariantMap& userInfo = {});

    // Calls `handler` for each notification named `name` until `context` is
    // destroyed or the connection is broken. `context` must live on the bus's
    // thread: the handler runs there.
    QMetaObject::Connection observe(const QString& name, const QObject* context, Handler handler);

Q_SIGNALS:
    // Every notification, for observers of more than one name.
    void posted(const QString& name, const QVariantMap& userInfo);
};

} // namespace tolva
