#include "os/gnome_desktop/gnome_desktop.h"

#include <gio/gio.h>
#include <memory>

namespace tolva {

namespace {

struct SettingsDeleter {
    void operator()(GSettings* settings) const {
        if (settings) {
            g_object_unref(settings);
        }
    }
};

} // namespace

// Safe on any thread: the schema source and the settings backend are made once
// under GLib's own locks, and the settings object lives only for this read, so
// none of its change signals (delivered in the main context of the thread that
// made it) is ever connected.
std::optional<bool> GnomeDesktop::settingsBoolean(const char* schemaId, const char* key) const {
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

} // namespace tolva
