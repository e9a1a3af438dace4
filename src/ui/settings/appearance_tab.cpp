#include "ui/settings/appearance_tab.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/code_font_choice.h"
#include "ui/kit/color.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tolva {

namespace {

using enum AppTheme;

struct ThemeGroup {
    QString title; // empty: no header
    QList<AppTheme> themes;
};

const QList<ThemeGroup>& themeGroups() {
    static const QList<ThemeGroup> groups{
        {QString(), {system}},
        {QStringLiteral("Light"), {lavender, mint, ocean, forest, rose, cream, sunset, sand, peach, light}},
        {QStringLiteral("Dark"), {berry, dusk, coffee, dracula, midnight, sepia, slate, aurora, ember, dark}},
        {QStringLiteral("Fun"), {snow, linen, graphite, amethyst, ink}},
    };
    return groups;
}

// A picker bound to one of the theme manager's choices.
template<typename E, typename Signal>
SegmentedControl* themeManagerPicker(const QStringList& labels, const QList<E>& values, ThemeManager& theme,
                                     E (ThemeManager::*get)() const, void (ThemeManager::*set)(E),
                                     Signal changed, QWidget* parent) {
    auto* control = new SegmentedControl(labels, parent);
    control->setFont(Typography::captionSmallMedium());
    SettingsStyle::tintText(*control, theme, SettingsStyle::primaryText());
    StoredSettingControls::followAccent(*control, theme);
    const auto show = [control, &theme, values, get] {
        control->setCurrentIndex(int(values.indexOf((theme.*get)())));
    };
    show();
    QObject::connect(control, &SegmentedControl::activated, control,
                     [&theme, values, set](int index) { (theme.*set)(values.at(index)); });
    QObject::connect(&theme, changed, control, show);
    return control;
}

SettingsCard* pickerCard(const QString& title, const QString& symbol, const QString& text, QWidget* picker,
                         ThemeManager& theme, QWidget* parent) {
    auto* card = new SettingsCard(title, symbol, theme, 10, parent);
    card->content().addWidget(SettingsStyle::description(text, theme, card));
    picker->setParent(card);
    card->content().addWidget(picker, 0, Qt::AlignLeft);
    return card;
}

} // namespace

ThemeRow::ThemeRow(AppTheme theme, ThemeManager& manager, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), manager_(manager) {
    setAccessibleName(displayName(theme));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    symbol_ = new SymbolView(tolva::icon(theme), Typography::bodySmall().pixelSize() + 4, manager_,
                             SettingsStyle::explanation(), this);
    symbol_->setFixedWidth(24);
    row->addWidget(symbol_);
    row->addWidget(SettingsStyle::label(displayName(theme), Typography::bodySmallMedium(), manager_,
                                        SettingsStyle::primaryText(), this));
    row->addStretch();
    check_ = new SymbolView(
        QStringLiteral("checkmark"), Typography::captionSmallSemibold().pixelSize() + 2, manager_,
        [](const ThemePalette&) { return Color::accentGreen(); }, this);
    row->addWidget(check_);
    SettingsStyle::passClicksToRow(*this);
    connect(this, &QAbstractButton::clicked, this, [this] { manager_.setTheme(theme_); });
    SettingsStyle::follow(*this, manager_, [this] { restyle(); });
}

QSize ThemeRow::sizeHint() const {
    return layout()->sizeHint();
}

void ThemeRow::restyle() {
    const bool selected = isSelected();
    symbol_->setColor(selected ? ColorToken(&ThemePalette::effectiveAccent) : SettingsStyle::explanation());
    check_->setVisible(selected);
    update();
}

void ThemeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool selected = isSelected();
    const ColorToken fill = selected ? SettingsStyle::accentAt(0.1F) : ColorToken(&ThemePalette::bgInput);
    const ColorToken stroke =
        selected ? SettingsStyle::accentAt(0.4F) : ColorToken(&ThemePalette::borderCrisp);
    MessageRowStyle::paintRoundedRect(painter, rect(), 8, SettingsStyle::resolve(fill, manager_),
                                      SettingsStyle::resolve(stroke, manager_));
}

AccentChip::AccentChip(AccentColorOption option, ThemeManager& manager, QWidget* parent)
    : QAbstractButton(parent), option_(option), manager_(manager) {
    setAccessibleName(rawValue(option));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, [this] { manager_.setAccentColor(option_); });
    connect(&manager_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void AccentChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2, 2, kDiameter, kDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(option_));
    painter.drawEllipse(circle);
    if (!isSelected()) {
        return;
    }
    painter.setPen(QPen(SettingsStyle::resolve(SettingsStyle::primaryText(), manager_), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    QFont mark = Typography::bodySemibold();
    painter.setFont(mark);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, QStringLiteral("\u2713"));
}

