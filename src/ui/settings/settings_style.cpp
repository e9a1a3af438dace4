/*
 * Builds the labels, buttons, panels and cards of the settings pages and keeps their colours in
 * step with the theme. A colour travels as a ColorToken, a function of the palette, and becomes a
 * QColor in resolve when it is used, so a stored token stays right after a theme change.
 * Stylesheets, text colours and symbol pixmaps hold a finished colour and are made again on
 * ThemeManager::changed; RoundedPanel keeps its tokens and only needs a repaint. The widgets hold
 * references to the theme manager, which must outlive them.
 */
#include "ui/settings/settings_style.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

namespace SettingsStyle {

void follow(QWidget& widget, ThemeManager& theme, std::function<void()> apply) {
    // Has to run before the next line, which moves `apply` into the connection and may leave it
    // empty.
    apply();
    // `widget` is the context object, so Qt drops the connection when it is destroyed and callers
    // may capture it by pointer or reference. A second call for the same widget adds a connection
    // and leaves the first in place.
    QObject::connect(&theme, &ThemeManager::changed, &widget, std::move(apply));
}

// The token picks a ThemeColor from the palette, then the theme manager turns it into a QColor. An
// empty token throws std::bad_function_call, so an optional colour is tested first, as strokeColor
// does.
QColor resolve(const ColorToken& token, const ThemeManager& theme) {
    return theme.resolve(token(theme.palette()));
}

void tintText(QWidget& widget, ThemeManager& theme, ColorToken token) {
    follow(widget, theme, [&widget, &theme, token = std::move(token)] {
        MessageRowStyle::setForeground(widget, resolve(token, theme));
    });
}

QLabel* label(const QString& text, const QFont& font, ThemeManager& theme, ColorToken token, QWidget* parent,
              bool wrap) {
    QLabel* made = MessageRowStyle::label(text, font, parent, wrap);
    tintText(*made, theme, std::move(token));
    return made;
}

QLabel* description(const QString& text, ThemeManager& theme, QWidget* parent) {
    return label(text, Typography::bodySmall(), theme, explanation(), parent, true);
}

QLabel* finePrint(const QString& text, ThemeManager& theme, QWidget* parent) {
    return label(text, Typography::captionSmall(), theme, explanation(), parent, true);
}

ColorToken secondaryText() {
    return [](const ThemePalette&) { return Color::textSecondary(); };
}

ColorToken primaryText() {
    return [](const ThemePalette&) { return Color::textPrimary(); };
}

ColorToken explanation() {
    return [](const ThemePalette&) { return Color::textSecondary().opacity(0.7F); };
}

// The opacity is fixed when the token is made, the accent is looked up at each call.
ColorToken accentAt(float opacity) {
    return [opacity](const ThemePalette& palette) { return palette.effectiveAccent().opacity(opacity); };
}

QPushButton* prominentButton(const QString& text, const QFont& font, ThemeManager& theme, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    // In a dialog, Return can press an auto-default button while another field has the focus; this
    // turns that off.
    button->setAutoDefault(false);
    follow(*button, theme, [button, &theme] {
        // A pointer to a palette member serves as a token, because std::function invokes it on the
        // palette it is given.
        const QColor accent = resolve(&ThemePalette::effectiveAccent, theme);
        // HexArgb writes #AARRGGBB. The default name() drops the alpha, and the disabled fill
        // would then look like the enabled one: 0.35 of an opaque accent is an alpha of about 89,
        // or 0x59.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                           "border-radius: 5px; padding: 4px 12px; }"
                           "QPushButton:disabled { background: %2; color: rgba(255,255,255,0.5); }")
                .arg(accent.name(QColor::HexArgb), resolve(accentAt(0.35F), theme).name(QColor::HexArgb)));
    });
    return button;
}

QPushButton* plainButton(const QString& text, const QFont& font, ThemeManager& theme, ColorToken token,
                         QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(font);
    button->setAutoDefault(false);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    follow(*button, theme, [button, &theme, token = std::move(token)] {
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; color: %1; }")
                                  .arg(resolve(token, theme).name(QColor::HexArgb)));
    });
    return button;
}

QLineEdit* textField(const QString& placeholder, ThemeManager& theme, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    // The placeholder disappears once text is typed; the accessible name still tells a screen
    // reader which field this is.
    field->setAccessibleName(placeholder);
    field->setFont(Typography::bodySmall());
    field->setClearButtonEnabled(false);
    tintText(*field, theme, primaryText());
    return field;
}

ColorToken success() {
    return [](const ThemePalette&) { return Color::accentGreen(); };
}

QWidget* divider(Qt::Orientation orientation, ThemeManager& theme, QWidget* parent) {
    // The empty stroke token means no border, so the single pixel shows the fill alone. Only the
    // thickness is fixed below; the length comes from the parent's layout.
    auto* line = new RoundedPanel(theme, &ThemePalette::borderSubtle, {}, 0, parent);
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
    } else {
        line->setFixedWidth(1);
    }
    return line;
}

