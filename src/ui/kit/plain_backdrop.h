#pragma once

#include <QColor>
#include <QObject>
#include <functional>

class QBrush;
class QWidget;

namespace tolva {

// Lets a widget that repaints often be drawn on its own. Qt draws a widget
// alone only when it is opaque; a see-through one that asks for a paint has
// its window painted from the top down to it, every level filling and
// painting its part, for each frame of a spinner or a blinking cursor. Where
// the widget lies over one plain colour, the backdrop fills the widget with
// that colour before its own paint and marks it opaque, so the picture is
// the same and only the widget is drawn.
//
// The colour is read at each paint from the source the painter behind uses,
// so it follows the theme. While it is not opaque (or there is none: an
// invalid colour), the widget stays see-through and is drawn over what is
// behind it as before.
class PlainBackdrop final : public QObject {
public:
    using Colour = std::function<QColor()>;

    // Owned by `widget`; `colour` is what lies behind all of it.
    PlainBackdrop(QWidget& widget, Colour colour);

    bool isOpaque() const { return opaque_; }
    // What `widget` fills itself with when it fills its background with one
    // plain colour; invalid otherwise.
    static QColor autoFillOf(const QWidget& widget);
    // The one colour `brush` fills with; invalid for a gradient or a pattern.
    static QColor plainColour(const QBrush& brush);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Marks the widget opaque when `colour` is; repaints it whole when that
    // changes in the middle of a paint, which then lacked what lay behind.
    void follow(const QColor& colour, bool painting);

    QWidget& widget_;
    Colour colour_;
    bool opaque_ = false;
};

} // namespace tolva