AppearanceTab::AppearanceTab(ThemeManager& theme, UserDefaults& defaults, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* themes =
        new SettingsCard(QStringLiteral("Theme"), QStringLiteral("paintbrush.fill"), theme, 6, this);
    for (const ThemeGroup& group : themeGroups()) {
        if (!group.title.isEmpty()) {
            QLabel* header = SettingsStyle::label(group.title, Typography::captionSmallSemibold(), theme,
                                                  SettingsStyle::explanation(), themes);
            header->setContentsMargins(0, 6, 0, 0);
            themes->content().addWidget(header);
        }
        for (const AppTheme option : group.themes) {
            auto* row = new ThemeRow(option, theme, themes);
            themeRows_.append(row);
            themes->content().addWidget(row);
        }
    }
    column->addWidget(themes);

    auto* accents = new SettingsCard(QStringLiteral("Accent color"), QStringLiteral("paintpalette.fill"),
                                     theme, 10, this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(8);
    // Columns of at least 100 pixels: six fit the widest content column.
    constexpr int kColumns = 6;
    int index = 0;
    for (const AccentColorOption option : allCases<AccentColorOption>()) {
        auto* chip = new AccentChip(option, theme, accents);
        accentChips_.append(chip);
        grid->addWidget(chip, index / kColumns, index % kColumns, Qt::AlignCenter);
        grid->setColumnMinimumWidth(index % kColumns, 100);
        ++index;
    }
    grid->setColumnStretch(kColumns, 1);
    accents->content().addLayout(grid);
    column->addWidget(accents);

    density_ = themeManagerPicker<AppDensity>({QStringLiteral("Comfortable"), QStringLiteral("Compact")},
                                              {AppDensity::comfortable, AppDensity::compact}, theme,
                                              &ThemeManager::density, &ThemeManager::setDensity,
                                              &ThemeManager::densityChanged, this);
    column->addWidget(pickerCard(QStringLiteral("Display"), QStringLiteral("rectangle.compress.vertical"),
                                 QStringLiteral("Compact uses slightly tighter spacing."), density_, theme,
                                 this));

    contentSize_ = themeManagerPicker<AppContentSize>(
        {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")},
        {AppContentSize::small, AppContentSize::medium, AppContentSize::large}, theme,
        &ThemeManager::contentSize, &ThemeManager::setContentSize, &ThemeManager::contentSizeChanged, this);
    column->addWidget(pickerCard(QStringLiteral("Text size"), QStringLiteral("textformat.size"),
                                 QStringLiteral("Scale for message and code text. Medium is the default."),
                                 contentSize_, theme, this));

    const QList<QJsonValue> spacings{QStringLiteral("tight"), QStringLiteral("normal"),
                                     QStringLiteral("relaxed")};
    lineSpacing_ = StoredSettingControls::picker(
        {QStringLiteral("Tight"), QStringLiteral("Normal"), QStringLiteral("Relaxed")}, spacings, defaults,
        kLineSpacingKey,
        [spacings](const UserDefaults& stored) {
            return StoredSettingControls::indexOfStored(stored, kLineSpacingKey, spacings,
                                                        QStringLiteral("normal"));
        },
        theme, this);
    column->addWidget(pickerCard(
        QStringLiteral("Line spacing"), QStringLiteral("arrow.up.and.down.text.horizontal"),
        QStringLiteral("Adjust vertical spacing between lines in messages."), lineSpacing_, theme, this));

    QStringList fontNames;
    QList<QJsonValue> fontIdentifiers;
    for (const CodeFontChoice& choice : codeFontChoices()) {
        fontNames.append(choice.displayName.toString());
        fontIdentifiers.append(choice.identifier.toString());
    }
    codeFont_ = StoredSettingControls::picker(
        fontNames, fontIdentifiers, defaults, Typography::kCodeFontKey,
        [fontIdentifiers](const UserDefaults& stored) {
            return StoredSettingControls::indexOfStored(stored, Typography::kCodeFontKey, fontIdentifiers,
                                                        fontIdentifiers.first());
        },
        theme, this);
    column->addWidget(
        pickerCard(QStringLiteral("Code font"), QStringLiteral("chevron.left.forwardslash.chevron.right"),
                   QStringLiteral("Font used for code blocks and inline code."), codeFont_, theme, this));
}

} // namespace tolva

#include "moc_appearance_tab.cpp"
