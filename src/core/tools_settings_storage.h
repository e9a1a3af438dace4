#pragma once

#include "os/user_defaults.h"

#include <QSet>
#include <QString>

namespace tolva {

// The built-in tools the user switched off, by function name, kept in the settings.
// The chat engine leaves them out of every run's tool list; MCP tools are not
// affected.
namespace ToolsSettingsStorage {

inline const QString kDenylistKey = QStringLiteral("UserToolDenylist");

// The stored names as a set; no value, a value that is not an array, or an array
// holding anything but strings reads as empty.
QSet<QString> loadDenylist(const UserDefaults& defaults = UserDefaults::standard());

} // namespace ToolsSettingsStorage

} // namespace tolva
