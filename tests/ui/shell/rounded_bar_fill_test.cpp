/*
 * Compares the bar fill with QPainter's own rounded rectangle, and with the exact area of the
 * shape. Each bar is drawn on two equal canvases, once by each method, and the results are
 * compared pixel by pixel and by their total coverage. Further tests call the fill directly on an
 * image, for empty shapes, missing radii and bars beyond the edges. The last one goes through a
 * painter and checks that unsupported states are refused with the picture left untouched, so that
 * a caller can fall back to the painter.
 */
#include "ui/shell/rounded_bar_fill.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace tolva {
namespace {

constexpr qreal kRadius = 4;

// The rectangle is in points and the ratio gives device pixels per point. The colours run from the
// left edge to the right.
struct Bar {
    QRectF rect;
    qreal ratio = 1;
    QColor from;
    QColor to;
    QColor background;
};

// A picture around the bar, with a margin, in points.
QImage canvasFor(const Bar& bar) {
    // Counts the space left of and above the bar, the bar itself and 6 points beyond it. A bar at
    // x 2.5 that is 10 wide needs 18.5 points, which is 37 pixels at ratio 2.
    const QSizeF points = bar.rect.size() + QSizeF(bar.rect.x() + 6, bar.rect.y() + 6);
    QImage image(QSize(static_cast<int>(std::ceil(points.width() * bar.ratio)),
                       static_cast<int>(std::ceil(points.height() * bar.ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, a painter on this image takes its coordinates in points, so both ways of
    // drawing can use the rectangle as it is.
    image.setDevicePixelRatio(bar.ratio);
    image.fill(bar.background);
    return image;
}

QImage drawnByThePainter(const Bar& bar) {
    QImage image = canvasFor(bar);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QLinearGradient gradient(bar.rect.topLeft(), bar.rect.topRight());
    gradient.setColorAt(0, bar.from);
    gradient.setColorAt(1, bar.to);
    painter.setBrush(gradient);
    painter.drawRoundedRect(bar.rect, kRadius, kRadius);
    return image;
}

QImage drawnByTheFill(const Bar& bar, RoundedBarFill& fill) {
    QImage image = canvasFor(bar);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A refusal would leave only the background, so it is reported here and not just as wrong
    // pixels later.
    EXPECT_TRUE(fill.paint(painter, bar.rect, kRadius, bar.from, bar.to));
    return image;
}

QImage drawnByTheFill(const Bar& bar) {
    RoundedBarFill fresh;
    return drawnByTheFill(bar, fresh);
}

// The largest difference in any one channel, not their sum: 10,20,30 against 12,15,30 at equal
// alpha gives 5.
int channelStep(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

// Whether the device pixel lies wholly inside the bar, clear of its corners.
bool interior(const Bar& bar, int x, int y) {
    const QRectF pixel(x / bar.ratio, y / bar.ratio, 1 / bar.ratio, 1 / bar.ratio);
    // A radius cannot exceed half a side: a bar 6 wide has corners 3 wide. The two bands below,
    // one without the corner columns and one without the corner rows, together form a cross that
    // no corner touches.
    const qreal rx = std::min(kRadius, bar.rect.width() / 2);
    const qreal ry = std::min(kRadius, bar.rect.height() / 2);
    return bar.rect.adjusted(rx, 0, -rx, 0).contains(pixel) ||
           bar.rect.adjusted(0, ry, 0, -ry).contains(pixel);
}

double alphaSum(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += qAlpha(image.pixel(x, y));
        }
    }
    // Full alpha is 255, so the sum becomes an area in device pixels, with partly covered pixels
    // counted by their share.
    return sum / 255;
}

QColor randomColor(std::mt19937& random, bool translucent) {
    std::uniform_int_distribution<int> channel(0, 255);
    std::uniform_int_distribution<int> alpha(60, 220);
    return QColor(channel(random), channel(random), channel(random), translucent ? alpha(random) : 255);
}

TEST(RoundedBarFill, DrawsWhatThePainterDrawsForRandomBars) {
    // A fixed seed, so that a failing bar comes back on the next run.
    std::mt19937 random(37);
    std::uniform_real_distribution<double> offset(0, 3);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_real_distribution<double> height(10, 24);
    int worst = 0;
    double worstCoverage = 0;
    // Kept from bar to bar, as a painter's is, so that its corners are shared.
    RoundedBarFill shared;
    for (int i = 0; i < 200; ++i) {
        // Widths spread evenly on a log scale, from well under a pixel to 300.
        const double width = 0.3 * std::pow(1000.0, unit(random));
        // The remainders of i mix the cases: bar 12 is translucent on a translucent background at
        // ratio 1, bar 9 translucent on an opaque one at ratio 2.
        Bar bar{.rect = QRectF(2 + offset(random), 2 + offset(random), width, height(random)),
                .ratio = i % 2 ? 2.0 : 1.0,
                .from = randomColor(random, i % 3 == 0),
                .background = i % 4 == 0 ? QColor(40, 60, 90, 128) : QColor(30, 32, 36)};
        bar.to = bar.from;
        bar.to.setAlphaF(bar.from.alphaF() * 0.7F);
        SCOPED_TRACE(testing::Message() << "bar " << i << " " << bar.rect.x() << "," << bar.rect.y() << " "
                                        << width << "x" << bar.rect.height() << " at ratio " << bar.ratio);

        const QImage expected = drawnByThePainter(bar);
        const QImage drawn = drawnByTheFill(bar);
        // Exact equality, without tolerance: corners kept from earlier bars of other sizes, ratios
        // and colours must not change a single pixel.
        EXPECT_EQ(drawnByTheFill(bar, shared), drawn) << "with the corners of the bars before";
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Inside the bar just the gradient's rounding can differ, so 2 levels are allowed;
                // at edges and corners the two methods weigh partial pixels differently and get
                // 32.
                const int step = channelStep(expected.pixel(x, y), drawn.pixel(x, y));
                worst = std::max(worst, step);
                // Measured: 28 levels at most, on the narrowest bars' corners.
                EXPECT_LE(step, interior(bar, x, y) ? 2 : 32) << "pixel " << x << "," << y;
            }
        }

        // The coverage alone: opaque white on nothing.
        const Bar white{.rect = bar.rect,
                        .ratio = bar.ratio,
                        .from = Qt::white,
                        .to = Qt::white,
                        .background = Qt::transparent};
        const double painted = alphaSum(drawnByThePainter(white));
        const double filled = alphaSum(drawnByTheFill(white));
        const qreal rx = std::min(kRadius, width / 2);
        const qreal ry = std::min(kRadius, bar.rect.height() / 2);
        // The rectangle less what its four corners lose, as each keeps a quarter of an ellipse. A
        // 20 by 10 bar with radius 4 has 200 - 0.858 * 16, about 186.3 points, and four times that
        // in pixels at ratio 2.
        const double exact =
            (width * bar.rect.height() - (4 - std::numbers::pi) * rx * ry) * bar.ratio * bar.ratio;
        EXPECT_NEAR(filled, exact, exact * 0.005) << "the area of the shape";
        // The painter flattens the corners into a few chords and so covers
        // less than the shape, by up to a sixth on the narrowest bars; the
        // fill is never further from it than that, and within 1 % from ten
        // pixels wide on.
        const double painterError = std::abs(painted - exact);
        // The limit of ten is in device pixels: a bar 5 points wide at ratio 2 already has to meet
        // the stricter bound.
        EXPECT_LE(std::abs(filled - painted),
                  width * bar.ratio >= 10 ? painted * 0.01 : painterError + exact * 0.005)
            << "the painter's coverage";
        worstCoverage = std::max(worstCoverage, std::abs(filled - painted) / painted);
    }
    RecordProperty("worst_step", worst);
    RecordProperty("worst_coverage_permille", static_cast<int>(worstCoverage * 1000));
}

TEST(RoundedBarFill, AnEmptyOrInvertedBarDrawsNothing) {
    // The NaN width needs its own case: it compares false with everything, so a check for "zero or
    // less" would let it through.
    const QRectF shapes[] = {QRectF(4, 4, 0, 20), QRectF(4, 4, -6, 20), QRectF(4, 4, 30, 0),
                             QRectF(4, 4, 30, -2), QRectF(4, 4, std::nan(""), 20)};
    for (const QRectF& shape : shapes) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(30, 32, 36));
        const QImage before = image;
        RoundedBarFill().fill(image, shape, kRadius, Qt::red, Qt::blue);
        EXPECT_EQ(image, before) << shape.width() << "x" << shape.height();
    }
}

