#include "ui/chat/kept_text_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextOption>

namespace tolva {

namespace {

// Text a single kept line draws as a QLabel would: no line breaks, tabs or
// length variants, which its text layout treats apart, and no white space at
// either end, which it measures apart.
bool isOneSimpleLine(const QString& text) {
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace() || text.isRightToLeft()) {
        return false;
    }
    for (const QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x9c) || c == QChar::LineSeparator) {
            return false;
        }
    }
    return true;
}

} // namespace

KeptTextLabel::KeptTextLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

bool KeptTextLabel::drawsItself() const {
    constexpr Qt::TextInteractionFlags selecting =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    const QFont& shown = font();
    return textFormat() == Qt::PlainText && !wordWrap() && frameShape() == QFrame::NoFrame && margin() == 0 &&
           indent() <= 0 && isEnabled() && !(textInteractionFlags() & selecting) && buddy() == nullptr &&
           !shown.underline() && !shown.strikeOut() && !shown.overline() &&
           layoutDirection() == Qt::LeftToRight && isOneSimpleLine(text());
}

// The line does not depend on the label's size or alignment, which only
// place it; the font is sized for the screen the label is on.
const KeptTextLabel::Shape& KeptTextLabel::shape() {
    if (shape_ && shape_->text == text() && shape_->font == font() && shape_->dpi == logicalDpiY()) {
        return *shape_;
    }
    Shape shaped{.text = text(),
                 .font = font(),
                 .dpi = logicalDpiY(),
                 .layout = std::make_unique<QTextLayout>(text(), font(), this)};
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    // The label's alignment places the line's box at each paint.
    option.setAlignment(Qt::AlignLeft);
    shaped.layout->setTextOption(option);
    shaped.layout->setCacheEnabled(true);
    shaped.layout->beginLayout();
    QTextLine line = shaped.layout->createLine();
    // As wide as nothing reaches: one unbroken line.
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    shaped.layout->endLayout();
    shaped.width = line.naturalTextWidth();
    shaped.height = line.ascent() + line.descent();
    shape_ = std::move(shaped);
    return *shape_;
}

void KeptTextLabel::paintEvent(QPaintEvent* event) {
    if (!drawsItself()) {
        shape_.reset();
        QLabel::paintEvent(event);
        return;
    }
    const QRectF area = contentsRect();
    const Qt::Alignment alignment = QStyle::visualAlignment(Qt::LeftToRight, this->alignment());
    const Shape& shaped = shape();
    const QTextLine line = shaped.layout->lineAt(0);

    double top = 0;
    if (alignment & Qt::AlignBottom) {
        top = area.height() - shaped.height;
    } else if (alignment & Qt::AlignVCenter) {
        top = (area.height() - shaped.height) / 2;
    }
    const auto leftFor = [&](double width) {
        if (alignment & Qt::AlignRight) {
            return area.width() - width;
        }
        if (alignment & Qt::AlignHCenter) {
            return (area.width() - width) / 2;
        }
        return 0.0;
    };
    // The painter starts with the label's font and its foreground pen, as
    // QLabel's own paint has them.
    QPainter painter(this);
    const QRectF box(area.x() + leftFor(shaped.width), area.y() + top, shaped.width, shaped.height);
    if (!area.contains(box)) {
        painter.setClipRect(area, Qt::IntersectClip);
    }
    line.draw(&painter, QPointF(area.x() + leftFor(line.horizontalAdvance()), area.y() + top));
}

} // namespace tolva
