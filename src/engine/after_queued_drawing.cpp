#include "engine/after_queued_drawing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <coroutine>

namespace tolva {

namespace {

class QueuedWake {
public:
    QueuedWake() = default;
    QueuedWake(const QueuedWake&) = delete;
    QueuedWake& operator=(const QueuedWake&) = delete;
    // Only a coroutine destroyed while it waits still has its wake here.
    ~QueuedWake() { delete wake_.data(); }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        wake_ = new Wake(*this, waiting);
        QCoreApplication::postEvent(wake_, new QEvent(Wake::type()), Qt::LowEventPriority);
    }
    void await_resume() const noexcept {}

private:
    // Owned by the application, so that one never delivered goes with it.
    class Wake final : public QObject {
    public:
        Wake(QueuedWake& awaiter, std::coroutine_handle<> waiting)
            : QObject(QCoreApplication::instance()), awaiter_(awaiter), waiting_(waiting) {}

        static QEvent::Type type() {
            static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
            return registered;
        }

    protected:
        bool event(QEvent* event) override {
            if (event->type() != type()) {
                return QObject::event(event);
            }
            // The coroutine may end, and the awaiter with it, before resume returns.
            awaiter_.wake_ = nullptr;
            deleteLater();
            waiting_.resume();
            return true;
        }

    private:
        QueuedWake& awaiter_;
        std::coroutine_handle<> waiting_;
    };

    QPointer<Wake> wake_;
};

} // namespace

QCoro::Task<> afterQueuedDrawing() {
    co_await QueuedWake();
}

} // namespace tolva