TEST(RoundedBarFill, WithoutARadiusTheBarIsAPlainRectangle) {
    for (const qreal radius : {0.0, -3.0, std::nan("")}) {
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        RoundedBarFill().fill(image, QRectF(2.5, 3.25, 10, 8), radius, Qt::white, Qt::white);
        // The area stays 10 * 8 = 80 although the bar starts at 2.5 and 3.25, because partly
        // covered edge pixels count by their share. Pixel 3,4 is the first one wholly inside, and
        // a rounded corner would have thinned it.
        EXPECT_NEAR(alphaSum(image), 80, 0.1) << radius;
        EXPECT_EQ(qAlpha(image.pixel(3, 4)), 255) << "a corner pixel is full: " << radius;
    }
}

TEST(RoundedBarFill, BarsOffThePictureStopAtItsEdges) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::black);
    RoundedBarFill fill;
    // One bar sticks out on the left and ends at 9.5, one sticks out at the top, right and bottom
    // from 15.25 on, and one misses the picture altogether.
    for (const QRectF& shape : {QRectF(-50.5, 3, 60, 14), QRectF(15.25, -8, 90, 40), QRectF(30, 30, 8, 8)}) {
        fill.fill(image, shape, kRadius, Qt::white, Qt::white);
    }
    EXPECT_EQ(image.pixelColor(0, 10), QColor(Qt::white)) << "the first bar's middle";
    EXPECT_EQ(image.pixelColor(19, 0), QColor(Qt::white)) << "the second bar's middle";
    EXPECT_EQ(image.pixelColor(12, 19), QColor(Qt::black)) << "below the first bar and left of the second";
    EXPECT_EQ(qAlpha(image.pixel(19, 19)), 255) << "an opaque picture stays opaque";

    // Zoomed far in, a bar's ends lie beyond any pixel.
    image.fill(Qt::black);
    // An end at 1e12 does not fit an int, so it has to be limited to the picture before it becomes
    // a pixel index. Rows 4 to 15 are covered and row 3 stays black.
    fill.fill(image, QRectF(-1e12, 4, 2e12, 12), kRadius, Qt::white, Qt::white);
    EXPECT_EQ(image.pixelColor(0, 4), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(19, 15), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(10, 3), QColor(Qt::black));
}

