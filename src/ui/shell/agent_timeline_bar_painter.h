#pragma once

#include "core/tool_call_status.h"
#include "os/date.h"
#include "ui/shell/rounded_bar_fill.h"

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace tolva {

// Draws one bar of the agent timeline: the gradient in its category's colour,
// or in red with a red frame for a failed call, the glow of a hovered bar, the
// symbol and name of a bar wide enough for them and the pulsing tick of a
// running call. The
// tinted symbols are kept, since every bar of a category shows the same one.
class AgentTimelineBarPainter {
public:
    // Lives only for one paint call, so the texts are the caller's, not copies:
    // a first paint draws thousands of bars.
    struct Look {
        // As drawn, the hover's scale included.
        QRectF shape;
        QColor color;
        bool hovered = false;
        bool labelled = false;
        // Already elided to the shape.
        const QString& label;
        const QString& symbol;
        ToolCallStatus::ToolRunStatus status = ToolCallStatus::ToolRunStatus::pending;
    };

    // The painter's font is the label's; `now` sets the running tick's pulse.
    void paint(QPainter& painter, const Look& look, Date now);

private:
    const QPixmap& symbol(const QString& name, qreal devicePixelRatio);

    QHash<QString, QPixmap> symbols_;
    qreal symbolsRatio_ = 0;
    RoundedBarFill fill_;
};

} // namespace tolva
