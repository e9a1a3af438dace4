#pragma once

#include "os/user_defaults.h"
#include "ui/kit/accent_color_option.h"
#include "ui/kit/app_content_size.h"
#include "ui/kit/app_density.h"
#include "ui/kit/app_theme.h"
#include "ui/kit/color_scheme.h"
#include "ui/kit/theme_palette.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <functional>
#include <optional>

namespace tolva {

// The user's four appearance choices, kept in the user defaults, and what the
// windows derive from them: their colour scheme and the palette every view
// draws with. The application owns one for its lifetime.
class ThemeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(tolva::AppTheme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(
        tolva::AccentColorOption accentColor READ accentColor WRITE setAccentColor NOTIFY accentColorChanged)
    Q_PROPERTY(tolva::AppDensity density READ density WRITE setDensity NOTIFY densityChanged)
    Q_PROPERTY(
        tolva::AppContentSize contentSize READ contentSize WRITE setContentSize NOTIFY contentSizeChanged)

public:
    inline static const QString kThemeKey = QStringLiteral("AppTheme");
    inline static const QString kAccentColorKey = QStringLiteral("AccentColor");
    inline static const QString kDensityKey = QStringLiteral("AppDensity");
    inline static const QString kContentSizeKey = QStringLiteral("AppContentSize");

    static constexpr AppTheme kDefaultTheme = AppTheme::slate;
    static constexpr AccentColorOption kDefaultAccentColor = AccentColorOption::purple;
    static constexpr AppDensity kDefaultDensity = AppDensity::comfortable;
    static constexpr AppContentSize kDefaultContentSize = AppContentSize::medium;

    // Reads the stored choices; a missing or unknown value reads as the default
    // and stays stored as it was until the user picks a value. Writes nothing.
    // The application's palette at this moment counts as the desktop's.
    explicit ThemeManager(UserDefaults& defaults = UserDefaults::standard(), QObject* parent = nullptr);

    AppTheme theme() const { return theme_; }
    AccentColorOption accentColor() const { return accentColor_; }
    AppDensity density() const { return density_; }
    AppContentSize contentSize() const { return contentSize_; }

    // Each assignment is stored at once and announced, even when the value is
    // the one already in force.
    void setTheme(AppTheme theme);
    void setAccentColor(AccentColorOption accent);
    void setDensity(AppDensity density);
    void setContentSize(AppContentSize size);

    // The windows' appearance; none for `system`.
    std::optional<ColorScheme> colorScheme() const { return tolva::colorScheme(theme_); }
    ThemePalette palette() const { return ThemePalette{theme_, accentColor_}; }
    // The window palette of the theme's appearance: the chosen scheme's own, or
    // for `system` the desktop's. The adaptive tokens and the platform's text
    // colours resolve against it, so it is what the windows and views draw in.
    QPalette appearance() const { return appearancePalette(colorScheme(), desktopPalette_); }
    // A token, or a fixed colour, in that appearance: what a view that is not in
    // a window yet, or sits in one with a palette of its own, must draw with.
    QColor resolve(const ThemeColor& color) const { return color.resolved(appearance()); }

Q_SIGNALS:
    void themeChanged(tolva::AppTheme theme);
    void accentColorChanged(tolva::AccentColorOption accent);
    void densityChanged(tolva::AppDensity density);
    void contentSizeChanged(tolva::AppContentSize size);
    // After every assignment of any of the four, for views that redraw from the whole.
    void changed();

private:
    template<typename E, typename Signal> void assign(E& field, E value, const QString& key, Signal signal);

    UserDefaults& defaults_;
    AppTheme theme_;
    AccentColorOption accentColor_;
    AppDensity density_;
    AppContentSize contentSize_;
    QPalette desktopPalette_;
};

// Gives `widget` the theme's appearance as its palette, now and after every
// change of theme, so that it and everything inside it resolve their colours in
// the theme's appearance whatever palette a window or the application holds.
void followThemeAppearance(QWidget& widget, ThemeManager& theme);

// Runs `apply` now and after every change of the theme while `owner` lives: for
// views that set their colours once rather than on every paint.
void followTheme(ThemeManager& theme, QObject* owner, const std::function<void()>& apply);

} // namespace tolva