// Anything the fill cannot honour is left to the painter.
TEST(RoundedBarFill, LeavesToThePainterWhatItCannotHonour) {
    struct Case {
        const char* what;
        QImage::Format format;
        // Runs after antialiasing is switched on, so that a case can switch it off again.
        std::function<void(QPainter&)> setUp;
        bool filled;
    };
    const Case cases[] = {
        {"premultiplied, shifted and scaled", QImage::Format_ARGB32_Premultiplied,
         [](QPainter& p) {
             // Equal scaling on both axes keeps the corners circular, unlike the stretched case
             // below. The bar lands at 6.5 to 36.5 across and 4 to 22 down, still inside the 40
             // pixel image.
             p.translate(3.5, 1);
             p.scale(1.5, 1.5);
         },
         true},
        {"opaque", QImage::Format_RGB32, [](QPainter&) {}, true},
        {"not premultiplied", QImage::Format_ARGB32, [](QPainter&) {}, false},
        {"clipped", QImage::Format_ARGB32_Premultiplied,
         [](QPainter& p) { p.setClipRect(QRectF(0, 0, 10, 10)); }, false},
        {"rotated", QImage::Format_ARGB32_Premultiplied, [](QPainter& p) { p.rotate(10); }, false},
        {"stretched", QImage::Format_ARGB32_Premultiplied, [](QPainter& p) { p.scale(1, 2); }, false},
        {"not antialiased", QImage::Format_ARGB32_Premultiplied,
         [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }, false},
        {"faded", QImage::Format_ARGB32_Premultiplied, [](QPainter& p) { p.setOpacity(0.5); }, false},
        {"another blend", QImage::Format_ARGB32_Premultiplied,
         [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }, false},
    };
    for (const Case& c : cases) {
        QImage image(40, 40, c.format);
        image.fill(Qt::black);
        const QImage before = image;
        bool filled = false;
        {
            // The painter lives in its own block so that it has finished with the image before the
            // comparison.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            c.setUp(painter);
            filled = RoundedBarFill().paint(painter, QRectF(2, 2, 20, 12), kRadius, Qt::red, Qt::red);
        }
        EXPECT_EQ(filled, c.filled) << c.what;
        EXPECT_EQ(image != before, c.filled) << c.what << ": drawn only when filled";
    }

    // The pixmap is never filled, so its content is undefined and the refusal alone is checked.
    QPixmap pixmap(40, 40);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    EXPECT_FALSE(RoundedBarFill().paint(painter, QRectF(2, 2, 20, 12), kRadius, Qt::red, Qt::red))
        << "a pixmap";
}

} // namespace
} // namespace tolva
