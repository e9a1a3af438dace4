#pragma once

#include "ui/kit/theme_color.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/theme_palette.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPaintEvent;
class QPushButton;

namespace tolva {

// A colour of the settings window: a palette token or a fixed colour, with any
// opacity, read afresh from the current palette.
using ColorToken = std::function<ThemeColor(const ThemePalette&)>;

// What every tab draws with. Colours follow the theme manager while the window
// is open: each helper recolours its widget on every theme or accent change.
namespace SettingsStyle {

// Runs `apply` now and after every change of the theme manager, for as long as
// `widget` lives.
void follow(QWidget& widget, ThemeManager& theme, std::function<void()> apply);
// The token in the application's current appearance.
QColor resolve(const ColorToken& token, const ThemeManager& theme);
// Paints the widget's text in `token`.
void tintText(QWidget& widget, ThemeManager& theme, ColorToken token);

// A plain-text label in `font` and `token`.
QLabel* label(const QString& text, const QFont& font, ThemeManager& theme, ColorToken token, QWidget* parent,
              bool wrap = false);
// Explanatory text: the small body font in the secondary colour at 70 %, wrapping.
QLabel* description(const QString& text, ThemeManager& theme, QWidget* parent);
// Fine print: the small caption font, same colour.
QLabel* finePrint(const QString& text, ThemeManager& theme, QWidget* parent);

ColorToken secondaryText();
ColorToken primaryText();
// The secondary colour at 70 %, of all explanations.
ColorToken explanation();
// The accent in effect at `opacity`, the fill and border of selected rows.
ColorToken accentAt(float opacity);

// A button filled with the accent in effect, white text: the prominent style.
QPushButton* prominentButton(const QString& text, const QFont& font, ThemeManager& theme, QWidget* parent);
// A borderless button whose text is `token`.
QPushButton* plainButton(const QString& text, const QFont& font, ThemeManager& theme, ColorToken token,
                         QWidget* parent);
// A one-line field with a rounded border and its label as placeholder.
QLineEdit* textField(const QString& placeholder, ThemeManager& theme, QWidget* parent);
// The colour of passing checks and installed items.
ColorToken success();

// A faint line of one pixel across (Qt::Horizontal) or down its parent.
QWidget* divider(Qt::Orientation orientation, ThemeManager& theme, QWidget* parent);
// Takes every child widget out of `container` now and deletes it later, so a
// row can be rebuilt from the click of a button inside it.
void removeChildrenLater(QWidget& container);
// The parts of a row that is one button let its clicks through to it.
void passClicksToRow(QWidget& row);
// A page's header in `content`: the symbol in the accent at 28 pixels beside the
// title and its description, then the fine print below them.
void pageHeader(QVBoxLayout& content, const QString& symbol, const QString& title, const QString& description,
                const QString& finePrint, ThemeManager& theme, QWidget* parent);

} // namespace SettingsStyle

// A rounded panel with a fill and a 1-pixel border of the theme, laid over the
// fill so the whole line shows. Holds whatever layout its owner gives it.
class RoundedPanel : public QWidget {
    Q_OBJECT

public:
    RoundedPanel(ThemeManager& theme, ColorToken fill, ColorToken stroke, double radius,
                 QWidget* parent = nullptr);

    void setColors(ColorToken fill, ColorToken stroke);
    double radius() const { return radius_; }
    QColor fillColor() const;
    QColor strokeColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

    ThemeManager& theme_;

private:
    ColorToken fill_;
    ColorToken stroke_;
    double radius_;
};

// An icon-map symbol drawn at one size in one colour of the theme.
class SymbolView final : public QLabel {
    Q_OBJECT

public:
    SymbolView(const QString& symbol, int pixelSize, ThemeManager& theme, ColorToken color,
               QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setColor(ColorToken color);

private:
    void render();

    QString symbol_;
    int pixelSize_;
    ThemeManager& theme_;
    ColorToken color_;
};

// The header line of a card: the symbol in the accent, then the title in upper
// case, in the secondary colour, slightly tracked.
class SectionTitle final : public QWidget {
    Q_OBJECT

public:
    SectionTitle(const QString& title, const QString& symbol, ThemeManager& theme, QWidget* parent = nullptr);

    // As given, before the upper-casing of its display.
    const QString& title() const { return title_; }
    SymbolView& symbol() const { return *symbol_; }

private:
    QString title_;
    SymbolView* symbol_;
};

// The card every tab lays its controls out in: 16 pixels of padding, the
// theme's card colour, corners of radius 14 and a crisp 1-pixel border. Its
// size follows its content.
class SettingsCard final : public RoundedPanel {
    Q_OBJECT

public:
    static constexpr double kRadius = 14;
    static constexpr int kPadding = 16;

    // The content stack has `spacing` between its items.
    explicit SettingsCard(ThemeManager& theme, int spacing = 12, QWidget* parent = nullptr);
    // A card that opens with a section title.
    SettingsCard(const QString& title, const QString& symbol, ThemeManager& theme, int spacing = 12,
                 QWidget* parent = nullptr);

    QVBoxLayout& content() const { return *content_; }

private:
    QVBoxLayout* content_;
};

} // namespace tolva
