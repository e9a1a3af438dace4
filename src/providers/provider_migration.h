#pragma once

#include "os/user_defaults.h"

#include <QString>
#include <functional>

namespace tolva {

// Moves provider settings of earlier versions into the current form, once per
// installation: plaintext keys of the old stored provider list go to the
// keychain, the old list and obsolete settings are removed, the current provider
// is made valid and the current model id is mapped onto the catalogue.
namespace ProviderMigration {

inline const QString kDoneKey = QStringLiteral("ProviderMigration_v1");

// Stores one key under a keychain account; false when the keychain refused it.
using KeychainSet = std::function<bool(const QString& account, const QString& value)>;

// Does nothing once the migration has run on `defaults`.
void runIfNeeded(UserDefaults& defaults, const KeychainSet& keychainSet);
// Through KeychainStorage::shared().
void runIfNeeded(UserDefaults& defaults);

} // namespace ProviderMigration

// Maps a model id of an earlier catalogue onto one to use from now on.
namespace ModelIDMigration {

QString map(const QString& modelID);

} // namespace ModelIDMigration

} // namespace tolva
