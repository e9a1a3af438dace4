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

quint32 coverageLevel(float coverage) {
    return static_cast<quint32>(std::clamp(coverage, 0.0F, 1.0F) * 255 + 0.5F);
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
    // NaN reads as nothing.
    const double at = (x > 0 ? std::min(x, 1.0) : 0.0) * kAreaSteps;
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
    // Without a branch: which side of the crossing a column's side falls on
    // changes from one column to the next.
    double areaUpTo(double u, double uArea) const {
        return std::min(u, cross) * v + std::max(uArea - crossArea, 0.0);
    }
};

// A corner's columns: the sides between them, as outward distances from the
// circle's centre in radii, with the disc's area up to each; column i lies
// between sides i and i + 1.
struct CornerColumns {
    int begin = 0;
    int end = 0;
    // Whether the distance grows with the column or shrinks.
    double direction = 1;
    double* sides = nullptr;
    double* sideAreas = nullptr;
    // The disc's area over [0, side] below the higher and the lower cut.
    double* high = nullptr;
    double* low = nullptr;

    static std::size_t doublesFor(int columns) { return 4 * static_cast<std::size_t>(columns + 1); }

    // Adds the disc's area between the cuts, times `scale`, to the coverage
    // of each column; `coverage` starts at the corner's first column.
    void add(const Cut& lower, const Cut& higher, double scale, float* coverage) const {
        if (end <= begin) {
            return;
        }
        const int sideCount = end - begin + 1;
        for (int k = 0; k < sideCount; ++k) {
            high[k] = higher.areaUpTo(sides[k], sideAreas[k]);
            low[k] = lower.areaUpTo(sides[k], sideAreas[k]);
        }
        const double factor = scale * direction;
        for (int i = 0; i < end - begin; ++i) {
            coverage[i] += static_cast<float>(factor * ((high[i + 1] - high[i]) - (low[i + 1] - low[i])));
        }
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
        const auto channel = [t](int a, int b) { return static_cast<quint32>(a + (b - a) * t + 0.5); };
        const auto i = static_cast<std::size_t>(x - x0);
        colors_[i] = channel(qAlpha(first), qAlpha(last)) << 24 | channel(qRed(first), qRed(last)) << 16 |
                     channel(qGreen(first), qGreen(last)) << 8 | channel(qBlue(first), qBlue(last));
        inner_[i] = static_cast<float>(pixelOverlap(x, left + rx, right - rx));
        outer_[i] = static_cast<float>(pixelOverlap(x, left, left + rx) + pixelOverlap(x, right - rx, right));
    }

    // The corners' columns: on the left the distance outwards grows to the
    // left, on the right to the right.
    const int leftBegin = std::max(pixelAt(std::floor(left), image.width()), x0);
    const int leftEnd = std::min(pixelAt(std::ceil(left + rx), image.width()), x1);
    const int rightBegin = std::max(pixelAt(std::floor(right - rx), image.width()), x0);
    const int rightEnd = std::min(pixelAt(std::ceil(right), image.width()), x1);
    const int leftCount = rx > 0 ? std::max(leftEnd - leftBegin, 0) : 0;
    const int rightCount = rx > 0 ? std::max(rightEnd - rightBegin, 0) : 0;
    bounds_.resize(CornerColumns::doublesFor(leftCount) + CornerColumns::doublesFor(rightCount));
    const auto layOut = [&](int begin, int columns, double* at, double centre, double direction) {
        CornerColumns corner;
        corner.begin = begin;
        corner.end = begin + columns;
        corner.direction = direction;
        // A corner without columns, or a shape without corners, has no sides.
        const auto sideCount = columns > 0 ? static_cast<std::size_t>(columns + 1) : 0;
        corner.sides = at;
        corner.sideAreas = at + sideCount;
        corner.high = at + 2 * sideCount;
        corner.low = at + 3 * sideCount;
        for (std::size_t k = 0; k < sideCount; ++k) {
            corner.sides[k] = std::clamp((begin + static_cast<double>(k) - centre) * direction / rx, 0.0, 1.0);
            corner.sideAreas[k] = circleArea(corner.sides[k]);
        }
        return corner;
    };
    const CornerColumns leftCorners = layOut(leftBegin, leftCount, bounds_.data(), left + rx, -1);
    const CornerColumns rightCorners =
        layOut(rightBegin, rightCount, bounds_.data() + CornerColumns::doublesFor(leftCount), right - rx, 1);

    coverage_.resize(size);
    Cut topCut(-1);
    Cut bottomCut(-1);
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
        // What the corners add, on what the straight parts cover.
        std::fill(coverage_.begin(), coverage_.end(), 0.0F);
        const auto addCorners = [&](const Cut& low, const Cut& high) {
            for (const CornerColumns* corner : {&leftCorners, &rightCorners}) {
                corner->add(low, high, cornerArea, coverage_.data() + (corner->begin - x0));
            }
        };
        // One row's lower cut is the next row's higher one at the top, and
        // the other way round at the bottom.
        if (topCorners) {
            const Cut high = topHigh == topCut.v ? topCut : Cut(topHigh);
            topCut = Cut(topLow);
            addCorners(topCut, high);
        }
        if (bottomCorners) {
            const Cut low = bottomLow == bottomCut.v ? bottomCut : Cut(bottomLow);
            bottomCut = Cut(bottomHigh);
            addCorners(low, bottomCut);
        }
        const auto fullLevel = static_cast<float>(full);
        const auto sideLevel = static_cast<float>(side);
        for (std::size_t i = 0; i < size; ++i) {
            const quint32 s = byteMul(colors_[i], coverageLevel(inner_[i] * fullLevel + outer_[i] * sideLevel +
                                                               coverage_[i]));
            dest[i] = s + byteMul(dest[i], 255 - (s >> 24));
        }
    }
}

} // namespace tolva
