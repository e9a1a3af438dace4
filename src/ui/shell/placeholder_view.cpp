/*
 * Paints a flat theme surface with the view's name centred on it; the name is stored only as the
 * widget's object name.
 */
#include "ui/shell/placeholder_view.h"

#include "ui/kit/typography.h"

#include <QPaintEvent>
#include <QPainter>

namespace tolva {

PlaceholderView::PlaceholderView(const QString& viewName, ThemeManager& themeManager, Surface surface,
                                 QWidget* parent)
    : QWidget(parent), themeManager_(themeManager), surface_(surface) {
    setObjectName(viewName);
    setAccessibleName(viewName);
    connect(&themeManager_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void PlaceholderView::paintEvent(QPaintEvent* /*event*/) {
    const ThemePalette palette = themeManager_.palette();
    QPainter painter(this);
    // surface_ points to a ThemePalette getter, so the colour is looked up at each paint and a
    // theme change needs just a repaint.
    painter.fillRect(rect(), (palette.*surface_)().resolved(this->palette()));
    painter.setPen(palette.textMuted().resolved(this->palette()));
    painter.setFont(Typography::captionSmall());
    painter.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWrapAnywhere, viewName());
}

} // namespace tolva

#include "moc_placeholder_view.cpp"
