/*
 * Draws a rounded track and lays checkable buttons over it, with one index deciding which of them
 * is checked. A click passes through setCurrentIndex(), which sets the checked state of every
 * segment, and only then is activated() emitted, so a listener already reads the new index. The
 * segments draw themselves, taking their palette from the control and their accent from
 * setAccentColor().
 */
#include "ui/kit/segmented_control.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tolva {

namespace {

constexpr double kRadius = 6;

// One segment: its text, and the accent fill while selected.
class Segment final : public QAbstractButton {
public:
    Segment(const QString& label, SegmentedControl& owner) : QAbstractButton(&owner), owner_(owner) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setAccent(const QColor& accent) {
        accent_ = accent;
        update();
    }

    // Leaves 10 pixels at either side of the text and 4 above and below: a label 40 wide in a font
    // 16 high asks for 60 by 24.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = owner_.palette();
        QColor textColour = colours.color(QPalette::WindowText);
        if (isChecked()) {
            QPainterPath shape;
            // The fill stays 2 pixels inside the segment, so the track shows around it; its corner
            // radius shrinks by the same 2, from 6 to 4.
            shape.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
            painter.fillPath(shape, accent_.isValid() ? accent_ : colours.color(QPalette::Highlight));
            textColour = Qt::white;
        } else if (underMouse()) {
            QColor hover = colours.color(QPalette::WindowText);
            hover.setAlphaF(0.08F);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
            painter.fillPath(shape, hover);
        }
        painter.setPen(textColour);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

    // paintEvent() reads underMouse(), so entering and leaving each need a repaint for the hover
    // fill to come and go.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    SegmentedControl& owner_;
    QColor accent_;
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // One pixel on each side keeps the segments off the border that paintEvent() strokes.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    for (const QString& label : labels) {
        auto* segment = new Segment(label, *this);
        const int index = int(segments_.size());
        segments_.append(segment);
        row->addWidget(segment);
        // The click's own toggling is undone: only the chosen index decides.
        connect(segment, &QAbstractButton::clicked, this, [this, index] {
            setCurrentIndex(index);
            Q_EMIT activated(index);
        });
    }
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// With three segments, 3 becomes -1, which equals no i, so the loop unchecks them all.
// setChecked() does not emit clicked(), so a call from code never reaches activated().
void SegmentedControl::setCurrentIndex(int index) {
    current_ = index >= 0 && index < count() ? index : -1;
    for (int i = 0; i < count(); ++i) {
        segments_[i]->setChecked(i == current_);
    }
}

void SegmentedControl::setAccentColor(const QColor& color) {
    accent_ = color;
    for (QAbstractButton* segment : segments_) {
        // The cast holds because the constructor alone fills the list, and only with Segment
        // objects.
        static_cast<Segment*>(segment)->setAccent(color);
    }
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.06F);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.18F);
    QPainterPath shape;
    // Half a pixel inwards, the 1-pixel pen centred on this path covers whole pixels along the
    // straight edges and stays within the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, track);
    painter.setPen(QPen(border, 1.0));
    painter.drawPath(shape);
}

} // namespace tolva

#include "moc_segmented_control.cpp"