void removeChildrenLater(QWidget& container) {
    // findChildren returns a list of its own, so unparenting inside the loop does not disturb it.
    // Deeper widgets go along with their direct parent. Spacers and nested layouts are not widgets
    // and stay in the container's layout.
    for (QWidget* old : container.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
}

// Reaches descendants at every depth, but only those that exist now, so call it after the row is
// filled.
void passClicksToRow(QWidget& row) {
    for (QWidget* part : row.findChildren<QWidget*>()) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void pageHeader(QVBoxLayout& content, const QString& symbol, const QString& title, const QString& text,
                const QString& fine, ThemeManager& theme, QWidget* parent) {
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new SymbolView(symbol, 28, theme, &ThemePalette::effectiveAccent, parent));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(label(title, Typography::heading2(), theme, primaryText(), parent));
    titles->addWidget(description(text, theme, parent));
    // The stretch of 1 gives the titles the width left beside the symbol, where the description
    // can wrap.
    titleRow->addLayout(titles, 1);
    content.addLayout(titleRow);
    content.addWidget(finePrint(fine, theme, parent));
}

} // namespace SettingsStyle

RoundedPanel::RoundedPanel(ThemeManager& theme, ColorToken fill, ColorToken stroke, double radius,
                           QWidget* parent)
    : QWidget(parent), theme_(theme), fill_(std::move(fill)), stroke_(std::move(stroke)), radius_(radius) {
    // update has several overloads; qOverload<> picks the one without arguments.
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void RoundedPanel::setColors(ColorToken fill, ColorToken stroke) {
    fill_ = std::move(fill);
    stroke_ = std::move(stroke);
    update();
}

QColor RoundedPanel::fillColor() const {
    return SettingsStyle::resolve(fill_, theme_);
}

QColor RoundedPanel::strokeColor() const {
    // An empty token gives an invalid QColor, which paintEvent passes on as nullopt. The fill has
    // no such test and must always be a real token.
    return stroke_ ? SettingsStyle::resolve(stroke_, theme_) : QColor();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor stroke = strokeColor();
    MessageRowStyle::paintRoundedRect(painter, rect(), radius_, fillColor(),
                                      stroke.isValid() ? std::optional(stroke) : std::nullopt);
}

SymbolView::SymbolView(const QString& symbol, int pixelSize, ThemeManager& theme, ColorToken color,
                       QWidget* parent)
    : QLabel(parent), symbol_(symbol), pixelSize_(pixelSize), theme_(theme), color_(std::move(color)) {
    setAccessibleName(symbol);
    setFixedSize(pixelSize_, pixelSize_);
    setAlignment(Qt::AlignCenter);
    // The colour is baked into the pixmap, so a plain update would repaint the old one.
    connect(&theme_, &ThemeManager::changed, this, &SymbolView::render);
    render();
}

void SymbolView::setColor(ColorToken color) {
    color_ = std::move(color);
    render();
}

void SymbolView::render() {
    setPixmap(
        IconMap::tinted(symbol_, pixelSize_, SettingsStyle::resolve(color_, theme_), devicePixelRatioF()));
}

SectionTitle::SectionTitle(const QString& title, const QString& symbol, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), title_(title) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont& font = Typography::captionSemibold();
    // The symbol is two pixels larger than the text: 13 for a font of 11. This needs a font sized
    // in pixels, as pixelSize() is -1 for one sized in points.
    symbol_ = new SymbolView(
        symbol, font.pixelSize() + 2, theme,
        [](const ThemePalette& palette) { return palette.effectiveAccent(); }, this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    // Spacing and capitals are set on a copy. Upper case is a property of the font here, so the
    // label's text keeps its own case.
    QFont tracked = font;
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    tracked.setCapitalization(QFont::AllUppercase);
    row->addWidget(SettingsStyle::label(title, tracked, theme, SettingsStyle::secondaryText(), this), 0,
                   Qt::AlignVCenter);
    row->addStretch();
}

SettingsCard::SettingsCard(ThemeManager& theme, int spacing, QWidget* parent)
    : RoundedPanel(theme, &ThemePalette::bgCard, &ThemePalette::borderCrisp, kRadius, parent),
      content_(new QVBoxLayout(this)) {
    content_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    content_->setSpacing(spacing);
    content_->setAlignment(Qt::AlignTop);
    // Vertically the size hint is the upper limit, so a column with spare height does not stretch
    // the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// The delegated constructor has installed content_ by now, so the title becomes its first item and
// later additions go below it.
SettingsCard::SettingsCard(const QString& title, const QString& symbol, ThemeManager& theme, int spacing,
                           QWidget* parent)
    : SettingsCard(theme, spacing, parent) {
    content_->addWidget(new SectionTitle(title, symbol, theme, this));
}

} // namespace tolva

#include "moc_settings_style.cpp"
