#pragma once

#include "os/gnome_desktop/gnome_desktop_module.h"

#include <optional>

namespace tolva::GnomeSettings {

// Where GSettings is read: the GNOME desktop module, or a test's stand-in for a
// missing one.
using ModuleLoader = const GnomeDesktopModule* (*)();

// A Boolean of the desktop's settings (GSettings, as GNOME keeps them), read
// afresh on every call, on the calling thread; none where the schema or the key
// is not installed, or without the module.
std::optional<bool> boolean(const char* schema, const char* key,
                            ModuleLoader module = GnomeDesktopModule::loaded);

// "org.gnome.desktop.interface enable-animations": whether the desktop allows
// motion in its windows.
std::optional<bool> animationsEnabled(ModuleLoader module = GnomeDesktopModule::loaded);

} // namespace tolva::GnomeSettings
