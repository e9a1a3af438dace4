#pragma once

#include "ui/kit/accent_color_option.h"
#include "ui/kit/app_theme.h"
#include "ui/kit/theme_color.h"

namespace tolva {

// The colour tokens every view draws with, for one theme and accent. `system`,
// `light` and `dark` use the window's adaptive colours with the user's accent;
// every other theme has fixed colours and its own accent (`graphite` maps the
// user's accent onto four of its own). Each token is a constant lookup, cheap
// enough to read many times per frame.
struct ThemePalette {
    AppTheme theme = AppTheme::slate;
    AccentColorOption accent = AccentColorOption::purple;

    // Window content, chat column, message list, empty states, panels.
    ThemeColor bgDark() const;
    // Side bars and bars: conversation side bar, status bar, toolbars, panel strip.
    ThemeColor bgSidebar() const;
    // Cards, chips and small overlays.
    ThemeColor bgCard() const;
    // Raised controls: buttons, input shells, table headers, timeline entries.
    ThemeColor bgElevated() const;
    // Text fields, rows and search fields.
    ThemeColor bgInput() const;
    ThemeColor borderSubtle() const;
    ThemeColor borderCrisp() const;
    ThemeColor textPrimary() const;
    ThemeColor textSecondary() const;
    ThemeColor textMuted() const;
    // Selections, highlights, accent buttons.
    ThemeColor effectiveAccent() const;
    ThemeColor effectiveAccentDarkVariant() const;
    ThemeColor effectiveAccentLightVariant() const;

    bool operator==(const ThemePalette&) const = default;
};

} // namespace tolva
