/*
 * Gives cards their common layout and drawing. The column's margins and the painted frame both
 * start from the same outer padding, which keeps the sections inside the outline. Colours follow
 * the theme in two ways: the background, outline and rules look them up at each paint, while the
 * close button stores its colour and is given a new one when the theme reports a change.
 */
#include "ui/chat/composer_card_chrome.h"

#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

namespace tolva::ComposerCardChrome {

namespace {

constexpr int kOutline = 1;

// Holds the theme by reference, so the theme manager must outlive the widget.
class Rule final : public QWidget {
public:
    Rule(const ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), MessageRowStyle::resolve(theme_.palette().borderSubtle(), *this));
    }

private:
    const ThemeManager& theme_;
};

} // namespace

QMargins contentMargins() {
    // In the order left, top, right, bottom this comes to 15, 1, 15, 7.
    return kOuterPadding + QMargins(kOutline, kOutline, kOutline, kOutline);
}

QVBoxLayout* column(QWidget& card) {
    auto* sections = new QVBoxLayout(&card);
    sections->setContentsMargins(contentMargins());
    sections->setSpacing(0);
    return sections;
}

QHBoxLayout* headerRow() {
    // Created without a parent: the caller has to add it to another layout, which then owns it.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 8, 10, 8);
    header->setSpacing(8);
    return header;
}

void paint(QPainter& painter, const QWidget& card, const ThemeManager& theme) {
    const ThemePalette palette = theme.palette();
    // A card of 300 x 100 gets a frame of 272 x 94 that starts 14 pixels from the left and touches
    // the top edge.
    const QRectF frame = QRectF(card.rect()).marginsRemoved(QMarginsF(kOuterPadding));
    MessageRowStyle::paintRoundedRect(
        painter, frame, kCornerRadius, MessageRowStyle::resolve(palette.bgCard(), card),
        MessageRowStyle::resolve(palette.effectiveAccent().opacity(0.3F), card));
}

QWidget* rule(const ThemeManager& theme, QWidget* parent) {
    return new Rule(theme, parent);
}

MessageRowButton* closeButton(ThemeManager& theme, QWidget* parent) {
    auto* close =
        new MessageRowButton(QStringLiteral("xmark"), 10, QString(), Typography::micro(), 0, parent);
    close->glyph()->setBold(true);
    close->setFixedSize(20, 20);
    close->setToolTip(QStringLiteral("Cancel"));
    close->setAccessibleName(QStringLiteral("Cancel"));
    ScaleButtonStyle::apply(*close);
    const auto recolor = [&theme, close] {
        close->setContentColor(MessageRowStyle::resolve(theme.palette().textMuted(), *close));
    };
    // With the button as context the connection ends when the button is destroyed, so the captured
    // pointer is not used afterwards. The direct call that follows sets the first colour, as the
    // signal reports only later changes.
    QObject::connect(&theme, &ThemeManager::changed, close, recolor);
    recolor();
    return close;
}

} // namespace tolva::ComposerCardChrome
