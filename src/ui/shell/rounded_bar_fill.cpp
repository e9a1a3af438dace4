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

// Fractions of a pixel that tell corners apart in the kept corners: a corner
// drawn for the nearest step lies at most 1/512 of a pixel off.
constexpr double kCornerSteps = 256;
// More kinds of corner than a run of bars would show; past it they are
// forgotten and made again.
constexpr std::size_t kKeptCorners = 2048;
// In pixels; a painter draws larger corners.
constexpr double kLargestRadius = 64;

} // namespace

void RoundedBarFill::makeCorner(double outside, double above, double rx, double ry, Corner& corner) {
    const double centreX = outside + rx;
    const double centreY = above + ry;
    corner.columns = static_cast<int>(std::ceil(centreX));
    corner.rows = static_cast<int>(std::ceil(centreY));
    corner.areas.assign(static_cast<std::size_t>(corner.columns) * static_cast<std::size_t>(corner.rows),
                        0.0F);
    // The sides of the columns as distances from the centre in radii,
    // shrinking inwards, with the disc's area up to each.
    sides_.resize(static_cast<std::size_t>(corner.columns) + 1);
    sideAreas_.resize(sides_.size());
    for (std::size_t k = 0; k < sides_.size(); ++k) {
        sides_[k] = std::clamp((centreX - static_cast<double>(k)) / rx, 0.0, 1.0);
        sideAreas_[k] = circleArea(sides_[k]);
    }
    Cut higher((centreY - 0) / ry);
    for (int j = 0; j < corner.rows; ++j) {
        const Cut lower((centreY - (j + 1)) / ry);
        float* row =
            corner.areas.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(corner.columns);
        for (std::size_t i = 0; i + 1 < sides_.size(); ++i) {
            const double area = higher.areaUpTo(sides_[i], sideAreas_[i]) -
                                higher.areaUpTo(sides_[i + 1], sideAreas_[i + 1]) -
                                lower.areaUpTo(sides_[i], sideAreas_[i]) +
                                lower.areaUpTo(sides_[i + 1], sideAreas_[i + 1]);
            row[i] = static_cast<float>(rx * ry * area);
        }
        higher = lower;
    }
}

const RoundedBarFill::Corner& RoundedBarFill::corner(double outside, double above, double rx, double ry,
                                                     Corner& scratch) {
    // Corners of the full radius recur from bar to bar, told apart by where
    // their edges cut the pixels; a narrower one shrinks with its bar.
    if (rx != ry) {
        makeCorner(outside, above, rx, ry, scratch);
        return scratch;
    }
    const auto step = [](double fraction) {
        return static_cast<quint64>(std::lround(fraction * kCornerSteps));
    };
    const quint64 key = step(rx) << 20 | step(outside) << 10 | step(above);
    const auto [found, made] = corners_.try_emplace(key);
    if (made) {
        // Drawn for the step itself, so that the corner does not depend on
        // which bar of the step came first.
        const auto stepped = [](quint64 steps) { return static_cast<double>(steps) / kCornerSteps; };
        makeCorner(stepped(step(outside)), stepped(step(above)), stepped(step(rx)), stepped(step(rx)),
                   found->second);
    }
    return found->second;
}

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
        !image->isDetached() || engine == nullptr || !engine->systemClip().isEmpty() ||
        painter.hasClipping() || !painter.testRenderHint(QPainter::Antialiasing) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) {
        return false;
    }
    const QTransform& transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 ||
        transform.m11() != transform.m22()) {
        return false;
    }
    fill(*image, transform.mapRect(rect), radius * transform.m11(), from, to);
    return true;
}

void RoundedBarFill::fill(QImage& image, const QRectF& rect, qreal radius, const QColor& from,
                          const QColor& to) {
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

    // The four corners, each counted from its outer pixel inwards; the
    // right ones run leftwards and the bottom ones upwards.
    struct Placed {
        const Corner* corner;
        int column;
        int row;
        int columnStep;
        int rowStep;
    };
    std::array<Placed, 4> corners{};
    int cornerCount = 0;
    if (rx > 0) {
        // Forgotten only before a bar looks its corners up: each of the four
        // refers into the kept ones, which a map's insertions leave in place.
        if (corners_.size() + corners.size() > kKeptCorners) {
            corners_.clear();
        }
        const double outsideLeft = left - std::floor(left);
        const double outsideRight = std::ceil(right) - right;
        const double aboveTop = top - std::floor(top);
        const double belowBottom = std::ceil(bottom) - bottom;
        // Far outside the picture a corner only has to stay outside it.
        const auto whole = [](double edge) { return static_cast<int>(std::clamp(edge, -1e8, 1e8)); };
        const int leftColumn = whole(std::floor(left));
        const int rightColumn = whole(std::ceil(right)) - 1;
        const int topRow = whole(std::floor(top));
        const int bottomRow = whole(std::ceil(bottom)) - 1;
        corners[0] = {&corner(outsideLeft, aboveTop, rx, ry, scratch_[0]), leftColumn, topRow, 1, 1};
        corners[1] = {&corner(outsideRight, aboveTop, rx, ry, scratch_[1]), rightColumn, topRow, -1, 1};
        corners[2] = {&corner(outsideLeft, belowBottom, rx, ry, scratch_[2]), leftColumn, bottomRow, 1, -1};
        corners[3] = {&corner(outsideRight, belowBottom, rx, ry, scratch_[3]), rightColumn, bottomRow, -1,
                      -1};
        cornerCount = 4;
    }

    coverage_.resize(size);
    middle_.resize(size);
    bool middleReady = false;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = y0; y < y1; ++y) {
        auto* dest = reinterpret_cast<quint32*>(bits + y * stride) + x0;
        const double full = pixelOverlap(y, top, bottom);
        const double side = pixelOverlap(y, top + ry, bottom - ry);
        // Whether a corner reaches this row.
        bool cornerRow = false;
        for (int c = 0; c < cornerCount; ++c) {
            const int j =
                (y - corners[static_cast<std::size_t>(c)].row) * corners[static_cast<std::size_t>(c)].rowStep;
            cornerRow = cornerRow || (j >= 0 && j < corners[static_cast<std::size_t>(c)].corner->rows);
        }
        if (full == 1 && side == 1 && !cornerRow) {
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
        for (int c = 0; c < cornerCount; ++c) {
            const Placed& placed = corners[static_cast<std::size_t>(c)];
            const int j = (y - placed.row) * placed.rowStep;
            if (j < 0 || j >= placed.corner->rows) {
                continue;
            }
            const float* areas =
                placed.corner->areas.data() +
                static_cast<std::size_t>(j) * static_cast<std::size_t>(placed.corner->columns);
            for (int i = 0; i < placed.corner->columns; ++i) {
                const int x = placed.column + i * placed.columnStep;
                if (x >= x0 && x < x1) {
                    coverage_[static_cast<std::size_t>(x - x0)] += areas[i];
                }
            }
        }
        const auto fullLevel = static_cast<float>(full);
        const auto sideLevel = static_cast<float>(side);
        for (std::size_t i = 0; i < size; ++i) {
            const quint32 s = byteMul(
                colors_[i], coverageLevel(inner_[i] * fullLevel + outer_[i] * sideLevel + coverage_[i]));
            dest[i] = s + byteMul(dest[i], 255 - (s >> 24));
        }
    }
}

} // namespace tolva
