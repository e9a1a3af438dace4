#include "ui/shell/rounded_bar_fill.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace tolva {

namespace {

// How much of the pixel [p, p + 1] lies in [from, to].
double pixelOverlap(int p, double from, double to) {
    return std::clamp(std::min(p + 1.0, to) - std::max(static_cast<double>(p), from), 0.0, 1.0);
}

// The first pixel at or after `edge`, held to [0, limit].
int pixelAt(double edge, int limit) {
    return static_cast<int>(std::clamp(edge, 0.0, static_cast<double>(limit)));
}

// Each byte of `x` times `a` / 255, rounded.
quint32 byteMul(quint32 x, quint32 a) {
    quint32 low = (x & 0xff00ffU) * a;
    low = ((low + ((low >> 8) & 0xff00ffU) + 0x800080U) >> 8) & 0xff00ffU;
    quint32 high = ((x >> 8) & 0xff00ffU) * a;
    high = (high + ((high >> 8) & 0xff00ffU) + 0x800080U) & 0xff00ff00U;
    return high | low;
}

quint32 coverageLevel(double coverage) {
    return static_cast<quint32>(std::clamp(coverage, 0.0, 1.0) * 255 + 0.5);
}

// Premultiplied sources over the row, each channel staying within 255
// because a premultiplied channel never exceeds its alpha.
void blend(quint32* __restrict dest, const quint32* __restrict source, int count) {
    for (int i = 0; i < count; ++i) {
        const quint32 s = source[i];
        dest[i] = s + byteMul(dest[i], 255 - (s >> 24));
    }
}

// The area under the unit circle from 0 to x, the integral of sqrt(1 - t²),
// sampled finely enough that reading it between samples errs by far less than
// a level of coverage.
constexpr int kAreaSteps = 1024;

double circleArea(double x) {
    static const std::array<double, kAreaSteps + 1> areas = [] {
        std::array<double, kAreaSteps + 1> table{};
        for (int i = 0; i <= kAreaSteps; ++i) {
            const double at = static_cast<double>(i) / kAreaSteps;
            table[static_cast<std::size_t>(i)] = (at * std::sqrt(1 - at * at) + std::asin(at)) / 2;
        }
        return table;
    }();
    const double at = std::clamp(x, 0.0, 1.0) * kAreaSteps;
    const int i = std::min(static_cast<int>(at), kAreaSteps - 1);
    const auto index = static_cast<std::size_t>(i);
    return areas[index] + (areas[index + 1] - areas[index]) * (at - i);
}

// A corner's quarter of the unit disc, measured outwards from the circle's
// centre, cut at the height `v`: where the circle crosses that height, so the
// area of the disc over [0, u] × [0, v] takes a multiplication or two.
struct Cut {
    double v = 0;
    double cross = 1;
    double crossArea = 0;

    explicit Cut(double height) : v(std::clamp(height, 0.0, 1.0)), cross(std::sqrt(1 - v * v)) {
        crossArea = circleArea(cross);
    }

    // `uArea` is circleArea(u).
    double areaUpTo(double u, double uArea) const { return u <= cross ? u * v : cross * v + uArea - crossArea; }
};

// A corner's columns, each with the outward distances of its two sides from
// the circle's centre, in radii.
struct CornerColumns {
    int begin = 0;
    int end = 0;
    // Per column from `begin`: the nearer side's distance and area, then the
    // farther side's.
    double* near = nullptr;
    double* nearArea = nullptr;
    double* far = nullptr;
    double* farArea = nullptr;

    // The area of the disc over one column and between two cuts.
    double area(int column, const Cut& low, const Cut& high) const {
        const auto i = static_cast<std::size_t>(column - begin);
        return high.areaUpTo(far[i], farArea[i]) - high.areaUpTo(near[i], nearArea[i]) -
               low.areaUpTo(far[i], farArea[i]) + low.areaUpTo(near[i], nearArea[i]);
    }
};

} // namespace

bool RoundedBarFill::paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& from,
                           const QColor& to) {
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return false;
    }
    auto* image = static_cast<QImage*>(device);
    const QPaintEngine* engine = painter.paintEngine();
    // A shared image would be copied on writing, away from the painter.
    if ((image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) ||
        !image->isDetached() || engine == nullptr || !engine->systemClip().isEmpty() || painter.hasClipping() ||
        !painter.testRenderHint(QPainter::Antialiasing) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) {
        return false;
    }
    const QTransform& transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m11() != transform.m22()) {
        return false;
    }
    fill(*image, transform.mapRect(rect), radius * transform.m11(), from, to);
    return true;
}

