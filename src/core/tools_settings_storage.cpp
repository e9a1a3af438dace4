/*
 * Turns the stored list of names into a set, in which repeated names collapse to one.
 */
#include "core/tools_settings_storage.h"

#include <QStringList>

namespace tolva::ToolsSettingsStorage {

QSet<QString> loadDenylist(const UserDefaults& defaults) {
    const QStringList stored = defaults.stringList(kDenylistKey).value_or(QStringList());
    return QSet<QString>(stored.cbegin(), stored.cend());
}

} // namespace tolva::ToolsSettingsStorage
