#pragma once

namespace tolva {

// Whether the desktop asks for less motion: GNOME's "enable-animations" read
// through gsettings where its schema is installed; off everywhere else.
bool systemPrefersReducedMotion();

} // namespace tolva
