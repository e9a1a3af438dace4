#include "platform/gnome_settings.h"

#include <gio/gio.h>
#include <memory>

namespace tolva::GnomeSettings {

namespace {

struct SettingsDeleter {
    void operator()(GSettings* settings) const {
        if (settings) {
            g_object_unref(settings);
        }
    }
};

} // namespace

std::optional<bool> boolean(const char* schemaId, const char* key) {
    // GSettings aborts the process on a schema it does not know, so look first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return std::nullopt;
    }
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) {
        return std::nullopt;
    }
    const bool hasKey = g_settings_schema_has_key(schema, key);
    g_settings_schema_unref(schema);
    if (!hasKey) {
        return std::nullopt;
    }
    const std::unique_ptr<GSettings, SettingsDeleter> settings(g_settings_new(schemaId));
    return g_settings_get_boolean(settings.get(), key) != FALSE;
}

std::optional<bool> animationsEnabled() {
    return boolean("org.gnome.desktop.interface", "enable-animations");
}

} // namespace tolva::GnomeSettings
