/*
 * Supplies the small building blocks that the panels assemble: dividers, labels, empty states, a
 * scrolling column, a content swap and a painted card. The functions that make widgets give them
 * to the parent passed in, which then owns them by Qt's rules. Colours come either resolved from
 * the caller or from the theme, and the card and the background look theirs up again at every
 * paint.
 */
#include "ui/panels/memory_panel_parts.h"

#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tolva::MemoryPanelParts {

QWidget* divider(ThemeManager& theme, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    // The callback changes only the Window role, which the automatic fill paints, and leaves the
    // rest of the palette alone. It holds the theme by reference, so the theme must outlive the
    // line.
    followTheme(theme, line, [line, &theme] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, theme.resolve(theme.palette().borderSubtle()));
        line->setPalette(palette);
    });
    return line;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap) {
    QLabel* made = MessageRowStyle::label(text, font, parent, wrap);
    MessageRowStyle::setForeground(*made, color);
    return made;
}

QFont styleFont(int pixelSize, QFont::Weight weight) {
    return MessageRowStyle::systemFont(pixelSize, weight);
}

// Stretches above and below keep the symbol and the texts in the vertical middle, whatever height
// the page gets. Texts appear in list order, and an empty list leaves just the symbol.
QWidget* emptyState(const QString& symbol, double symbolSize, const QColor& symbolColor,
                    const QList<EmptyStateText>& texts, int spacing, QWidget* parent) {
    auto* state = new QWidget(parent);
    state->setObjectName(QStringLiteral("EmptyState"));
    auto* column = new QVBoxLayout(state);
    column->setSpacing(spacing);
    column->addStretch(1);
    auto* glyph = new MessageRowGlyph(symbol, symbolSize, state);
    glyph->setObjectName(QStringLiteral("EmptyStateSymbol"));
    glyph->setColor(symbolColor);
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    for (const EmptyStateText& text : texts) {
        QLabel* line = label(text.text, text.font, text.color, state);
        // Centres the lines of a multi-line text against each other, while the alignment given to
        // addWidget() centres the label as a whole.
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return state;
}

QWidget* learningEmptyState(ThemeManager& theme, const QString& symbol, const QString& text,
                            QWidget* parent) {
    const QColor muted = theme.resolve(theme.palette().textMuted());
    QColor faint = muted;
    // Scales the existing alpha, so a muted colour at 0.5 gives a symbol at 0.3.
    faint.setAlphaF(muted.alphaF() * 0.6F);
    return emptyState(symbol, 28, faint, {{text, Typography::captionSmall(), muted}}, 8, parent);
}

// Returns the scroll area and hands the inner layout back through `column`. That layout already
// ends in a stretch, so content has to be inserted before it to stay at the top.
QWidget* scrollColumn(int spacing, int margin, QVBoxLayout*& column, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("ScrollColumn"));
    column = new QVBoxLayout(page);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

// Swaps the host's single content widget and updates the caller's pointer. `next` must be a widget
// other than `current`, because the old one is scheduled for deletion. The host gets a layout
// without margins on first use.
void replaceContent(QWidget& host, QWidget*& current, QWidget* next) {
    if (!host.layout()) {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (current) {
        host.layout()->removeWidget(current);
        // Hidden at once because deleteLater() waits for the event loop. The delay lets the swap
        // be started by a signal from inside the old content.
        current->hide();
        current->deleteLater();
    }
    current = next;
    host.layout()->addWidget(next);
}

PanelCard::PanelCard(ThemeManager& theme, Token fill, float opacity, double radius, QWidget* parent,
                     double strokeWidth)
    : QWidget(parent), theme_(theme), fill_(fill), opacity_(opacity), radius_(radius),
      strokeWidth_(strokeWidth) {}

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    // `fill_` points to a palette member function, so the card stores which colour to use, not its
    // value, and picks up the theme's current one at each paint.
    const QColor fill = theme_.resolve((palette.*fill_)().opacity(opacity_));
    if (strokeWidth_ <= 0) {
        MessageRowStyle::paintRoundedRect(painter, QRectF(rect()), radius_, fill);
        return;
    }
    // A pen is centred on its path, so the rectangle shrinks by half the stroke: a width of 2
    // moves each edge in by 1, and the border stays inside the widget instead of being clipped.
    const double inset = strokeWidth_ / 2;
    painter.setPen(QPen(theme_.resolve(palette.borderSubtle()), strokeWidth_));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
}

// Opens a painter on the widget, which Qt allows only while that widget handles its paint event,
// so call it from paintEvent().
void paintBackground(QWidget& widget, ThemeManager& theme) {
    QPainter painter(&widget);
    painter.fillRect(widget.rect(), theme.resolve(theme.palette().bgDark()));
}

} // namespace tolva::MemoryPanelParts
