/*
 * Paints a bar from back to front: glow, gradient body, label, running tick, failure frame. The
 * glow and the body go first to the kept span fill, and where that returns false QPainter draws
 * the same shape. White symbols are cached by name for one device pixel ratio at a time. The
 * painter's pen and brush are left changed, so a caller sets its own before drawing anything else.
 */
#include "ui/shell/agent_timeline_bar_painter.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace tolva {

void AgentTimelineBarPainter::paint(QPainter& painter, const Look& look, Date now) {
    const QRectF& shape = look.shape;
    // A failed call in its category's colour would read as done: the shell's is a green.
    const bool failed = look.status == ToolCallStatus::ToolRunStatus::failed;
    const QColor color = failed ? SystemColor::red() : look.color;
    // The bar and its glow fill through our own span fill wherever it can
    // write the pixels; a first paint draws thousands. Elsewhere the painter
    // draws rounded rectangles straight, not through a path each.
    painter.setPen(Qt::NoPen);
    if (look.hovered) {
        QColor shadow = color;
        shadow.setAlphaF(0.4F);
        // Shifted down by 2 and grown by 2, the glow starts level with the bar's top and reaches 4
        // below its bottom.
        const QRectF glow = shape.translated(0, 2).adjusted(-2, -2, 2, 2);
        if (!fill_.paint(painter, glow, 6, shadow, shadow)) {
            painter.setBrush(shadow);
            painter.drawRoundedRect(glow, 6, 6);
        }
    }
    QColor faded = color;
    faded.setAlphaF(0.7F);
    if (!fill_.paint(painter, shape, 4, color, faded)) {
        QLinearGradient fill(shape.topLeft(), shape.topRight());
        fill.setColorAt(0, color);
        fill.setColorAt(1, faded);
        painter.setBrush(fill);
        painter.drawRoundedRect(shape, 4, 4);
    }
    if (look.labelled) {
        painter.setPen(Qt::white);
        const QRectF label = shape.adjusted(4, 0, -4, 0);
        const QPixmap& icon = symbol(look.symbol, painter.device()->devicePixelRatioF());
        const double textWidth = painter.fontMetrics().horizontalAdvance(look.label);
        // Symbol and text are centred as one block, 8 for the symbol and 3 for the gap: around a
        // centre of 50, a text 60 wide puts the symbol at 14.5 and the text at 25.5.
        const double start = label.center().x() - (textWidth + 11) / 2;
        if (!icon.isNull()) {
            painter.drawPixmap(QPointF(start, label.center().y() - 4), icon);
        }
        painter.drawText(QRectF(start + 11, label.top(), textWidth + 1, label.height()), Qt::AlignVCenter,
                         look.label);
        // The tick below is filled only, so the label's white pen must not outline it.
        painter.setPen(Qt::NoPen);
    }
    if (look.status == ToolCallStatus::ToolRunStatus::running) {
        // The cosine's absolute value repeats every 1.6 s, so the pulse runs between 0.3 and 1 and
        // the tick's opacity between 0.18 and 0.6.
        const double pulse = 0.3 + 0.7 * std::abs(std::cos(now.referenceSeconds() * std::numbers::pi / 1.6));
        QColor tick(255, 255, 255);
        tick.setAlphaF(static_cast<float>(0.6 * pulse));
        painter.setBrush(tick);
        painter.drawRoundedRect(QRectF(shape.right() - 5, shape.center().y() - 8, 3, 16), 2, 2);
    }
    if (failed) {
        // The pen is centred on the edge, so the frame reaches 1 outside the shape.
        painter.setPen(QPen(SystemColor::red(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(shape, 4, 4);
    }
}

const QPixmap& AgentTimelineBarPainter::symbol(const QString& name, qreal devicePixelRatio) {
    if (devicePixelRatio != symbolsRatio_) {
        symbols_.clear();
        symbolsRatio_ = devicePixelRatio;
    }
    auto found = symbols_.find(name);
    if (found == symbols_.end()) {
        found = symbols_.insert(name, IconMap::tinted(name, 8, Qt::white, devicePixelRatio));
    }
    // The reference points into the hash, so it holds only until the next call that inserts or
    // clears.
    return *found;
}

} // namespace tolva
