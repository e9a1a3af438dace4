#pragma once

#include "os/keychain_backend.h"
#include "os/optional_module.h"

#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// What the GNOME desktop module gives (an optional module, os/optional_module.h):
// the Secret Service keyring through libsecret and the desktop's settings through
// GSettings, whose GLib object and I/O libraries (and the settings backend's own
// module) would otherwise be loaded and bound by every start. Any thread; each
// call runs on the calling thread and blocks it.
// A keyring call that failed: notResponding or unavailable, and why in the
// keyring's words (the bus error's message, which may name the peer but never
// carries a secret).
struct KeychainFailure {
    KeychainRead::Outcome outcome = KeychainRead::Outcome::unavailable;
    QString reason;
};

class GnomeDesktopModule {
public:
    static constexpr const char* kFileName = "libtolva_gnome_desktop.so";

    // Loaded at the first call; null when it cannot be.
    static const GnomeDesktopModule* loaded() {
        return OptionalModule::interfaceOf<GnomeDesktopModule>(kFileName);
    }

    virtual ~GnomeDesktopModule() = default;

    // SecretServiceKeychain's calls (os/keychain_backend.h), each bounded by `limits`.
    virtual std::expected<void, KeychainFailure>
    storeSecret(const QString& service, const QString& account, const QString& secret,
                const SecretServiceKeychain::Limits& limits) const = 0;
    // With `unlock`, the keyring's prompt may ask the user to unlock the item first.
    virtual std::expected<KeychainRead, KeychainFailure>
    readSecret(const QString& service, const QString& account, bool unlock,
               const SecretServiceKeychain::Limits& limits) const = 0;
    // Removing nothing is success.
    virtual std::expected<void, KeychainFailure>
    clearSecret(const QString& service, const QString& account,
                const SecretServiceKeychain::Limits& limits) const = 0;

    // A Boolean of GSettings, read afresh; none where the schema or the key is
    // not installed.
    virtual std::optional<bool> settingsBoolean(const char* schema, const char* key) const = 0;
};

} // namespace tolva
