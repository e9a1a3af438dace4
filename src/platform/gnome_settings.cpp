/*
 * Reads Boolean desktop settings through the GNOME desktop module, fetching the module on each
 * call and giving nullopt when its loader returns null.
 */
#include "platform/gnome_settings.h"

#include "os/gnome_desktop/gnome_desktop_module.h"

namespace tolva::GnomeSettings {

std::optional<bool> boolean(const char* schema, const char* key, ModuleLoader module) {
    const GnomeDesktopModule* desktop = module();
    return desktop ? desktop->settingsBoolean(schema, key) : std::nullopt;
}

std::optional<bool> animationsEnabled(ModuleLoader module) {
    return boolean("org.gnome.desktop.interface", "enable-animations", module);
}

} // namespace tolva::GnomeSettings
