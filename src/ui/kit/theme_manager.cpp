/*
 * Loads the stored appearance choices at construction and afterwards keeps fields, user defaults
 * and listeners in step. The four setters pass through assign(), which updates the field, stores
 * the value, then emits the specific signal followed by changed(). The two follow functions apply
 * once immediately and then subscribe to those signals.
 */
#include "ui/kit/theme_manager.h"

#include "ui/kit/stored_setting.h"

#include <QGuiApplication>
#include <QWidget>

namespace tolva {

namespace {

// A missing string and one that themeFromStored() rejects both end as kDefaultTheme.
AppTheme storedTheme(const UserDefaults& defaults) {
    const auto stored = defaults.string(ThemeManager::kThemeKey);
    return stored ? themeFromStored(*stored).value_or(ThemeManager::kDefaultTheme)
                  : ThemeManager::kDefaultTheme;
}

} // namespace

ThemeManager::ThemeManager(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), theme_(storedTheme(defaults)),
      accentColor_(storedCase(defaults, kAccentColorKey, kDefaultAccentColor)),
      density_(storedCase(defaults, kDensityKey, kDefaultDensity)),
      contentSize_(storedCase(defaults, kContentSizeKey, kDefaultContentSize)),
      desktopPalette_(QGuiApplication::palette()) {}

template<typename E, typename Signal>
void ThemeManager::assign(E& field, E value, const QString& key, Signal signal) {
    // The field is set before the signals go out, so a slot that calls a getter or appearance()
    // sees the new value.
    field = value;
    defaults_.set(key, storedForm(value));
    Q_EMIT(this->*signal)(value);
    Q_EMIT changed();
}

void ThemeManager::setTheme(AppTheme theme) {
    assign(theme_, theme, kThemeKey, &ThemeManager::themeChanged);
}

void ThemeManager::setAccentColor(AccentColorOption accent) {
    assign(accentColor_, accent, kAccentColorKey, &ThemeManager::accentColorChanged);
}

void ThemeManager::setDensity(AppDensity density) {
    assign(density_, density, kDensityKey, &ThemeManager::densityChanged);
}

void ThemeManager::setContentSize(AppContentSize size) {
    assign(contentSize_, size, kContentSizeKey, &ThemeManager::contentSizeChanged);
}

void followThemeAppearance(QWidget& widget, ThemeManager& theme) {
    widget.setPalette(theme.appearance());
    // With the widget as context, the connection ends when either object is destroyed, so the
    // captured references do not outlive their targets.
    QObject::connect(&theme, &ThemeManager::themeChanged, &widget,
                     [&widget, &theme] { widget.setPalette(theme.appearance()); });
}

void followTheme(ThemeManager& theme, QObject* owner, const std::function<void()>& apply) {
    apply();
    QObject::connect(&theme, &ThemeManager::changed, owner, apply);
}

} // namespace tolva

#include "moc_theme_manager.cpp"
