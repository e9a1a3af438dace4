/*
 * Provides the shared look of the onboarding views: a clickable card that paints itself, and
 * functions that build headers, buttons, failure lines and centred rows. Colours are kept as
 * tokens and resolved against the theme at the time of use, so the card only needs a repaint when
 * the theme changes, while the button builders register a closure that rewrites their style sheet.
 * Built widgets belong to the parent passed in.
 */
#include "ui/onboarding/onboarding_style.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/typography.h"

#include <QChildEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

CardButton::CardButton(ThemeManager& theme, double radius, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), radius_(radius) {
    setCursor(Qt::PointingHandCursor);
    // Free to grow downwards: the layout it sits in asks its content for the
    // height at its width, and the button's own fixed policy would cap that at
    // the height of the content's preferred, wider shape.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::PushButton);
    // Layouts ask a widget for its height at a given width only when its policy has this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // QWidget::update has several overloads; the empty qOverload picks the one without arguments.
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void CardButton::setColors(ColorToken fill, ColorToken stroke, double strokeWidth) {
    fill_ = std::move(fill);
    stroke_ = std::move(stroke);
    strokeWidth_ = strokeWidth;
    update();
}

// An invalid colour means that no fill has been set.
QColor CardButton::fillColor() const {
    return fill_ ? SettingsStyle::resolve(fill_, theme_) : QColor();
}

// The layout's total size includes its margins. A card without a layout falls back to 64 by 32,
// for its minimum as well.
QSize CardButton::sizeHint() const {
    return layout() ? layout()->totalSizeHint() : QSize(64, 32);
}

QSize CardButton::minimumSizeHint() const {
    return layout() ? layout()->totalMinimumSize() : sizeHint();
}

// Without this a label or symbol on the card could take the mouse press. The attribute also covers
// a widget's own children, so marking direct children is enough. Layouts arrive here as children
// too, hence the type test before the cast.
void CardButton::childEvent(QChildEvent* event) {
    QAbstractButton::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so half its width would fall outside the widget and be cut
    // off. At width 2 the inset is 1, and a 100 by 40 card gets a 98 by 38 path whose outline just
    // reaches the edge.
    const double inset = strokeWidth_ / 2.0;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    path.addRoundedRect(shape, radius_, radius_);
    // An unset token skips its part, so a card can have a fill without an outline or the reverse.
    if (fill_) {
        painter.fillPath(path, SettingsStyle::resolve(fill_, theme_));
    }
    if (stroke_) {
        painter.setPen(QPen(SettingsStyle::resolve(stroke_, theme_), strokeWidth_));
        painter.drawPath(path);
    }
}

namespace OnboardingStyle {

QWidget* header(const QString& symbol, const QString& title, const QString& subtitle, ThemeManager& theme,
                QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new SymbolView(symbol, 40, theme, &ThemePalette::effectiveAccent, box), 0,
                      Qt::AlignHCenter);
    QLabel* heading =
        SettingsStyle::label(title, Typography::displayMedium(), theme, &ThemePalette::textPrimary, box);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    // An empty subtitle adds no row, and so no extra spacing below the title.
    if (!subtitle.isEmpty()) {
        QLabel* line = SettingsStyle::label(subtitle, Typography::bodySmall(), theme,
                                            &ThemePalette::textSecondary, box, true);
        line->setAlignment(Qt::AlignCenter);
        column->addLayout(centredAtWidth(line, 440));
    }
    return box;
}

QPushButton* accentButton(const QString& text, ThemeManager& theme, QWidget* parent, int radius) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Typography::bodySmallSemibold());
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The closure keeps a reference to the theme, which must therefore outlive the button; the
    // radius is copied.
    SettingsStyle::follow(*button, theme, [button, &theme, radius] {
        const QColor accent = SettingsStyle::resolve(&ThemePalette::effectiveAccent, theme);
        QColor disabled = accent;
        disabled.setAlphaF(0.35F);
        // HexArgb writes the alpha into the colour; a plain colour name would drop it, and a
        // disabled button would look enabled. The first arg call fills %1 and %2 together, the
        // second fills %3.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %3px; "
                           "padding: 8px 10px; } QPushButton:disabled { background: %2; }")
                .arg(accent.name(QColor::HexArgb), disabled.name(QColor::HexArgb))
                .arg(radius));
    });
    return button;
}

QPushButton* linkButton(const QString& text, const QFont& font, ThemeManager& theme, ColorToken token,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The token is captured by value because the closure runs again after this function has
    // returned.
    SettingsStyle::follow(*button, theme, [button, &theme, token] {
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; background: transparent; "
                           "padding: 0px; }")
                .arg(SettingsStyle::resolve(token, theme).name(QColor::HexArgb)));
    });
    return button;
}

// The red is fixed rather than taken from the palette. The line starts empty and hidden, so the
// owner has to set its text and then show it.
QLabel* failureLine(ThemeManager& theme, QWidget* parent) {
    QLabel* line = SettingsStyle::label(
        QString(), Typography::captionSmall(), theme,
        [](const ThemePalette&) { return ThemeColor::fixed(SystemColor::red()); }, parent, true);
    line->hide();
    return line;
}

// The returned layout has no parent until the caller adds it to another one. Equal stretches share
// the spare width: content of 440 in a row of 520 gets 40 on each side.
QLayout* centredAtWidth(QWidget* content, int width) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    content->setFixedWidth(width);
    row->addStretch(1);
    row->addWidget(content);
    row->addStretch(1);
    return row;
}

} // namespace OnboardingStyle

} // namespace tolva

#include "moc_onboarding_style.cpp"
