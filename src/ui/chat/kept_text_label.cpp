/*
 * Draws a line of plain text from a layout that is kept between paints. The label asks at each
 * paint whether its present state is one the kept line covers; if not, it drops the line and lets
 * QLabel paint. Otherwise it rebuilds the line when text, font or resolution differ, then draws
 * it. As all of this is checked at paint time, no setter has to announce a change.
 */
#include "ui/chat/kept_text_label.h"

#include <QPaintDevice>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

namespace tolva {

bool KeptTextLine::fits(const QString& text) {
    // The empty case must be tested first, since front() and back() need at least one character.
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

KeptTextLine::KeptTextLine(const QString& text, const QFont& font, QPaintDevice* device)
    : text_(text), font_(font), dpi_(device->logicalDpiY()),
      layout_(std::make_unique<QTextLayout>(text, font, device)) {
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    // The alignment places the line's box at each draw.
    option.setAlignment(Qt::AlignLeft);
    layout_->setTextOption(option);
    // Keeps the shaped glyphs after endLayout(), so that each draw can reuse them.
    layout_->setCacheEnabled(true);
    layout_->beginLayout();
    QTextLine line = layout_->createLine();
    // As wide as nothing reaches: one unbroken line.
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout_->endLayout();
    width_ = line.naturalTextWidth();
    height_ = line.ascent() + line.descent();
}

bool KeptTextLine::matches(const QString& text, const QFont& font, const QPaintDevice& device) const {
    // The resolution counts because the layout was sized for it: the same text and font on a
    // screen of another resolution need a new line.
    return text_ == text && font_ == font && dpi_ == device.logicalDpiY();
}

void KeptTextLine::draw(QPainter& painter, const QRectF& area, Qt::Alignment alignment) const {
    alignment = QStyle::visualAlignment(Qt::LeftToRight, alignment);
    const QTextLine line = layout_->lineAt(0);
    double top = 0;
    if (alignment & Qt::AlignBottom) {
        top = area.height() - height_;
    } else if (alignment & Qt::AlignVCenter) {
        top = (area.height() - height_) / 2;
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
    // A line wider than its area gets a negative offset when centred or right-aligned: 80 in 50,
    // aligned right, starts at -30. The box then leaves the area and the clip is needed.
    const QRectF box(area.x() + leftFor(width_), area.y() + top, width_, height_);
    const bool clipped = !area.contains(box);
    if (clipped) {
        painter.save();
        // Intersecting keeps a clip the caller has set, and the save and restore around it hand
        // the painter back unchanged.
        painter.setClipRect(area, Qt::IntersectClip);
    }
    line.draw(&painter, QPointF(area.x() + leftFor(line.horizontalAdvance()), area.y() + top));
    if (clipped) {
        painter.restore();
    }
}

KeptTextLabel::KeptTextLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

bool KeptTextLabel::drawsItself() const {
    constexpr Qt::TextInteractionFlags selecting =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    const QFont& shown = font();
    // A negative indent is QLabel's default and comes to nothing without a frame. A buddy rules
    // the kept line out because QLabel then reads "&" as marking a shortcut key.
    return textFormat() == Qt::PlainText && !wordWrap() && frameShape() == QFrame::NoFrame && margin() == 0 &&
           indent() <= 0 && isEnabled() && !(textInteractionFlags() & selecting) && buddy() == nullptr &&
           !shown.underline() && !shown.strikeOut() && !shown.overline() &&
           layoutDirection() == Qt::LeftToRight && KeptTextLine::fits(text());
}

void KeptTextLabel::paintEvent(QPaintEvent* event) {
    if (!drawsItself()) {
        line_.reset();
        QLabel::paintEvent(event);
        return;
    }
    if (!line_ || !line_->matches(text(), font(), *this)) {
        line_.emplace(text(), font(), this);
    }
    // The painter starts with the label's font and its foreground pen, as
    // QLabel's own paint has them.
    QPainter painter(this);
    line_->draw(painter, contentsRect(), alignment());
}

} // namespace tolva
