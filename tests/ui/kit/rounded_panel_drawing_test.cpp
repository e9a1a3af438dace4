#include "ui/kit/rounded_panel_drawing.h"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A view that paints one panel as the code and table views do.
class PanelView final : public QWidget {
public:
    using QWidget::QWidget;
    RoundedPanelDrawing panel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        panel.paint(painter, event->rect());
    }
};

void paintPanelPending() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

RoundedPanelDrawing panelOf(QSizeF size, double inset, double radius, double border, const QColor& fill) {
    return RoundedPanelDrawing{.outline = QRectF(QPointF(), size).adjusted(inset, inset, -inset, -inset),
                               .radius = radius,
                               .border =
                                   border > 0 ? QPen(QColor(90, 120, 200, 160), border) : QPen(Qt::NoPen),
                               .fills = {{QRectF(QPointF(), size), fill},
                                         {QRectF(0, 0, size.width(), 30), QColor(60, 50, 80)},
                                         {QRectF(0, 30, size.width(), 1), QColor(200, 100, 250, 40)}}};
}

// A strip inside the shape and clear of the border is painted without the cut
// and the border, a strip across an edge with the whole panel cut by the
// paint's region; wherever the strips lie, the window, painted strip by strip
// in new colours, must show what a fresh paint of the whole panel shows.
TEST(RoundedPanelDrawing, PaintedStripByStripItIsThePanelPaintedWhole) {
    QWidget window;
    window.setGeometry(300, 200, 240, 220);
    window.setAutoFillBackground(true);
    QPalette background = window.palette();
    background.setColor(QPalette::Window, Qt::white);
    window.setPalette(background);
    PanelView view(&window);
    view.setGeometry(20, 20, 200, 180);
    window.show();
    paintPanelPending();

    const struct {
        double inset;
        double radius;
        double border;
    } cases[] = {{0.5, 12, 1}, {0.75, 12, 1.5}, {0.5, 4, 1}, {0.5, 12, 0}};
    for (const auto& [inset, radius, border] : cases) {
        for (const int strip : {1, 7, 18}) {
            view.panel = panelOf(view.size(), inset, radius, border, QColor(120, 40, 40));
            view.update();
            paintPanelPending();
            // New colours, shown only where a strip is painted again.
            view.panel = panelOf(view.size(), inset, radius, border, QColor(30, 30, 40));
            for (int top = 0; top < view.height(); top += strip) {
                for (int left = 0; left < view.width(); left += 40) {
                    view.update(QRect(left, top, 40, strip));
                }
                paintPanelPending();
            }
            const QImage shown = window.screen()
                                     ->grabWindow(window.winId())
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32)
                                     .copy(view.geometry());
            const QImage fresh = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(shown, fresh) << "radius " << radius << ", border " << border << ", strips of "
                                    << strip;
        }
    }
}

// Inside its plain region the panel is its fill's colour to the pixel, and the
// region reaches the border: the pixel just outside it on each side of the
// middle rows and columns is not the fill's colour.
TEST(RoundedPanelDrawing, ItsPlainRegionIsTheFillToThePixelAndReachesTheBorder) {
    const QColor fill(30, 30, 40);
    const struct {
        double inset;
        double radius;
        double border;
    } cases[] = {{0.5, 12, 1}, {0.75, 12, 1.5}, {0.5, 4, 1}, {0.5, 12, 0}, {0, 0, 0}};
    for (const auto& [inset, radius, border] : cases) {
        SCOPED_TRACE(testing::Message()
                     << "inset " << inset << ", radius " << radius << ", border " << border);
        const QSize size(200, 90);
        RoundedPanelDrawing panel = panelOf(size, inset, radius, border, fill);
        panel.fills = {{QRectF(QPointF(), size), fill}};
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            panel.paint(painter, image.rect());
        }
        const QRegion plain = panel.plainInside();
        for (const QRect& part : plain) {
            for (int y = part.top(); y <= part.bottom(); ++y) {
                for (int x = part.left(); x <= part.right(); ++x) {
                    ASSERT_EQ(image.pixelColor(x, y), fill) << x << "," << y;
                }
            }
        }
        const QRect bounds = plain.boundingRect();
        const QPoint middle = QRect(QPoint(), size).center();
        for (const QPoint outside :
             {QPoint(bounds.left() - 1, middle.y()), QPoint(bounds.right() + 1, middle.y()),
              QPoint(middle.x(), bounds.top() - 1), QPoint(middle.x(), bounds.bottom() + 1)}) {
            if (QRect(QPoint(), size).contains(outside)) {
                EXPECT_NE(image.pixelColor(outside), fill) << outside.x() << "," << outside.y();
            }
        }
        // The corners are cut: their outermost pixels are outside.
        EXPECT_EQ(plain.contains(bounds.topLeft()), radius == 0);
    }
}

} // namespace
} // namespace tolva
