#pragma once

#include "os/user_defaults.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/toggle_switch.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace tolva {

// Controls whose state is a stored setting: they show the stored value, write
// each choice the moment it is made and follow writes made elsewhere. Nothing
// is written by merely showing them.
namespace StoredSettingControls {

// A switch of a Boolean setting; a value that is not a Boolean reads as `fallback`.
ToggleSwitch* booleanSwitch(const QString& text, UserDefaults& defaults, const QString& key, bool fallback,
                            ThemeManager& theme, QWidget* parent);

// The segment a stored value selects; -1 for none.
using ChoiceReader = std::function<int(const UserDefaults& defaults)>;

// A segmented picker writing `values[i]` under `key` when segment i is chosen.
SegmentedControl* picker(const QStringList& labels, QList<QJsonValue> values, UserDefaults& defaults,
                         const QString& key, ChoiceReader read, ThemeManager& theme, QWidget* parent);

// The index of the first of `values` equal to the stored value under `key`
// (or to `absent` when nothing is stored there); -1 when none is.
int indexOfStored(const UserDefaults& defaults, const QString& key, const QList<QJsonValue>& values,
                  const QJsonValue& absent);

// The accent of switches and selected segments.
void followAccent(ToggleSwitch& control, ThemeManager& theme);
void followAccent(SegmentedControl& control, ThemeManager& theme);

} // namespace StoredSettingControls

} // namespace tolva
