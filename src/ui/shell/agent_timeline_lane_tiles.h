#pragma once

#include <QCache>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>

class QPainter;

namespace tolva {

// Finished pictures of the resting lanes, each one lane row high and up to
// kTileWidth points wide, made the first time they show and kept until the bars
// move, so that a repaint copies pixels instead of drawing every bar again.
// They stay within a memory budget; the tiles shown least recently go first.
// Tiles start and end on whole device pixels, so a tile holds exactly the
// pixels a drawing of the whole canvas would.
class AgentTimelineLaneTiles {
public:
    static constexpr int kTileWidth = 1024;
    static constexpr qsizetype kDefaultBudget = qsizetype(48) << 20;

    // Draws the resting bars that meet `area`, in canvas coordinates.
    using DrawBars = std::function<void(QPainter& painter, const QRectF& area)>;

    struct Canvas {
        QSize size;
        qsizetype lanes = 0;
        qreal devicePixelRatio = 1;
        QColor background;
    };

    explicit AgentTimelineLaneTiles(qsizetype budgetBytes = kDefaultBudget);

    // After the bars moved or the colours changed.
    void clear();
    // Fills `exposed`: the lane rows from their tiles, the margins with the
    // background.
    void paint(QPainter& painter, const QRect& exposed, const Canvas& canvas, const DrawBars& drawBars);
    // Tiles drawn since the last clear.
    int made() const { return made_; }

    // The whole device pixels `area` touches, in points.
    static QRectF pixelAligned(const QRectF& area, qreal devicePixelRatio);

private:
    // The device pixels a lane row or a column of tiles covers.
    struct Span {
        int begin = 0;
        int end = 0;
    };
    static Span rowPixels(qsizetype lane, qreal ratio);
    QImage tile(qsizetype lane, int column, const Canvas& canvas, Span rows, Span columns,
                const DrawBars& drawBars);

    QCache<quint64, QImage> tiles_;
    // What the kept tiles were drawn for.
    qreal ratio_ = 0;
    QColor background_;
    int made_ = 0;
};

} // namespace tolva
