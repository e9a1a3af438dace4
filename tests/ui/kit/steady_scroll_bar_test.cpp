#include "support/paint_counter.h"
#include "ui/kit/steady_scroll_bar.h"

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QWidget>
#include <gtest/gtest.h>

namespace tolva {
namespace {

void paintBarsPending() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

void place(QScrollBar& bar, int maximum, int value) {
    bar.setRange(0, maximum);
    bar.setValue(value);
}

QImage painted(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A stock bar and a steady one side by side in one window, so that both are
// drawn in the same (active) state, away from the pointer.
class SteadyScrollBarTest : public testing::Test {
protected:
    void SetUp() override {
        window.setGeometry(400, 300, 40, 600);
        for (QScrollBar* bar : {&stock, static_cast<QScrollBar*>(&steady)}) {
            bar->setGeometry(bar == &stock ? 0 : 20, 0, 14, 600);
            bar->setPageStep(600);
            place(*bar, 40, 40);
        }
        window.show();
        paintBarsPending();
        ASSERT_FALSE(steady.underMouse())
            << "the pointer at " << QCursor::pos().x() << "," << QCursor::pos().y();
    }

    // What the window shows of the steady bar, as last painted on screen.
    QImage shown() {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .copy(steady.geometry());
    }

    void placeBoth(int maximum, int value) {
        for (QScrollBar* bar : {&stock, static_cast<QScrollBar*>(&steady)}) {
            place(*bar, maximum, value);
        }
        paintBarsPending();
    }

    QWidget window;
    QScrollBar stock{Qt::Vertical, &window};
    SteadyScrollBar steady{Qt::Vertical, &window};
};

// A bar that follows a growing list to its end, its handle tall at first and
// short later: at rest it must draw what the stock bar draws, and the window,
// repainted only where the bar judged its look changed, must show what a
// fresh paint of the bar shows.
TEST_F(SteadyScrollBarTest, FollowingAGrowingRangeItShowsWhatTheStockBarDraws) {
    int compared = 0;
    for (int maximum = 40; maximum < 30'000; maximum += maximum / 6 + 7) {
        placeBoth(maximum, maximum);
        // The window first: a grab paints the bar afresh.
        const QImage onScreen = shown();
        const QImage fresh = painted(steady);
        ASSERT_EQ(fresh, painted(stock)) << "at " << maximum;
        ASSERT_EQ(onScreen, fresh) << "at " << maximum;
        ++compared;
    }
    EXPECT_GT(compared, 20);

    // Back to the start, and empty: the arrows and the groove change too.
    for (const auto [maximum, value] : {std::pair{30'000, 0}, std::pair{30'000, 15'000}, std::pair{0, 0}}) {
        placeBoth(maximum, value);
        const QImage onScreen = shown();
        const QImage fresh = painted(steady);
        EXPECT_EQ(fresh, painted(stock)) << "at " << maximum << ", " << value;
        EXPECT_EQ(onScreen, fresh) << "at " << maximum << ", " << value;
    }
}

// Placed in one step, a bar following a range that grows long past its
// handle's shortest paints nothing while the handle keeps its pixels; set
// range first and value after, it painted the handle's strip for each step.
TEST_F(SteadyScrollBarTest, PlacedInOneStepItPaintsOnlyWhenTheHandleMoves) {
    // A page short beside the range: the handle stays at its shortest.
    int maximum = 5'000;
    steady.place(maximum, 60, maximum);
    paintBarsPending();
    const test::PaintCounter barPaints(steady);
    for (int step = 0; step < 20; ++step) {
        maximum += 20;
        steady.place(maximum, 60, maximum);
        paintBarsPending();
    }
    EXPECT_EQ(barPaints.paints, 0);
    // Back near the start the handle moves, and the window shows it.
    steady.place(maximum, 60, maximum / 3);
    paintBarsPending();
    EXPECT_GT(barPaints.paints, 0);
    const QImage onScreen = shown();
    stock.setPageStep(60);
    place(stock, maximum, maximum / 3);
    paintBarsPending();
    EXPECT_EQ(onScreen, painted(stock));
}

// Once its bands have covered every pixel the bar is opaque away from the
// pointer: a move of its handle is drawn without the window behind it, and the
// window still shows what a fresh paint of the bar shows.
TEST_F(SteadyScrollBarTest, AwayFromThePointerItsMovesAreDrawnWithoutTheWindow) {
    ASSERT_TRUE(steady.testAttribute(Qt::WA_OpaquePaintEvent));
    const test::PaintCounter windowPaints(window);
    const test::PaintCounter barPaints(steady);
    for (int maximum = 600; maximum < 20'000; maximum += maximum / 5) {
        place(steady, maximum, maximum);
        paintBarsPending();
        const QImage onScreen = shown();
        ASSERT_EQ(onScreen, painted(steady)) << "at " << maximum;
    }
    EXPECT_GT(barPaints.paints, 0);
    EXPECT_EQ(windowPaints.paints, 0);
}

// A style that draws the handle alone lets the window through the rest of the
// bar: the bar stays see-through and is drawn over the window, as the stock
// bar is.
class HandleOnlyStyle final : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            bar && control == CC_ScrollBar) {
            QStyleOptionSlider handle = *bar;
            handle.subControls = SC_ScrollBarSlider;
            QProxyStyle::drawComplexControl(control, &handle, painter, widget);
            return;
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
};

TEST_F(SteadyScrollBarTest, ABarThatLetsTheWindowThroughStaysSeeThrough) {
    HandleOnlyStyle style;
    for (QScrollBar* bar : {&stock, static_cast<QScrollBar*>(&steady)}) {
        bar->setStyle(&style);
    }
    placeBoth(3000, 1500);
    placeBoth(3000, 2500);
    EXPECT_FALSE(steady.testAttribute(Qt::WA_OpaquePaintEvent));
    const QImage onScreen = shown();
    EXPECT_EQ(onScreen, window.screen()
                            ->grabWindow(window.winId())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32)
                            .copy(stock.geometry()));
    for (QScrollBar* bar : {&stock, static_cast<QScrollBar*>(&steady)}) {
        bar->setStyle(nullptr);
    }
}

} // namespace
} // namespace tolva
