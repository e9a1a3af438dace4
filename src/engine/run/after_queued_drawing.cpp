#include "engine/run/after_queued_drawing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <coroutine>
#include <utility>

namespace tolva {

namespace {

// Runs its call from a low-priority event posted behind what is queued now.
// Owned by the application, so that one never delivered goes with it.
class QueuedCall final : public QObject {
public:
    explicit QueuedCall(std::function<void()> then)
        : QObject(QCoreApplication::instance()), then_(std::move(then)) {
        QCoreApplication::postEvent(this, new QEvent(type()), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != type()) {
            return QObject::event(event);
        }
        deleteLater();
        std::exchange(then_, {})();
        return true;
    }

private:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }

    std::function<void()> then_;
};

class QueuedWake {
public:
    QueuedWake() = default;
    QueuedWake(const QueuedWake&) = delete;
    QueuedWake& operator=(const QueuedWake&) = delete;
    // Only a coroutine destroyed while it waits still has its wake here.
    ~QueuedWake() { delete wake_.data(); }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        wake_ = new QueuedCall([this, waiting] {
            // The coroutine may end, and the awaiter with it, before resume returns.
            wake_ = nullptr;
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    QPointer<QueuedCall> wake_;
};

} // namespace

QCoro::Task<> afterQueuedDrawing() {
    co_await QueuedWake();
}

void afterQueuedDrawing(QObject* context, std::function<void()> then) {
    new QueuedCall([context = QPointer(context), then = std::move(then)] {
        if (context) {
            then();
        }
    });
}

} // namespace tolva
