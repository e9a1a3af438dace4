#include "ui/shell/event_bus.h"

#include <QCoreApplication>
#include <QThread>

namespace tolva {

EventBus::EventBus(QObject* parent) : QObject(parent) {}

EventBus& EventBus::shared() {
    static EventBus bus;
    // Deliveries must run on the GUI thread even when a worker asked first.
    static const bool placed = [] {
        if (auto* application = QCoreApplication::instance()) {
            bus.moveToThread(application->thread());
        }
        return true;
    }();
    Q_UNUSED(placed);
    return bus;
}

void EventBus::post(const QString& name, const QVariantMap& userInfo) {
    if (QThread::currentThread() == thread()) {
        Q_EMIT posted(name, userInfo);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, name, userInfo] { Q_EMIT posted(name, userInfo); }, Qt::QueuedConnection);
}

QMetaObject::Connection EventBus::observe(const QString& name, const QObject* context, Handler handler) {
    Q_ASSERT(context && context->thread() == thread());
    // Direct: the signal is only ever emitted on the bus's thread, so the
    // handler runs there too, whatever a queued hop would pick.
    return connect(
        this, &EventBus::posted, context,
        [name, handler = std::move(handler)](const QString& postedName, const QVariantMap& userInfo) {
            if (postedName == name) {
                handler(userInfo);
            }
        },
        Qt::DirectConnection);
}

} // namespace tolva

#include "moc_event_bus.cpp"
