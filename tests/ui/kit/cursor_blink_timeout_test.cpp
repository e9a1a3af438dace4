#include "support/event_wait.h"
#include "support/paint_counter.h"
#include "ui/kit/cursor_blink_timeout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

using test::PaintCounter;

// The paints `widget` gets while the event loop runs for `span`.
int paintsDuring(PaintCounter& counter, std::chrono::milliseconds span) {
    const int before = counter.paints;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return counter.paints - before;
}

TEST(CursorBlinkTimeout, AFocusedFieldStopsBlinkingWhenNothingIsTypedAndBlinksAgainAtTheNextKey) {
    ASSERT_GT(QApplication::cursorFlashTime(), 0);
    const int desktopFlashTime = QApplication::cursorFlashTime();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* composer = new QTextEdit(&window);
    auto* line = new QLineEdit(&window);
    layout->addWidget(composer);
    layout->addWidget(line);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    composer->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return composer->hasFocus(); }));
    PaintCounter paints(*composer->viewport());
    ASSERT_TRUE(test::waitUntil([&] { return paints.paints > 0; }));

    ManualClock clock;
    {
        CursorBlinkTimeout timeout(clock);
        // Typing keeps it blinking: the quiet time counts from the last key, and
        // the blinking's own ticks, which keep coming, find it too short.
        clock.advance(6s);
        QTest::keyClick(composer, Qt::Key_A);
        clock.advance(6s);
        const int beforeTicks = paints.paints;
        ASSERT_TRUE(test::waitUntil([&] { return paints.paints > beforeTicks + 1; }));
        EXPECT_TRUE(timeout.isBlinking());
        // The next tick after the spell stops it: no timer of its own.
        clock.advance(5s);
        ASSERT_TRUE(test::waitUntil([&] { return !timeout.isBlinking(); }));
        EXPECT_EQ(QApplication::cursorFlashTime(), 0);
        // Nothing repaints the field now; a blink would within half its period.
        QCoreApplication::processEvents();
        EXPECT_EQ(paintsDuring(paints, std::chrono::milliseconds(desktopFlashTime + 200)), 0);

        QTest::keyClick(composer, Qt::Key_B);
        EXPECT_TRUE(timeout.isBlinking());
        EXPECT_EQ(QApplication::cursorFlashTime(), desktopFlashTime);
        const int typed = paints.paints;
        EXPECT_TRUE(test::waitUntil([&] { return paints.paints > typed + 1; }));

        // The same for a one-line field, which is focused by a click.
        QTest::mouseClick(line, Qt::LeftButton);
        clock.advance(CursorBlinkTimeout::kTimeout);
        ASSERT_TRUE(test::waitUntil([&] { return !timeout.isBlinking(); }));
        PaintCounter linePaints(*line);
        QCoreApplication::processEvents();
        EXPECT_EQ(paintsDuring(linePaints, std::chrono::milliseconds(desktopFlashTime + 200)), 0);

        // Focus the program moves by itself, as when an answer ends, is no input:
        // the field it lands in shows a steady cursor.
        composer->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::waitUntil([&] { return composer->hasFocus(); }));
        EXPECT_FALSE(timeout.isBlinking());
        QCoreApplication::processEvents();
        EXPECT_EQ(paintsDuring(paints, std::chrono::milliseconds(desktopFlashTime + 200)), 0);
        // The user coming back to the window is.
        QFocusEvent activated(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(composer, &activated);
        EXPECT_TRUE(timeout.isBlinking());
        clock.advance(CursorBlinkTimeout::kTimeout);
    }
    // Gone, it leaves the desktop's blinking as it found it.
    EXPECT_EQ(QApplication::cursorFlashTime(), desktopFlashTime);
}

} // namespace
} // namespace tolva
