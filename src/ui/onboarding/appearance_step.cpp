/*
 * Lets the user pick a theme from a set of chips while a painted miniature shows the result. A
 * click only hands the theme to the ThemeManager; the miniature repaints and the chips recolour
 * when the manager emits its changed signal, so neither needs to know about the other. Each chip
 * carries its theme's raw value as its object name, and both lookup and highlighting go by that
 * name. The chips must all exist before the first refresh, which the constructor makes its last
 * step.
 */
#include "ui/onboarding/appearance_step.h"

#include "ui/kit/scale_button_style.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/onboarding_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>

namespace tolva {

namespace ThemeGroups {

// AppearanceStep reads this list by position, 0 to 3, so groups cannot be reordered or removed
// without changing its constructor. The first group needs at least one theme, and `columns` must
// be above zero because chip positions are divided by it.
const QList<Group>& groups() {
    using enum AppTheme;
    // The ten Light and ten Dark themes in two columns make five rows each, so the two grids stand
    // level side by side; the five Fun themes fill one row.
    static const QList<Group> all{
        {QString(), 1, {system}},
        {QStringLiteral("Light"),
         2,
         {lavender, mint, ocean, forest, rose, cream, sunset, sand, peach, light}},
        {QStringLiteral("Dark"),
         2,
         {berry, dusk, coffee, dracula, midnight, sepia, slate, aurora, ember, dark}},
        {QStringLiteral("Fun"), 5, {snow, linen, graphite, amethyst, ink}},
    };
    return all;
}

} // namespace ThemeGroups

// Only a reference to the manager is kept, so it must outlive the card.
ThemePreviewCard::ThemePreviewCard(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    // The size is fixed because paintEvent() places most of its shapes at pixel offsets chosen for
    // 360 by 150.
    setFixedSize(sizeHint());
    // QWidget::update() has several overloads; qOverload<>() selects the one without arguments.
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

// Paints three bands from the top down: a title bar of 30, a chat area of 76, and a composer in
// what remains. The card is 149 high after its inset, which leaves the composer 43.
void ThemePreviewCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    const auto colour = [this](const ThemeColor& c) { return theme_.resolve(c); };
    // The half-pixel inset puts the 1 pixel border drawn at the end on whole pixels: a line
    // centred at 0.5 covers 0 to 1. On the bare rectangle its outer half would fall outside the
    // widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(card, 10, 10);
    // The bands are filled as plain rectangles; this clip keeps them out of the rounded corners.
    painter.setClipPath(clip);
    painter.fillRect(card, colour(palette.bgCard()));

    // Title bar with the window buttons a Linux desktop draws at its right:
    // minimise, maximise and close, in the theme's muted ink.
    const QRectF bar(card.left(), card.top(), card.width(), 30);
    painter.fillRect(bar, colour(palette.bgCard()));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(palette.textMuted()), 1.2));
    const qreal top = bar.top() + 11;
    // Left edge of a button, counted from the right starting at 0. With the bar's right edge at
    // 359.5, close starts at 341.5, maximise at 323.5 and minimise at 305.5. Each symbol is 8 wide
    // in a step of 18, so 10 pixels lie between them.
    const auto button = [&bar](int fromRight) { return bar.right() - 8 - 10 - fromRight * 18; };
    painter.drawLine(QPointF(button(2), top + 8), QPointF(button(2) + 8, top + 8));
    painter.drawRect(QRectF(button(1), top, 8, 8));
    painter.drawLine(QPointF(button(0), top), QPointF(button(0) + 8, top + 8));
    painter.drawLine(QPointF(button(0), top + 8), QPointF(button(0) + 8, top));
    // The pen drew the buttons; left on, it would outline the avatar circle as well.
    painter.setPen(Qt::NoPen);
    // Chat area: the avatar and a bubble with a code line.
    const QRectF chat(card.left(), bar.bottom(), card.width(), 76);
    painter.fillRect(chat, colour(palette.bgDark()));
    painter.setBrush(colour(palette.effectiveAccent().opacity(0.15F)));
    painter.drawEllipse(QRectF(chat.left() + 6, chat.top() + 6, 24, 24));
    const QRectF bubble(chat.left() + 36, chat.top() + 6, 230, 62);
    QPainterPath bubblePath;
    bubblePath.addRoundedRect(bubble, 6, 6);
    painter.fillPath(bubblePath, colour(palette.bgElevated()));
    // Starts from the widget's font but sets the size in pixels, so the text keeps to the fixed
    // layout whatever size the desktop font has.
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(colour(palette.textPrimary()));
    painter.drawText(bubble.adjusted(12, 8, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("Hello! I'm ready to help you code."));
    const QRectF code(bubble.left() + 12, bubble.top() + 30, 150, 24);
    QPainterPath codePath;
    codePath.addRoundedRect(code, 4, 4);
    painter.fillPath(codePath, colour(palette.bgInput()));
    // The accent bar covers 8 to 10 pixels from the block's left edge and the code text starts at
    // 14, leaving a gap of 4.
    painter.fillRect(QRectF(code.left() + 8, code.top() + 5, 2, 14), colour(palette.effectiveAccent()));
    painter.setFont(Typography::systemMonospacedFont(9));
    painter.setPen(colour(palette.textSecondary()));
    painter.drawText(code.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("print(\"Hello World\")"));
    // Composer.
    const QRectF composer(card.left(), chat.bottom(), card.width(), card.bottom() - chat.bottom());
    painter.fillRect(composer, colour(palette.bgSidebar()));
    // The text pen is still set here and would otherwise outline both composer circles.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour(palette.borderSubtle()));
    // The circles are 20 high and the field 24, so offsets of 10 and 12 from this line centre them
    // all.
    const qreal middle = composer.center().y();
    painter.drawEllipse(QRectF(composer.left() + 6, middle - 10, 20, 20));
    QPainterPath field;
    // 32 pixels are kept free on each side: a margin of 6, a circle of 20 and a gap of 6. That is
    // why the width loses 64.
    field.addRoundedRect(QRectF(composer.left() + 32, middle - 12, composer.width() - 64, 24), 4, 4);
    painter.fillPath(field, colour(palette.bgInput()));
    painter.setBrush(colour(palette.effectiveAccent()));
    painter.drawEllipse(QRectF(composer.right() - 26, middle - 10, 20, 20));

    // The border follows the clip's own outline, so with clipping on the outer half of its stroke
    // would be cut away. It is drawn last so that no band covers it.
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour(palette.borderCrisp().opacity(0.4F)), 1));
    painter.drawRoundedRect(card, 10, 10);
}

