/*
 * Implements the optional module's abstract interface, so callers work through a
 * GnomeDesktopModule pointer without including GLib or libsecret headers. The class adds no
 * fields, and its calls are const: what one needs is built inside that call.
 */
#pragma once

#include "os/gnome_desktop/gnome_desktop_module.h"

namespace tolva {

// The module's interface: the keyring's calls in secret_service.cpp, the
// settings' in gsettings_reader.cpp.
class GnomeDesktop final : public GnomeDesktopModule {
public:
    // Registers the GLib types both sides use, so it must finish before any call.
    GnomeDesktop();

    std::expected<void, KeychainFailure>
    storeSecret(const QString& service, const QString& account, const QString& secret,
                const SecretServiceKeychain::Limits& limits) const override;
    std::expected<KeychainRead, KeychainFailure>
    readSecret(const QString& service, const QString& account, bool unlock,
               const SecretServiceKeychain::Limits& limits) const override;
    std::expected<void, KeychainFailure>
    clearSecret(const QString& service, const QString& account,
                const SecretServiceKeychain::Limits& limits) const override;

    std::optional<bool> settingsBoolean(const char* schema, const char* key) const override;
};

} // namespace tolva
