#pragma once

#include "os/user_defaults.h"
#include "ui/kit/accent_color_option.h"
#include "ui/kit/app_theme.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;

namespace tolva {

class SegmentedControl;
class SymbolView;

// One row of the theme list: the theme's symbol and name, and a check mark
// while it is the theme in force. Clicking it makes it so.
class ThemeRow final : public QAbstractButton {
    Q_OBJECT

public:
    ThemeRow(AppTheme theme, ThemeManager& manager, QWidget* parent = nullptr);

    AppTheme theme() const { return theme_; }
    bool isSelected() const { return manager_.theme() == theme_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    AppTheme theme_;
    ThemeManager& manager_;
    SymbolView* symbol_;
    SymbolView* check_;
};

// One accent colour: a filled circle, checked and ringed while it is the accent
// in force. Clicking it makes it so.
class AccentChip final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kDiameter = 32;

    AccentChip(AccentColorOption option, ThemeManager& manager, QWidget* parent = nullptr);

    AccentColorOption option() const { return option_; }
    bool isSelected() const { return manager_.accentColor() == option_; }
    QSize sizeHint() const override { return {kDiameter + 4, kDiameter + 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AccentColorOption option_;
    ThemeManager& manager_;
};

// The Appearance tab: theme, accent colour, density, text size, line spacing
// and code font. The first four are the theme manager's, which stores them;
// "LineSpacing" and "CodeFont" are written here. A stored value that matches no
// segment leaves its picker with none selected.
class AppearanceTab final : public QWidget {
    Q_OBJECT

public:
    inline static const QString kLineSpacingKey = QStringLiteral("LineSpacing");

    AppearanceTab(ThemeManager& theme, UserDefaults& defaults, QWidget* parent = nullptr);

    // The 26 theme rows in list order: System, then the Light, Dark and Fun groups.
    const QList<ThemeRow*>& themeRows() const { return themeRows_; }
    const QList<AccentChip*>& accentChips() const { return accentChips_; }
    SegmentedControl& densityPicker() const { return *density_; }
    SegmentedControl& contentSizePicker() const { return *contentSize_; }
    SegmentedControl& lineSpacingPicker() const { return *lineSpacing_; }
    SegmentedControl& codeFontPicker() const { return *codeFont_; }

private:
    QList<ThemeRow*> themeRows_;
    QList<AccentChip*> accentChips_;
    SegmentedControl* density_ = nullptr;
    SegmentedControl* contentSize_ = nullptr;
    SegmentedControl* lineSpacing_ = nullptr;
    SegmentedControl* codeFont_ = nullptr;
};

} // namespace tolva
