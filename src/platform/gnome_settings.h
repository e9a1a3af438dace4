#pragma once

#include <optional>

namespace tolva::GnomeSettings {

// A Boolean of the desktop's settings (GSettings, as GNOME keeps them), read
// afresh on every call; none where the schema or the key is not installed.
std::optional<bool> boolean(const char* schema, const char* key);

// "org.gnome.desktop.interface enable-animations": whether the desktop allows
// motion in its windows.
std::optional<bool> animationsEnabled();

} // namespace tolva::GnomeSettings
