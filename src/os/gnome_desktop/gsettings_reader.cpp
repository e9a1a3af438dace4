#include "os/gnome_desktop/glib_owned.h"
#include "os/gnome_desktop/gnome_desktop.h"

#include <gio/gio.h>

namespace tolva {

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
    const GlibOwned<GSettingsSchema, g_settings_schema_unref> schema(
        g_settings_schema_source_lookup(source, schemaId, TRUE));
    if (!schema || !g_settings_schema_has_key(schema.get(), key)) {
        return std::nullopt;
    }
    const GlibOwned<GSettings, g_object_unref> settings(g_settings_new(schemaId));
    return g_settings_get_boolean(settings.get(), key) != FALSE;
}

} // namespace tolva
