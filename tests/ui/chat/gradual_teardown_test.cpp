#include "ui/chat/gradual_teardown.h"

#include <QCursor>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class EnterCounter final : public QWidget {
public:
    using QWidget::QWidget;
    int enters = 0;

protected:
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        ++enters;
    }
};

// A block taken away from under a resting pointer: what now lies under the
// pointer is hovered with the frame after the block is handed over, not when
// its turn to be deleted comes.
TEST(GradualTeardownTest, AWidgetHandedOverGivesUpThePointerBeforeItsTurnComes) {
    struct MouseAway {
        ~MouseAway() { QCursor::setPos(-100, -100); }
    } away;
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    auto* leaving = new QWidget(&window);
    leaving->setGeometry(0, 0, 300, 100);
    // The innermost widget under the pointer sits a few levels down, as a
    // block's text does inside its page.
    auto* inner = new QWidget(leaving);
    inner->setGeometry(10, 10, 280, 80);
    auto* leaf = new QWidget(inner);
    leaf->setGeometry(10, 10, 260, 60);
    auto* below = new EnterCounter(&window);
    below->setGeometry(0, 100, 300, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCursor::setPos(leaf->mapToGlobal(leaf->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return leaf->underMouse(); }));

    // Out of sight, as the list moves a retired answer, with the next row moved
    // up under the pointer.
    leaving->move(0, -leaving->height() - 1);
    below->move(0, 0);
    GradualTeardown teardown(Clock::system());
    const QPointer<QWidget> handedOver = leaving;
    teardown.add(leaving);

    ASSERT_TRUE(QTest::qWaitFor([&] { return below->underMouse(); }));
    EXPECT_FALSE(handedOver.isNull());
    EXPECT_FALSE(leaving->underMouse());
    EXPECT_FALSE(leaf->underMouse());
    EXPECT_EQ(below->enters, 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return teardown.isIdle(); }));
    EXPECT_TRUE(handedOver.isNull());
    EXPECT_EQ(below->enters, 1);
}

} // namespace
} // namespace tolva
