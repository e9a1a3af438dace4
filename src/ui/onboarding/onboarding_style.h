#pragma once

#include "ui/kit/theme_manager.h"
#include "ui/settings/settings_style.h"

#include <QAbstractButton>
#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace tolva {

// A card that is one button: a rounded fill and outline in theme colours,
// holding whatever layout its owner gives it; its parts let clicks through.
// It is as tall as its content needs at the width it is given, so a wrapped
// description shows every line (a push button's fixed height would cut it).
class CardButton : public QAbstractButton {
    Q_OBJECT

public:
    CardButton(ThemeManager& theme, double radius, QWidget* parent = nullptr);

    // The look of the card; redrawn at once and on every theme change.
    void setColors(ColorToken fill, ColorToken stroke, double strokeWidth);
    QColor fillColor() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;

    ThemeManager& theme_;

private:
    double radius_;
    ColorToken fill_;
    ColorToken stroke_;
    double strokeWidth_ = 1.0;
};

// What the onboarding and welcome views draw with.
namespace OnboardingStyle {

// A step's header: a large accent symbol, the title and a centred subtitle.
QWidget* header(const QString& symbol, const QString& title, const QString& subtitle, ThemeManager& theme,
                QWidget* parent);
// A filled button in the accent colour with white text.
QPushButton* accentButton(const QString& text, ThemeManager& theme, QWidget* parent, int radius = 6);
// A text-only button in `token`.
QPushButton* linkButton(const QString& text, const QFont& font, ThemeManager& theme, ColorToken token,
                        QWidget* parent);
// A red line for failures the user must see; plain text, wrapping.
QLabel* failureLine(ThemeManager& theme, QWidget* parent);
// `content` exactly `width` wide, centred in a row, so a wrapping label gets
// the height its lines need at that width.
QLayout* centredAtWidth(QWidget* content, int width);

} // namespace OnboardingStyle

} // namespace tolva
