#include "engine/run/after_queued_drawing.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tolva {
namespace {

// Stands for a window: it records its drawing, queued at low priority as
// widgets queue it.
class RecordedDrawing final : public QObject {
public:
    explicit RecordedDrawing(QStringList& order) : order_(order) {}

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest) {
            return QObject::event(event);
        }
        order_.append(QStringLiteral("drawn"));
        return true;
    }

private:
    QStringList& order_;
};

// A step waiting for the frame comes after the drawing queued before it, not
// in the same round of the event loop as what changed the window.
TEST(AfterQueuedDrawingTest, ResumesBehindTheDrawingQueuedBeforeIt) {
    QStringList order;
    RecordedDrawing window(order);
    bool resumed = false;
    auto step = [&]() -> QCoro::Task<> {
        co_await afterQueuedDrawing();
        order.append(QStringLiteral("resumed"));
        resumed = true;
    };
    // As at the end of an answer: what changes the window and what waits for
    // its frame run from an event the loop delivers.
    std::optional<QCoro::Task<>> running;
    QMetaObject::invokeMethod(
        &window,
        [&] {
            QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
            running.emplace(step());
        },
        Qt::QueuedConnection);

    ASSERT_TRUE(QTest::qWaitFor([&] { return resumed; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("drawn"), QStringLiteral("resumed")}));
}

// The form for code that is no coroutine keeps the same order, and drops its
// call once what it was for is gone.
TEST(AfterQueuedDrawingTest, ACallRunsBehindTheDrawingUnlessItsContextWentFirst) {
    QStringList order;
    RecordedDrawing window(order);
    auto gone = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        &window,
        [&] {
            QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
            afterQueuedDrawing(gone.get(), [&] { order.append(QStringLiteral("dropped")); });
            afterQueuedDrawing(&window, [&] { order.append(QStringLiteral("called")); });
            gone.reset();
        },
        Qt::QueuedConnection);

    ASSERT_TRUE(QTest::qWaitFor([&] { return order.contains(QStringLiteral("called")); }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("drawn"), QStringLiteral("called")}));
}

} // namespace
} // namespace tolva
