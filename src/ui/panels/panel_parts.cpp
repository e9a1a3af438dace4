/*
 * Supplies the colours, small widgets and layout helpers that panels are built from, and a row
 * that reacts to the pointer. PanelColors resolves theme tokens into plain colours, which the
 * PanelParts functions then put into widget palettes or tinted pixmaps. These colours are fixed at
 * that moment, so a caller must apply them again after a theme change. HoverRow turns enter and
 * leave events into a highlight and the visibility of one button, at once or faded if setHoverFade
 * was called.
 */
#include "ui/panels/panel_parts.h"

#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/reveal_animator.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/transition.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

// Takes a snapshot for the current appearance. An instance does not follow later theme changes, so
// build a new one where colours are applied, as paintHighlight does, instead of storing it.
PanelColors::PanelColors(const ThemeManager& theme) {
    const ThemePalette palette = theme.palette();
    const QPalette appearance = theme.appearance();
    bgDark = palette.bgDark().resolved(appearance);
    bgCard = palette.bgCard().resolved(appearance);
    bgElevated = palette.bgElevated().resolved(appearance);
    borderSubtle = palette.borderSubtle().resolved(appearance);
    textPrimary = palette.textPrimary().resolved(appearance);
    textSecondary = palette.textSecondary().resolved(appearance);
    textMuted = palette.textMuted().resolved(appearance);
    accent = palette.effectiveAccent().resolved(appearance);
    green = Color::accentGreen().resolved(appearance);
}

namespace PanelParts {

// Labels draw with WindowText, buttons with ButtonText and input widgets with Text. Setting all
// three lets one function serve any of them, and starting from the widget's own palette keeps its
// other roles.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

void setBackground(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
    // A child widget does not paint its Window colour by itself, so filling is switched on for a
    // visible colour. It is switched off at alpha 0, which leaves the parent's background showing.
    widget.setAutoFillBackground(color.alpha() > 0);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* shown = new QLabel(text, parent);
    // Without this Qt guesses the format, and a text containing tags could be rendered as rich
    // text instead of being shown as typed.
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(font);
    setTextColor(*shown, color);
    return shown;
}

QToolButton* iconButton(const QString& symbolName, int pixelSize, const QColor& color, const QString& toolTip,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setIcon(QIcon(IconMap::tinted(symbolName, pixelSize, color)));
    // The icon size follows the pixmap, since the style's default size could differ from
    // pixelSize.
    button->setIconSize(QSize(pixelSize, pixelSize));
    button->setCursor(Qt::PointingHandCursor);
    ScaleButtonStyle::apply(*button);
    return button;
}

QToolButton* textButton(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setText(text);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    setTextColor(*button, color);
    ScaleButtonStyle::apply(*button);
    return button;
}

QWidget* rule(const QColor& color, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    setBackground(*line, color);
    return line;
}

QLabel* symbol(const QString& name, int pixelSize, const QColor& color, QWidget* parent) {
    auto* shown = new QLabel(parent);
    shown->setPixmap(IconMap::tinted(name, pixelSize, color));
    return shown;
}

// Empties the layout but leaves it usable for new rows. takeAt hands over ownership of the item,
// and deleting a widget's item does not delete the widget, so the two are handled separately.
void clear(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once, deleted later: the click being handled may be its own.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // A nested layout is its own item: it is emptied first, then deleted below. Spacers match
        // neither test and are simply deleted.
        if (QLayout* inner = item->layout()) {
            clear(*inner);
        }
        delete item;
    }
}

// The column must already belong to a widget, which becomes the header's parent. The header is
// appended, so call this before adding what goes below it.
QHBoxLayout* headerRow(QVBoxLayout& column) {
    auto* header = new QWidget(column.parentWidget());
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    column.addWidget(header);
    return row;
}

QScrollArea* scrolledColumn(QVBoxLayout*& rows, QMargins margins, int spacing, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    // Rows get a layout of their own inside the padded column. Callers can then append to it or
    // clear it without touching the stretch that keeps the rows at the top.
    rows = new QVBoxLayout;
    rows->setSpacing(spacing);
    column->addLayout(rows);
    column->addStretch(1);
    scroll->setWidget(body);
    // These calls must follow setWidget, which turns on background filling for the body. Switching
    // it off lets the panel's colour show through.
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    return scroll;
}

} // namespace PanelParts

HoverRow::HoverRow(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}

// The button must not be null. It takes on the current hover state at once, so it starts hidden
// unless the pointer is already over the row.
void HoverRow::setHoverButton(QAbstractButton* button) {
    hoverButton_ = button;
    hoverButton_->setVisible(hovered_);
}

// Call this after setHoverButton if the button is to fade. With no button set yet only the
// highlight is animated, and a button added later is shown and hidden at once.
void HoverRow::setHoverFade(std::chrono::milliseconds duration) {
    highlight_ = new Transition(duration, Transition::Curve::easeInOut, this);
    // Set before the signal is connected, so taking over the current state does not trigger a
    // repaint.
    highlight_->jumpTo(hovered_ ? 1 : 0);
    connect(highlight_, &Transition::valueChanged, this, &HoverRow::paintHighlight);
    if (hoverButton_) {
        buttonMotion_ =
            new RevealAnimator(*hoverButton_, Transition::Curve::easeInOut, duration, duration, {});
    }
}

void HoverRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void HoverRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

// The button and the highlight choose separately between fading and switching at once, since
// either animation may be absent.
void HoverRow::setHovered(bool hovered) {
    hovered_ = hovered;
    if (buttonMotion_) {
        buttonMotion_->setShown(hovered);
    } else if (hoverButton_) {
        hoverButton_->setVisible(hovered);
    }
    if (highlight_) {
        highlight_->animateTo(hovered ? 1 : 0);
    } else {
        paintHighlight(hovered ? 1 : 0);
    }
}

void HoverRow::paintHighlight(double strength) {
    QColor background = PanelColors(theme_).bgElevated;
    background.setAlphaF(static_cast<float>(0.3 * strength));
    PanelParts::setBackground(*this, background);
}

} // namespace tolva
