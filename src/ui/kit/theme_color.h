#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

namespace tolva {

// One colour a view draws with: either a fixed sRGB colour or a role of the
// window's palette, so that the adaptive themes follow the window's light or dark
// appearance. Either way it may carry an extra opacity. A plain value; resolving
// it against a palette is a lookup and a multiply.
class ThemeColor {
public:
    // An opaque colour from its 0xRRGGBB value.
    static constexpr ThemeColor hex(std::uint32_t rgb) {
        return ThemeColor(QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                                 static_cast<int>(rgb & 0xFF)),
                          QPalette::NoRole, 1.0F);
    }
    static constexpr ThemeColor fixed(QColor color) { return ThemeColor(color, QPalette::NoRole, 1.0F); }
    static constexpr ThemeColor platform(QPalette::ColorRole role) {
        return ThemeColor(QColor(), role, 1.0F);
    }

    // The same colour with its opacity multiplied by `factor`.
    constexpr ThemeColor opacity(float factor) const { return ThemeColor(color_, role_, opacity_ * factor); }

    constexpr bool isAdaptive() const { return role_ != QPalette::NoRole; }
    // The palette role of an adaptive colour; NoRole for a fixed one.
    constexpr QPalette::ColorRole role() const { return role_; }
    // The colour of a fixed colour before its opacity; invalid for an adaptive one.
    constexpr QColor baseColor() const { return color_; }
    constexpr float opacityFactor() const { return opacity_; }

    // The colour in the given appearance (a fixed colour ignores it): the
    // palette of the view that draws it, which follows the theme.
    QColor resolved(const QPalette& appearance) const;

    bool operator==(const ThemeColor&) const = default;

private:
    constexpr ThemeColor(QColor color, QPalette::ColorRole role, float opacity)
        : color_(color), role_(role), opacity_(opacity) {}

    QColor color_;
    QPalette::ColorRole role_;
    float opacity_;
};

// The platform's adaptive colours, as roles of the window palette. The
// foreground styles are the window text at reduced opacity so that they stay
// legible on every background the palette pairs them with.
namespace PlatformColor {
inline constexpr ThemeColor windowBackground = ThemeColor::platform(QPalette::Window);
inline constexpr ThemeColor controlBackground = ThemeColor::platform(QPalette::Button);
inline constexpr ThemeColor textBackground = ThemeColor::platform(QPalette::Base);
inline constexpr ThemeColor separator = ThemeColor::platform(QPalette::WindowText).opacity(0.12F);
inline constexpr ThemeColor primaryForeground = ThemeColor::platform(QPalette::WindowText);
inline constexpr ThemeColor secondaryForeground = ThemeColor::platform(QPalette::WindowText).opacity(0.55F);
inline constexpr ThemeColor white = ThemeColor::hex(0xFFFFFF);
} // namespace PlatformColor

} // namespace tolva
