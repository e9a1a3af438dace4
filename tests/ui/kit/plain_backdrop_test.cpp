#include "support/paint_counter.h"
#include "ui/kit/plain_backdrop.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A soft, see-through mark: its edges and its body let what is behind show.
class Mark final : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(30, 90, 200, 160));
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
    }
}

// Two marks side by side on one plain panel, one with a backdrop: the window
// must show the same picture of both, whatever the panel's colour.
class PlainBackdropTest : public testing::Test {
protected:
    void SetUp() override {
        window.setGeometry(200, 200, 120, 60);
        panel->setGeometry(0, 0, 120, 60);
        panel->setAutoFillBackground(true);
        fill(QColor(0xF2, 0xE8, 0xD5));
        backed->setGeometry(10, 10, 30, 30);
        plain->setGeometry(60, 10, 30, 30);
        backdrop = new PlainBackdrop(*backed, [this] { return PlainBackdrop::autoFillOf(*panel); });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }

    void fill(const QColor& colour) {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, colour);
        panel->setPalette(palette);
    }

    QImage shown(const QWidget& widget) {
        return window.screen()
            ->grabWindow(window.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .copy(QRect(widget.mapTo(&window, QPoint()), widget.size()));
    }

    QWidget window;
    QWidget* panel = new QWidget(&window);
    Mark* backed = new Mark(panel);
    Mark* plain = new Mark(panel);
    PlainBackdrop* backdrop = nullptr;
};

TEST_F(PlainBackdropTest, AFrameIsDrawnAloneAndLooksAsOverItsPanel) {
    EXPECT_TRUE(backdrop->isOpaque());
    EXPECT_EQ(shown(*backed), shown(*plain));
    const test::PaintCounter panelPaints(*panel);
    const test::PaintCounter windowPaints(window);
    const int before = backed->paints;
    for (int frame = 0; frame < 3; ++frame) {
        backed->update();
        settle();
    }
    EXPECT_GT(backed->paints, before);
    EXPECT_EQ(panelPaints.paints, 0);
    EXPECT_EQ(windowPaints.paints, 0);
    EXPECT_EQ(shown(*backed), shown(*plain));
}

// A new theme's colour is read at the next paint; a see-through one leaves the
// widget see-through, drawn over the panel as before, and a plain one again
// makes it opaque.
TEST_F(PlainBackdropTest, ItFollowsThePanelsColourAndStaysSeeThroughOverATranslucentOne) {
    for (const QColor& colour :
         {QColor(0x1A, 0x1D, 0x21), QColor(255, 255, 255, 120), QColor(0x38, 0xB5, 0xB5)}) {
        fill(colour);
        backed->update();
        plain->update();
        settle();
        EXPECT_EQ(backdrop->isOpaque(), colour.alpha() == 255) << colour.name(QColor::HexArgb).toStdString();
        EXPECT_EQ(backed->testAttribute(Qt::WA_OpaquePaintEvent), backdrop->isOpaque());
        EXPECT_EQ(shown(*backed), shown(*plain)) << colour.name(QColor::HexArgb).toStdString();
    }
}

// The colour turning see-through between two paints, with nothing telling the
// widget: the paint it was asked for as an opaque one is followed by a whole one
// drawn over the panel.
TEST_F(PlainBackdropTest, AColourThatTurnsTranslucentUnannouncedIsMendedByTheNextPaint) {
    QColor colour(0xED, 0xF6, 0xF9);
    auto* quiet = new Mark(panel);
    quiet->setGeometry(10, 10, 30, 30);
    quiet->show();
    plain->setGeometry(60, 10, 30, 30);
    backed->hide();
    const auto* own = new PlainBackdrop(*quiet, [&colour] { return colour; });
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
    settle();
    ASSERT_TRUE(own->isOpaque());
    colour = QColor(0, 0, 0, 100);
    // The panel paints what the widget will read, without a palette change.
    palette.setColor(QPalette::Window, colour);
    panel->blockSignals(true);
    panel->setPalette(palette);
    quiet->update();
    plain->update();
    settle();
    EXPECT_FALSE(own->isOpaque());
    EXPECT_EQ(shown(*quiet), shown(*plain));
}

} // namespace
} // namespace tolva
