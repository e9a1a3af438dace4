#pragma once

#include "os/user_defaults.h"
#include "ui/kit/chat_display_settings.h"
#include "ui/kit/theme_manager.h"

#include <QString>
#include <QWidget>

namespace tolva {

class SegmentedControl;
class ToggleSwitch;

// The chat's display and model options. Only the two pickers whose keys others
// read ("StreamDebounceMs", "ModelTemperature") store their default when they
// are shown and nothing is stored; every other control writes only when the
// user picks. The chat reads the display keys through ChatDisplaySettings.
namespace StreamingSettings {
inline const QString kDebounceKey = ChatDisplaySettings::kDebounceKey;
inline const QString kTemperatureKey = QStringLiteral("ModelTemperature");
inline const QString kShowTokenCountKey = ChatDisplaySettings::kShowTokenCountKey;
inline const QString kAutoScrollKey = ChatDisplaySettings::kAutoScrollKey;
inline const QString kAmbientAwarenessKey = QStringLiteral("AmbientCodeAwarenessEnabled");
} // namespace StreamingSettings

// The Streaming tab: the animation style and the markdown debounce.
class StreamingTab final : public QWidget {
    Q_OBJECT

public:
    StreamingTab(UserDefaults& defaults, ThemeManager& theme, QWidget* parent = nullptr);

    SegmentedControl& stylePicker() const { return *style_; }
    SegmentedControl& debouncePicker() const { return *debounce_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    UserDefaults& defaults_;
    SegmentedControl* style_;
    SegmentedControl* debounce_;
};

// The Advanced tab: temperature, token count, auto-scroll and ambient awareness.
class AdvancedTab final : public QWidget {
    Q_OBJECT

public:
    AdvancedTab(UserDefaults& defaults, ThemeManager& theme, QWidget* parent = nullptr);

    SegmentedControl& temperaturePicker() const { return *temperature_; }
    ToggleSwitch& tokenCountSwitch() const { return *tokenCount_; }
    SegmentedControl& autoScrollPicker() const { return *autoScroll_; }
    ToggleSwitch& ambientAwarenessSwitch() const { return *ambient_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    UserDefaults& defaults_;
    SegmentedControl* temperature_;
    ToggleSwitch* tokenCount_;
    SegmentedControl* autoScroll_;
    ToggleSwitch* ambient_;
};

} // namespace tolva
