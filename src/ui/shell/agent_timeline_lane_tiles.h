#pragma once

#include <QCache>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <functional>
#include <vector>

class QPainter;

namespace tolva {

// Finished pictures of the resting lanes, each one lane row high and up to
// kTileWidth points wide, kept until the bars move, so that a repaint copies
// pixels instead of drawing every bar again. The first paint of a tile's place
// after the bars moved draws the bars into one picture kept for all such
// straight drawings, of the tile's exposed share alone, and copies it out: a
// run that keeps changing is painted once per change, and a picture of the
// tile is made only for a place painted again. Drawing into a picture, even
// straight, lets the bars fill by writing the pixels themselves. The tiles
// stay within a memory budget; those shown least recently go first. Tiles
// start and end on whole device pixels, so a tile holds exactly the pixels a
// drawing of the whole canvas would.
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
    // Draws the bars over `pixels`, device pixels of the canvas, on the
    // background, through the kept picture.
    void paintStraight(QPainter& painter, const QRect& pixels, const Canvas& canvas,
                       const DrawBars& drawBars);
    // Tiles drawn into pictures since the last clear.
    int made() const { return made_; }

    // The whole device pixels `area` touches, in points.
    static QRectF pixelAligned(const QRectF& area, qreal devicePixelRatio);
    // The same device pixels themselves.
    static QRect devicePixels(const QRectF& area, qreal devicePixelRatio);

private:
    // The device pixels a lane row or a column of tiles covers.
    struct Span {
        int begin = 0;
        int end = 0;
    };
    static Span rowPixels(qsizetype lane, qreal ratio);
    // The kept picture of the tile, made now if its place was painted before;
    // none when its place shows for the first time.
    const QImage* tile(quint64 key, const Canvas& canvas, const QRect& pixels, const DrawBars& drawBars);

    QCache<quint64, QImage> tiles_;
    // Tiles painted without a picture since the last clear.
    QSet<quint64> painted_;
    // What the kept tiles were drawn for.
    qreal ratio_ = 0;
    QColor background_;
    int made_ = 0;
    // The pixels of the straight drawings' picture.
    std::vector<quint32> strip_;
};

} // namespace tolva