// `wizard_` is set before the body runs because makeChip() and refresh() both reach the
// ThemeManager through it. Chips are made in the order of the groups, which is therefore the order
// of chips().
AppearanceStep::AppearanceStep(OnboardingView& wizard, QWidget* parent) : QWidget(parent), wizard_(wizard) {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(8);
    column->addWidget(new ThemePreviewCard(theme, this), 0, Qt::AlignHCenter);
    column->addSpacing(4);
    QLabel* title = SettingsStyle::label(QStringLiteral("Pick your style"), Typography::displayMedium(),
                                         theme, &ThemePalette::textPrimary, this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    const QList<ThemeGroups::Group>& groups = ThemeGroups::groups();
    column->addWidget(makeChip(groups[0].themes.first(), this), 0, Qt::AlignHCenter);
    // Builds one group as a caption above its grid. The box is the parent of the caption and the
    // chips; the caller decides where the box goes.
    const auto makeGrid = [this, &theme](const ThemeGroups::Group& group) {
        auto* box = new QWidget(this);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(6);
        QLabel* label = SettingsStyle::label(group.label, Typography::captionSemibold(), theme,
                                             &ThemePalette::textMuted, box);
        label->setAlignment(Qt::AlignCenter);
        inner->addWidget(label);
        // Made without a parent; addLayout() below hands it to `inner`.
        auto* grid = new QGridLayout;
        grid->setVerticalSpacing(4);
        for (int i = 0; i < group.themes.size(); ++i) {
            // Fills row by row: with two columns, index 3 goes to row 1, column 1; with five
            // columns, indexes 0 to 4 all stay in row 0.
            grid->addWidget(makeChip(group.themes[i], box), i / group.columns, i % group.columns,
                            Qt::AlignCenter);
        }
        inner->addLayout(grid);
        return box;
    };
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    // Equal stretch gives Light and Dark the same share of the width, and the top alignment keeps
    // their captions level.
    columns->addWidget(makeGrid(groups[1]), 1, Qt::AlignTop);
    columns->addWidget(makeGrid(groups[2]), 1, Qt::AlignTop);
    column->addLayout(columns);
    column->addWidget(makeGrid(groups[3]), 0, Qt::AlignHCenter);

    // The signal reports later changes only, so refresh() is also called once directly to mark the
    // theme already in force.
    connect(&theme, &ThemeManager::changed, this, &AppearanceStep::refresh);
    refresh();
}

// Creates the chip, records it in `chips_` and wires its click. The colours passed here are
// provisional for the symbol: refresh() sets them by selection.
QWidget* AppearanceStep::makeChip(AppTheme appTheme, QWidget* parent) {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    auto* chip = new CardButton(theme, 4, parent);
    // This name is the chip's identity: chip() and refresh() compare it with a theme's raw value,
    // so it must not be changed afterwards.
    chip->setObjectName(rawValue(appTheme));
    chip->setMinimumSize(72, 52);
    auto* stack = new QVBoxLayout(chip);
    stack->setContentsMargins(4, 4, 4, 4);
    stack->setSpacing(4);
    stack->setAlignment(Qt::AlignCenter);
    auto* symbol = new SymbolView(icon(appTheme), 18, theme, &ThemePalette::textSecondary, chip);
    // refresh() finds the symbol by this name and uses the result directly, so the two strings
    // must stay the same.
    symbol->setObjectName(QStringLiteral("Symbol"));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(SettingsStyle::label(displayName(appTheme), Typography::microSemibold(), theme,
                                          &ThemePalette::textSecondary, chip),
                     0, Qt::AlignHCenter);
    ScaleButtonStyle::apply(*chip);
    chips_.append(chip);
    // `appTheme` is captured by value because the handler outlives this call. Passing `this` as
    // the context ends the connection when the step is destroyed.
    connect(chip, &QAbstractButton::clicked, this, [this, appTheme] {
        // Stored by the manager at once, also when it is the theme in force.
        wizard_.dependencies().themeManager.setTheme(appTheme);
    });
    return chip;
}

// Gives null when no chip stands for the theme, as for one left out of ThemeGroups::groups().
CardButton* AppearanceStep::chip(AppTheme appTheme) const {
    for (CardButton* chip : chips_) {
        if (chip->objectName() == rawValue(appTheme)) {
            return chip;
        }
    }
    return nullptr;
}

// Recolours every chip, since the previously selected one is not remembered and has to lose its
// highlight.
void AppearanceStep::refresh() {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    for (CardButton* chip : chips_) {
        const bool selected = chip->objectName() == rawValue(theme.theme());
        // Both cases pass the same last value and a transparent colour stands in for the accent,
        // so selecting a chip changes colours only.
        chip->setColors(selected ? SettingsStyle::accentAt(0.15F) : ColorToken(&ThemePalette::bgInput),
                        selected ? SettingsStyle::accentAt(0.5F) : ColorToken([](const ThemePalette&) {
                            return ThemeColor::fixed(Qt::transparent);
                        }),
                        2.0);
        chip->findChild<SymbolView*>(QStringLiteral("Symbol"))
            ->setColor(selected ? ColorToken(&ThemePalette::effectiveAccent) : &ThemePalette::textSecondary);
    }
}

} // namespace tolva

#include "moc_appearance_step.cpp"
