/*
 * Paints the lanes as a grid of pictures keyed by lane and column. For each tile the exposed area
 * meets, the paint asks for a kept picture and copies it out; without one it draws the exposed
 * share through a reused pixel buffer. A place is noted when it is first drawn that way, and the
 * note is what lets the next paint make a picture. Tiles, notes and the count of pictures made are
 * valid for one pixel ratio and one background, and a change of either drops them together. Moved
 * bars are not noticed here, so the caller must clear first.
 */
#include "ui/shell/agent_timeline_lane_tiles.h"

#include "ui/shell/agent_timeline_scene.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

namespace tolva {

namespace {

// The cache counts in kilobytes, so a budget of gigabytes still fits its int.
constexpr qsizetype kCostUnit = 1024;

QRectF logical(QRect pixels, qreal ratio) {
    return QRectF(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio, pixels.height() / ratio);
}

// An opaque background leaves no transparent pixel, so the picture needs no alpha and can be
// copied without blending.
QImage::Format formatOn(const QColor& background) {
    return background.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
}

// The bars over `pixels` of the canvas into a picture of exactly those pixels.
void drawInto(QImage& image, const QRect& pixels, const QColor& background,
              const AgentTimelineLaneTiles::DrawBars& drawBars) {
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = logical(pixels, image.devicePixelRatio());
    // Moves the canvas point at the area's corner to the picture's origin, so the bars are drawn
    // in canvas coordinates whichever part is wanted.
    painter.translate(-area.topLeft());
    drawBars(painter, area);
}

} // namespace

// The default 48 MiB becomes 49152 units; a budget under 1 KiB still counts as one.
AgentTimelineLaneTiles::AgentTimelineLaneTiles(qsizetype budgetBytes)
    : tiles_(static_cast<int>(std::max<qsizetype>(budgetBytes / kCostUnit, 1))) {}

void AgentTimelineLaneTiles::clear() {
    tiles_.clear();
    painted_.clear();
    made_ = 0;
}

// Rounds outwards: at ratio 1.5, x from 0.5 to 1.5 is 0.75 to 2.25 in device pixels and gives
// pixels 0 to 2.
QRect AgentTimelineLaneTiles::devicePixels(const QRectF& area, qreal devicePixelRatio) {
    return QRectF(area.x() * devicePixelRatio, area.y() * devicePixelRatio, area.width() * devicePixelRatio,
                  area.height() * devicePixelRatio)
        .toAlignedRect();
}

QRectF AgentTimelineLaneTiles::pixelAligned(const QRectF& area, qreal devicePixelRatio) {
    return logical(devicePixels(area, devicePixelRatio), devicePixelRatio);
}

void AgentTimelineLaneTiles::paintStraight(QPainter& painter, const QRect& pixels, const Canvas& canvas,
                                           const DrawBars& drawBars) {
    // A tile next to the exposed area can share no pixel with it after rounding.
    if (pixels.isEmpty()) {
        return;
    }
    // The buffer keeps its capacity between calls, so a smaller strip allocates nothing. The image
    // only borrows these pixels and must not outlive this call or a later resize.
    strip_.resize(static_cast<std::size_t>(pixels.width()) * static_cast<std::size_t>(pixels.height()));
    QImage strip(reinterpret_cast<uchar*>(strip_.data()), pixels.width(), pixels.height(),
                 qsizetype(4) * pixels.width(), formatOn(canvas.background));
    strip.setDevicePixelRatio(canvas.devicePixelRatio);
    drawInto(strip, pixels, canvas.background, drawBars);
    painter.drawImage(logical(pixels, canvas.devicePixelRatio).topLeft(), strip);
}

// A row ends where the next lane's begins, both rounded the same way, so neighbouring rows neither
// overlap nor leave a gap at a fractional ratio.
AgentTimelineLaneTiles::Span AgentTimelineLaneTiles::rowPixels(qsizetype lane, qreal ratio) {
    return {static_cast<int>(std::floor(AgentTimelineScene::laneTop(lane) * ratio)),
            static_cast<int>(std::floor(AgentTimelineScene::laneTop(lane + 1) * ratio))};
}

void AgentTimelineLaneTiles::paint(QPainter& painter, const QRect& exposed, const Canvas& canvas,
                                   const DrawBars& drawBars) {
    const qreal ratio = canvas.devicePixelRatio;
    // The ratio starts at 0, so the first paint comes through here too.
    if (ratio != ratio_ || canvas.background != background_) {
        clear();
        ratio_ = ratio;
        background_ = canvas.background;
    }
    const int width = static_cast<int>(std::ceil(canvas.size.width() * ratio));
    const int height = static_cast<int>(std::ceil(canvas.size.height() * ratio));
    const int lanesTop = rowPixels(0, ratio).begin;
    const int lanesBottom = std::min(rowPixels(canvas.lanes, ratio).begin, height);
    // Above the first lane and below the last there are no bars.
    painter.fillRect(logical(QRect(0, 0, width, lanesTop), ratio).intersected(exposed), canvas.background);
    painter.fillRect(
        logical(QRect(0, lanesBottom, width, std::max(height - lanesBottom, 0)), ratio).intersected(exposed),
        canvas.background);

    const QRectF area = QRectF(exposed).intersected(QRectF(QPointF(0, 0), canvas.size));
    if (area.isEmpty() || canvas.lanes == 0) {
        return;
    }
    const QRect exposedPixels = devicePixels(area, ratio);
    const double step = AgentTimelineScene::kLaneHeight + AgentTimelineScene::kLaneSpacing;
    // An area that starts in the top padding would give lane -1, and one below the lanes an index
    // past the last.
    const auto first = static_cast<qsizetype>(
        std::clamp(std::floor((area.top() - AgentTimelineScene::kVerticalPadding) / step), 0.0,
                   static_cast<double>(canvas.lanes - 1)));
    const int tileWidth = static_cast<int>(std::round(kTileWidth * ratio));
    const int firstColumn = static_cast<int>(std::floor(area.left() * ratio)) / tileWidth;
    // The right edge is exclusive: at ratio 1, an edge at 1024 gives 1023 / 1024 = column 0, and
    // one at 1025 gives column 1.
    const int lastColumn = (static_cast<int>(std::ceil(area.right() * ratio)) - 1) / tileWidth;
    for (qsizetype lane = first; lane < canvas.lanes; ++lane) {
        const Span rows = rowPixels(lane, ratio);
        if (rows.begin / ratio > area.bottom()) {
            break;
        }
        for (int column = firstColumn; column <= lastColumn; ++column) {
            // The last column stops at the canvas's width, so its tile may be narrower than the
            // others.
            const Span columns{column * tileWidth, std::min((column + 1) * tileWidth, width)};
            if (columns.end <= columns.begin) {
                continue;
            }
            const QRect pixels(columns.begin, rows.begin, columns.end - columns.begin, rows.end - rows.begin);
            // Lane in the high 32 bits, column in the low: lane 2, column 1 is 2 * 2^32 + 1, so no
            // two tiles share a key.
            const quint64 key = (static_cast<quint64>(lane) << 32) | static_cast<quint32>(column);
            // The cache owns the picture and a later insert may delete it, so it is drawn before
            // the next tile is asked for.
            if (const QImage* picture = tile(key, canvas, pixels, drawBars)) {
                painter.drawImage(QPointF(columns.begin / ratio, rows.begin / ratio), *picture);
                continue;
            }
            // Only the exposed share of the tile's place: the picture ends
            // a bar across the seam where a picture of the tile would.
            paintStraight(painter, pixels.intersected(exposedPixels), canvas, drawBars);
        }
    }
}

const QImage* AgentTimelineLaneTiles::tile(quint64 key, const Canvas& canvas, const QRect& pixels,
                                           const DrawBars& drawBars) {
    if (const QImage* kept = tiles_.object(key)) {
        return kept;
    }
    // Either format takes four bytes a pixel.
    const qsizetype cost =
        std::max<qsizetype>(qsizetype(4) * pixels.width() * pixels.height() / kCostUnit, 1);
    // A tile larger than the whole budget could not be kept, so it is always
    // drawn straight.
    if (!painted_.contains(key) || cost > tiles_.maxCost()) {
        // The key stays noted after its picture is evicted, so a tile that comes back is made
        // again at once.
        painted_.insert(key);
        return nullptr;
    }
    auto image = std::make_unique<QImage>(pixels.size(), formatOn(canvas.background));
    image->setDevicePixelRatio(canvas.devicePixelRatio);
    drawInto(*image, pixels, canvas.background, drawBars);
    ++made_;
    const QImage* made = image.get();
    // The cache deletes an object dearer than its whole budget on insert; the cost check above
    // rules that out, so the pointer returned is still alive.
    tiles_.insert(key, image.release(), cost);
    return made;
}

} // namespace tolva
