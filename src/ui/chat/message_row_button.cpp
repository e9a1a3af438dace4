/*
 * Lays out a clickable button's face as child widgets in one horizontal row and paints only the
 * optional background itself. Sizes are read from that row, so a changed part, margin or spacing
 * alters the button's size without separate bookkeeping. The symbol-and-text constructor and both
 * banner factories build on the plain constructor, which leaves the glyph and label null; the
 * setters therefore check for them before use.
 */
#include "ui/chat/message_row_button.h"

#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace tolva {

MessageRowButton::MessageRowButton(QWidget* parent) : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    // Fixed in both directions, so a parent layout gives the button its size hint instead of
    // stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

MessageRowButton::MessageRowButton(const QString& symbol, double symbolSize, const QString& text,
                                   const QFont& font, int spacing, QWidget* parent)
    : MessageRowButton(parent) {
    row_->setSpacing(spacing);
    if (!symbol.isEmpty()) {
        glyph_ = new MessageRowGlyph(symbol, symbolSize, this);
        addPart(glyph_, 0, Qt::AlignVCenter);
    }
    textLabel_ = MessageRowStyle::label(text, font, this);
    addPart(textLabel_, 0, Qt::AlignVCenter);
    // The text lives in a child label, not in the button's own text property, so assistive
    // technology has to be given the name here and again whenever the label changes.
    setAccessibleName(text);
}

void MessageRowButton::addPart(QWidget* part, int stretch, Qt::Alignment alignment) {
    // Widgets put straight into row() miss this attribute; adding them here is what sets it.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(part, stretch, alignment);
}

void MessageRowButton::setSymbol(const QString& symbol) {
    if (glyph_) {
        glyph_->setSymbol(symbol);
    }
}

void MessageRowButton::setLabelText(const QString& text) {
    if (textLabel_ && textLabel_->text() != text) {
        textLabel_->setText(text);
        setAccessibleName(text);
    }
}

void MessageRowButton::setContentColor(const QColor& color) {
    if (glyph_) {
        glyph_->setColor(color);
    }
    if (textLabel_) {
        MessageRowStyle::setForeground(*textLabel_, color);
    }
}

void MessageRowButton::setBackground(std::optional<QColor> fill, double radius,
                                     std::optional<QColor> stroke) {
    fill_ = fill;
    radius_ = radius;
    stroke_ = stroke;
    update();
}

MessageRowButton* MessageRowButton::bannerAction(const QString& symbol, const QString& title,
                                                 const QColor& tint, QWidget* parent) {
    auto* action = new MessageRowButton(symbol, Typography::captionSmallSemibold().pixelSize(), title,
                                        Typography::captionSmallSemibold(), 4, parent);
    action->setContentColor(tint);
    QColor fill = tint;
    // Replaces the alpha of the copy, whatever alpha `tint` came with; the glyph and title keep
    // the unmodified tint.
    fill.setAlphaF(0.12F);
    action->setBackground(fill, kCapsule);
    action->row()->setContentsMargins(8, 4, 8, 4);
    return action;
}

MessageRowButton* MessageRowButton::bannerClose(const QColor& tint, QWidget* parent) {
    auto* close =
        new MessageRowButton(QStringLiteral("xmark"), Typography::captionSmallSemibold().pixelSize(),
                             QString(), Typography::captionSmallSemibold(), 0, parent);
    close->setContentColor(tint);
    return close;
}

QSize MessageRowButton::sizeHint() const {
    return row_->sizeHint();
}

QSize MessageRowButton::minimumSizeHint() const {
    return row_->minimumSize();
}

bool MessageRowButton::hasHeightForWidth() const {
    return row_->hasHeightForWidth();
}

int MessageRowButton::heightForWidth(int width) const {
    return row_->totalHeightForWidth(width);
}

void MessageRowButton::paintEvent(QPaintEvent*) {
    // With neither fill nor stroke there is nothing to draw here, as the child widgets paint
    // themselves.
    if (!fill_ && !stroke_) {
        return;
    }
    QPainter painter(this);
    const QRectF area = rect();
    // Worked out at each paint, so a capsule follows the current height: 24 pixels high gives a
    // radius of 12. Any negative radius counts, not just kCapsule.
    const double radius = radius_ < 0 ? area.height() / 2 : radius_;
    MessageRowStyle::paintRoundedRect(painter, area, radius, fill_.value_or(Qt::transparent), stroke_);
}

} // namespace tolva

#include "moc_message_row_button.cpp"
