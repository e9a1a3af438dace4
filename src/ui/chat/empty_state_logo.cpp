/*
 * Paints a frowning face with plain QPainter calls, in one ink colour chosen by the mood. The
 * colour is resolved at each paint, so a theme change needs no more than the repaint that the
 * constructor connects. The features are placed by fractions of the face's width and height, so
 * the drawing scales with the size.
 */
#include "ui/chat/empty_state_logo.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/theme_manager.h"

#include <QPainter>
#include <QPainterPath>

namespace tolva {

EmptyStateLogo::EmptyStateLogo(ThemeManager& theme, int size, Mood mood, QWidget* parent)
    : QWidget(parent), theme_(theme), size_(size), mood_(mood) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

QSize EmptyStateLogo::sizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(size_ + margins.left() + margins.right(), size_ + margins.top() + margins.bottom());
}

void EmptyStateLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(contentsRect()).adjusted(1, 1, -1, -1);
    const QColor ink = mood_ == Mood::error ? Color::accentOrange().resolved(palette())
                                            : MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this);
    // A 56 pixel widget without margins has a face 54 wide and a line of about 3.9; the floor of 1
    // takes over below a width of 14.
    const double line = std::max(1.0, face.width() / 14.0);
    painter.setPen(QPen(ink, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(face);

    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    const double eye = face.width() / 9.0;
    const double eyeY = face.top() + face.height() * 0.38;
    painter.drawEllipse(QPointF(face.left() + face.width() * 0.35, eyeY), eye / 2, eye / 2);
    painter.drawEllipse(QPointF(face.left() + face.width() * 0.65, eyeY), eye / 2, eye / 2);

    QPainterPath frown;
    const double mouthY = face.top() + face.height() * 0.72;
    frown.moveTo(face.left() + face.width() * 0.32, mouthY);
    // As y grows downwards, a control point at 0.58 over ends at 0.72 lifts the middle of the
    // curve to 0.65, which turns the corners down.
    frown.quadTo(face.center().x(), face.top() + face.height() * 0.58, face.left() + face.width() * 0.68, mouthY);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ink, line, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(frown);
}

} // namespace tolva
