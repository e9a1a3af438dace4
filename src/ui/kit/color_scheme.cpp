/*
 * Turns a light or dark preference into a full Qt palette. Each scheme is a constant table of ten
 * colours, which one shared function spreads over the palette's roles, deriving the placeholder
 * and disabled text from the normal text; without a preference the caller's palette is returned.
 */
#include "ui/kit/color_scheme.h"

#include <QColor>

namespace tolva {

namespace {

// The tables name their fields, and a field left out of one would be an invalid QColor without an
// error.
struct SchemeColors {
    QColor window;
    QColor windowText;
    QColor base;
    QColor alternateBase;
    QColor button;
    QColor text;
    QColor mid;
    QColor highlight;
    QColor highlightedText;
    QColor link;
};

QPalette paletteOf(const SchemeColors& c) {
    // This constructor works out the roles that are not set below, such as Light and Dark, from
    // these two colours.
    QPalette palette(c.button, c.window);
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.windowText);
    palette.setColor(QPalette::Base, c.base);
    palette.setColor(QPalette::AlternateBase, c.alternateBase);
    palette.setColor(QPalette::Button, c.button);
    palette.setColor(QPalette::ButtonText, c.text);
    palette.setColor(QPalette::Text, c.text);
    palette.setColor(QPalette::ToolTipBase, c.base);
    palette.setColor(QPalette::ToolTipText, c.text);
    palette.setColor(QPalette::Mid, c.mid);
    palette.setColor(QPalette::Highlight, c.highlight);
    palette.setColor(QPalette::HighlightedText, c.highlightedText);
    palette.setColor(QPalette::Link, c.link);
    // Half transparent, so it blends with what lies beneath: in the light scheme 0x1D over the
    // 0xFF base comes out near 0x8E.
    QColor placeholder = c.text;
    placeholder.setAlphaF(0.5F);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    QColor disabled = c.text;
    disabled.setAlphaF(0.35F);
    // Has to follow the calls above: setColor() without a group writes the disabled group too, and
    // would put the full-strength text back.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

constexpr SchemeColors kLight{
    .window = QColor(0xEC, 0xEC, 0xEC),
    .windowText = QColor(0x1D, 0x1D, 0x1F),
    .base = QColor(0xFF, 0xFF, 0xFF),
    .alternateBase = QColor(0xF4, 0xF5, 0xF5),
    .button = QColor(0xFF, 0xFF, 0xFF),
    .text = QColor(0x1D, 0x1D, 0x1F),
    .mid = QColor(0xC6, 0xC6, 0xC8),
    .highlight = QColor(0x3D, 0x7F, 0xE0),
    .highlightedText = QColor(0xFF, 0xFF, 0xFF),
    .link = QColor(0x1F, 0x6F, 0xD1),
};

constexpr SchemeColors kDark{
    .window = QColor(0x1F, 0x1F, 0x21),
    .windowText = QColor(0xEC, 0xEC, 0xEE),
    .base = QColor(0x1A, 0x1A, 0x1C),
    .alternateBase = QColor(0x26, 0x26, 0x28),
    .button = QColor(0x2A, 0x2A, 0x2C),
    .text = QColor(0xEC, 0xEC, 0xEE),
    .mid = QColor(0x48, 0x48, 0x4A),
    .highlight = QColor(0x2F, 0x6B, 0xC8),
    .highlightedText = QColor(0xFF, 0xFF, 0xFF),
    .link = QColor(0x5A, 0xA2, 0xF5),
};

} // namespace

QPalette appearancePalette(std::optional<ColorScheme> scheme, const QPalette& desktopPalette) {
    if (!scheme) {
        return desktopPalette;
    }
    return paletteOf(*scheme == ColorScheme::light ? kLight : kDark);
}

} // namespace tolva
