/*
 * Builds two settings pages as columns of titled cards, each card holding one control bound to a
 * stored setting. The constructors pair button labels with the JSON values to store and pass a
 * reader that turns the stored value back into a segment index; from then on StoredSettingControls
 * carries changes both ways. Each page's showEvent then stores a default for one key if that key
 * is absent, so building a page writes nothing.
 */
#include "ui/settings/streaming_tabs.h"

#include "ui/kit/segmented_control.h"
#include "ui/kit/stored_setting.h"
#include "ui/kit/streaming_animation_style.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QVBoxLayout>
#include <cmath>

namespace tolva {

using namespace StreamingSettings;

namespace {

// Position matters in these lists: entry i is what segment i stores, and the labels in the
// constructors follow the same order. A value added here needs its label at the same place there.
const QList<QJsonValue> kDebounceValues{0, 8, 16, 33};
const QList<QJsonValue> kTemperatureValues{0.0, 0.3, 0.7};
const QList<QJsonValue> kAutoScrollValues{QStringLiteral("always"), QStringLiteral("last-message"),
                                          QStringLiteral("manual")};

// A card: title, an optional description, then the control.
SettingsCard* card(const QString& title, const QString& symbol, const QString& text, QWidget* control,
                   ThemeManager& theme, QWidget* parent) {
    // The control was created with the tab as its parent, before its card existed. It moves to the
    // card here, which then owns it, while the tab owns the card.
    auto* made = new SettingsCard(title, symbol, theme, 10, parent);
    if (!text.isEmpty()) {
        made->content().addWidget(SettingsStyle::finePrint(text, theme, made));
    }
    control->setParent(made);
    // Left alignment keeps the control at its preferred width; without it the layout would stretch
    // it across the card.
    made->content().addWidget(control, 0, Qt::AlignLeft);
    return made;
}

// Giving the layout its owner in the constructor installs it on that widget, so the caller only
// has to add cards.
QVBoxLayout* cardColumn(QWidget* owner) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    return column;
}

// The stored number's whole part, as an integer reading of the setting takes
// it; 0 when nothing or no number is stored.
qint64 storedWholeNumber(const UserDefaults& defaults, const QString& key) {
    // trunc cuts toward zero: a stored 16.9 reads as 16 and selects the "16 ms" segment, while a
    // stored 20 stays 20, is not among the choices and selects none.
    return qint64(std::trunc(defaults.number(key).value_or(0.0)));
}

// Tests for presence, not for a usable value, so a stored value of the wrong kind is left alone.
void storeWhenAbsent(UserDefaults& defaults, const QString& key, const QJsonValue& value) {
    if (!defaults.contains(key)) {
        defaults.set(key, value);
    }
}

} // namespace

StreamingTab::StreamingTab(UserDefaults& defaults, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    QVBoxLayout* column = cardColumn(this);

    // The values come from the enum but the labels below are written by hand. The reader uses the
    // enumerator's number as the segment index, so labels, enumerators and allCases must agree in
    // order and count.
    QList<QJsonValue> styles;
    for (const StreamingAnimationStyle style : allCases<StreamingAnimationStyle>()) {
        styles.append(rawValue(style));
    }
    style_ = StoredSettingControls::picker(
        {QStringLiteral("Smooth"), QStringLiteral("Typewriter"), QStringLiteral("Instant")}, styles, defaults,
        kStreamingAnimationStyleKey,
        [](const UserDefaults& stored) {
            // Any text that names no style reads as smooth, and stays stored.
            return int(storedCase(stored, kStreamingAnimationStyleKey, kDefaultStreamingAnimationStyle));
        },
        theme, this);
    column->addWidget(
        card(QStringLiteral("Streaming Animation"), QStringLiteral("waveform"),
             QStringLiteral("How assistant responses appear as they stream. Smooth shows content "
                            "immediately; typewriter reveals character by character."),
             style_, theme, this));

    // The reader goes through storedWholeNumber and not indexOfStored, so a fractional number
    // still finds its segment and a missing one reads as 0, the first segment.
    debounce_ = StoredSettingControls::picker(
        {QStringLiteral("0 ms"), QStringLiteral("8 ms"), QStringLiteral("16 ms"), QStringLiteral("33 ms")},
        kDebounceValues, defaults, kDebounceKey,
        [](const UserDefaults& stored) {
            return int(kDebounceValues.indexOf(QJsonValue(storedWholeNumber(stored, kDebounceKey))));
        },
        theme, this);
    column->addWidget(card(QStringLiteral("Stream Debounce"), QStringLiteral("timer"),
                           QStringLiteral("Delay (ms) before parsing markdown during streaming. Lower = more "
                                          "responsive; higher = less CPU when streaming fast."),
                           debounce_, theme, this));
}

void StreamingTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The picker already shows "0 ms" for a missing value, so this changes what is stored and not
    // what is seen.
    storeWhenAbsent(defaults_, kDebounceKey, 0);
}

AdvancedTab::AdvancedTab(UserDefaults& defaults, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), defaults_(defaults) {
    QVBoxLayout* column = cardColumn(this);

    // The number is compared without rounding: a stored 0.7 selects the third segment, 0.5 selects
    // none, and a missing or non-numeric value reads as 0.0 and selects the first.
    temperature_ = StoredSettingControls::picker(
        {QStringLiteral("0"), QStringLiteral("0.3"), QStringLiteral("0.7")}, kTemperatureValues, defaults,
        kTemperatureKey,
        [](const UserDefaults& stored) {
            return int(kTemperatureValues.indexOf(QJsonValue(stored.number(kTemperatureKey).value_or(0.0))));
        },
        theme, this);
    column->addWidget(
        card(QStringLiteral("Model Temperature"), QStringLiteral("thermometer"),
             QStringLiteral("Higher = more creative; lower = more deterministic. 0 is best for code."),
             temperature_, theme, this));

    // The empty description passed to the card makes it leave out the fine print line.
    tokenCount_ = StoredSettingControls::booleanSwitch(QStringLiteral("Show token count in UI"), defaults,
                                                       kShowTokenCountKey, false, theme, this);
    column->addWidget(
        card(QStringLiteral("Display"), QStringLiteral("eye"), QString(), tokenCount_, theme, this));

    autoScroll_ = StoredSettingControls::picker(
        {QStringLiteral("Always"), QStringLiteral("Last message"), QStringLiteral("Manual")},
        kAutoScrollValues, defaults, kAutoScrollKey,
        [](const UserDefaults& stored) {
            // Only a missing value counts as "always". An unknown stored text selects no segment
            // and stays stored until the user picks one.
            return StoredSettingControls::indexOfStored(stored, kAutoScrollKey, kAutoScrollValues,
                                                        QStringLiteral("always"));
        },
        theme, this);
    column->addWidget(card(QStringLiteral("Auto-scroll"), QStringLiteral("arrow.down.doc"), QString(),
                           autoScroll_, theme, this));

    ambient_ = StoredSettingControls::booleanSwitch(QStringLiteral("Enable Ambient Code Awareness"), defaults,
                                                    kAmbientAwarenessKey, false, theme, this);
    column->addWidget(
        card(QStringLiteral("Ambient Code Awareness"), QStringLiteral("lightbulb.fill"),
             QStringLiteral("Passively watches your project for TODOs, unused imports, missing tests, "
                            "large files, and security issues. Shows a badge in the top bar when "
                            "insights are available."),
             ambient_, theme, this));
}

void AdvancedTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Uses the same 0.0 that the reader falls back to, so the selected segment is the same before
    // and after the write.
    storeWhenAbsent(defaults_, kTemperatureKey, 0.0);
}

} // namespace tolva

#include "moc_streaming_tabs.cpp"
