/*
 * Builds switches and segmented pickers that are bound to one key of UserDefaults. Each builder
 * makes a local reader that sets the control from the store, runs it once, then connects both
 * directions: a user's choice is written under the key, and a change reported for that key runs
 * the reader again. The store, not the control, holds the truth. The store and the theme are
 * captured by reference, so both must outlive the controls.
 */
#include "ui/settings/stored_setting_controls.h"

#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

namespace tolva::StoredSettingControls {

namespace {

QColor accent(const ThemeManager& theme) {
    return SettingsStyle::resolve(&ThemePalette::effectiveAccent, theme);
}

} // namespace

void followAccent(ToggleSwitch& control, ThemeManager& theme) {
    SettingsStyle::follow(control, theme, [&control, &theme] { control.setOnColor(accent(theme)); });
}

void followAccent(SegmentedControl& control, ThemeManager& theme) {
    SettingsStyle::follow(control, theme, [&control, &theme] { control.setAccentColor(accent(theme)); });
}

ToggleSwitch* booleanSwitch(const QString& text, UserDefaults& defaults, const QString& key, bool fallback,
                            ThemeManager& theme, QWidget* parent) {
    auto* control = new ToggleSwitch(text, parent);
    control->setFont(Typography::bodySmall());
    SettingsStyle::tintText(*control, theme, SettingsStyle::primaryText());
    followAccent(*control, theme);
    // Copied into the connection below, so it holds the key and fallback by value; references to
    // the parameters would dangle once this function returns.
    const auto show = [control, &defaults, key, fallback] {
        control->setChecked(defaults.boolean(key).value_or(fallback));
    };
    show();
    // Qt emits clicked for user action but not for setChecked, so showing a stored value never
    // writes it back.
    QObject::connect(control, &QAbstractButton::clicked, control,
                     [&defaults, key](bool checked) { defaults.set(key, checked); });
    QObject::connect(&defaults, &UserDefaults::valueChanged, control, [show, key](const QString& changed) {
        if (changed == key) {
            show();
        }
    });
    return control;
}

SegmentedControl* picker(const QStringList& labels, QList<QJsonValue> values, UserDefaults& defaults,
                         const QString& key, ChoiceReader read, ThemeManager& theme, QWidget* parent) {
    // Index i has to mean the same choice in both lists, because a chosen label is stored as
    // values.at(i).
    Q_ASSERT(labels.size() == values.size());
    auto* control = new SegmentedControl(labels, parent);
    control->setFont(Typography::captionSmallMedium());
    SettingsStyle::tintText(*control, theme, SettingsStyle::primaryText());
    followAccent(*control, theme);
    const auto show = [control, &defaults, read = std::move(read)] {
        control->setCurrentIndex(read(defaults));
    };
    show();
    QObject::connect(
        control, &SegmentedControl::activated, control,
        [&defaults, key, values = std::move(values)](int index) { defaults.set(key, values.at(index)); });
    QObject::connect(&defaults, &UserDefaults::valueChanged, control, [show, key](const QString& changed) {
        if (changed == key) {
            show();
        }
    });
    return control;
}

int indexOfStored(const UserDefaults& defaults, const QString& key, const QList<QJsonValue>& values,
                  const QJsonValue& absent) {
    // For values "always", "last-message" and "manual" with absent "always", an empty store gives
    // 0, a stored "manual" gives 2 and a stored "other" gives -1.
    const QJsonValue stored = defaults.contains(key) ? defaults.value(key) : absent;
    return int(values.indexOf(stored));
}

} // namespace tolva::StoredSettingControls
