#pragma once

#include "ui/kit/theme_color.h"

namespace tolva {

// Colours that do not change with the theme: success marks (finished tool
// calls, passing builds), warnings and connection states, and text that follows
// the platform's foreground rather than the theme. Distinct from the palette
// tokens of the same names.
namespace Color {
ThemeColor textPrimary();
ThemeColor textSecondary();
ThemeColor accentGreen();
ThemeColor accentOrange();
} // namespace Color

} // namespace tolva