void RoundedBarFill::fill(QImage& image, const QRectF& rect, qreal radius, const QColor& from, const QColor& to) {
    const double left = rect.left();
    const double right = rect.right();
    const double top = rect.top();
    const double bottom = rect.bottom();
    // Written so that NaN fills nothing either.
    if (!(right > left) || !(bottom > top) ||
        (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_RGB32)) {
        return;
    }
    const double width = right - left;
    // A radius beyond half a side shrinks to it on that side alone, so narrow
    // bars end in half ellipses.
    double rx = std::min(radius, width / 2);
    double ry = std::min(radius, (bottom - top) / 2);
    if (!(rx > 0) || !(ry > 0)) {
        rx = 0;
        ry = 0;
    }
    const int x0 = pixelAt(std::floor(left), image.width());
    const int x1 = pixelAt(std::ceil(right), image.width());
    const int y0 = pixelAt(std::floor(top), image.height());
    const int y1 = pixelAt(std::ceil(bottom), image.height());
    if (x0 >= x1 || y0 >= y1) {
        return;
    }
    const int count = x1 - x0;
    const auto size = static_cast<std::size_t>(count);

    // Per column: the colour, and how much of it the full-height middle and
    // the two sides between the corners cover.
    const QRgb first = qPremultiply(from.rgba());
    const QRgb last = qPremultiply(to.rgba());
    colors_.resize(size);
    inner_.resize(size);
    outer_.resize(size);
    for (int x = x0; x < x1; ++x) {
        const double t = std::clamp((x + 0.5 - left) / width, 0.0, 1.0);
        const auto channel = [t](int a, int b) {
            return static_cast<quint32>(static_cast<int>(std::lround(a + (b - a) * t)));
        };
        const auto i = static_cast<std::size_t>(x - x0);
        colors_[i] = channel(qAlpha(first), qAlpha(last)) << 24 | channel(qRed(first), qRed(last)) << 16 |
                     channel(qGreen(first), qGreen(last)) << 8 | channel(qBlue(first), qBlue(last));
        inner_[i] = static_cast<float>(pixelOverlap(x, left + rx, right - rx));
        outer_[i] = static_cast<float>(pixelOverlap(x, left, left + rx) + pixelOverlap(x, right - rx, right));
    }

    // The corners' columns: on the left the distance outwards grows to the
    // left, on the right to the right.
    const auto cornerCount = [&](int begin, int end) { return static_cast<std::size_t>(std::max(end - begin, 0)); };
    const int leftBegin = std::max(pixelAt(std::floor(left), image.width()), x0);
    const int leftEnd = std::min(pixelAt(std::ceil(left + rx), image.width()), x1);
    const int rightBegin = std::max(pixelAt(std::floor(right - rx), image.width()), x0);
    const int rightEnd = std::min(pixelAt(std::ceil(right), image.width()), x1);
    const std::size_t leftCount = rx > 0 ? cornerCount(leftBegin, leftEnd) : 0;
    const std::size_t rightCount = rx > 0 ? cornerCount(rightBegin, rightEnd) : 0;
    bounds_.resize(4 * (leftCount + rightCount));
    const auto layOut = [&](CornerColumns& corner, int begin, std::size_t columns, double* at, double centre,
                            double direction) {
        corner.begin = begin;
        corner.end = begin + static_cast<int>(columns);
        corner.near = at;
        corner.nearArea = at + columns;
        corner.far = at + 2 * columns;
        corner.farArea = at + 3 * columns;
        for (std::size_t i = 0; i < columns; ++i) {
            const double column = begin + static_cast<double>(i);
            // The sides of the column, outwards from the centre in radii.
            const double a = std::clamp((column - centre) * direction / rx, 0.0, 1.0);
            const double b = std::clamp((column + 1 - centre) * direction / rx, 0.0, 1.0);
            corner.near[i] = std::min(a, b);
            corner.far[i] = std::max(a, b);
            corner.nearArea[i] = circleArea(corner.near[i]);
            corner.farArea[i] = circleArea(corner.far[i]);
        }
    };
    CornerColumns leftCorners;
    CornerColumns rightCorners;
    layOut(leftCorners, leftBegin, leftCount, bounds_.data(), left + rx, -1);
    layOut(rightCorners, rightBegin, rightCount, bounds_.data() + 4 * leftCount, right - rx, 1);

    coverage_.resize(size);
    sources_.resize(size);
    middle_.resize(size);
    bool middleReady = false;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const double cornerArea = rx * ry;
    for (int y = y0; y < y1; ++y) {
        auto* dest = reinterpret_cast<quint32*>(bits + y * stride) + x0;
        const double full = pixelOverlap(y, top, bottom);
        const double side = pixelOverlap(y, top + ry, bottom - ry);
        // The corner rows, as cuts of the disc outwards from the circles'
        // centres: the top corners upwards, the bottom ones downwards.
        const double topLow = (top + ry - (y + 1)) / (ry > 0 ? ry : 1);
        const double topHigh = (top + ry - y) / (ry > 0 ? ry : 1);
        const double bottomLow = (y - (bottom - ry)) / (ry > 0 ? ry : 1);
        const double bottomHigh = (y + 1 - (bottom - ry)) / (ry > 0 ? ry : 1);
        const bool topCorners = rx > 0 && topHigh > 0 && topLow < 1;
        const bool bottomCorners = rx > 0 && bottomHigh > 0 && bottomLow < 1;
        if (full == 1 && side == 1 && !topCorners && !bottomCorners) {
            // Every row between the corners is alike.
            if (!middleReady) {
                for (std::size_t i = 0; i < size; ++i) {
                    middle_[i] = byteMul(colors_[i], coverageLevel(inner_[i] + outer_[i]));
                }
                middleReady = true;
            }
            blend(dest, middle_.data(), count);
            continue;
        }
        for (std::size_t i = 0; i < size; ++i) {
            coverage_[i] = static_cast<float>(inner_[i] * full + outer_[i] * side);
        }
        const auto addCorners = [&](const Cut& low, const Cut& high) {
            for (const CornerColumns* corner : {&leftCorners, &rightCorners}) {
                for (int x = corner->begin; x < corner->end; ++x) {
                    coverage_[static_cast<std::size_t>(x - x0)] +=
                        static_cast<float>(cornerArea * corner->area(x, low, high));
                }
            }
        };
        if (topCorners) {
            addCorners(Cut(topLow), Cut(topHigh));
        }
        if (bottomCorners) {
            addCorners(Cut(bottomLow), Cut(bottomHigh));
        }
        for (std::size_t i = 0; i < size; ++i) {
            sources_[i] = byteMul(colors_[i], coverageLevel(coverage_[i]));
        }
        blend(dest, sources_.data(), count);
    }
}

} // namespace tolva
