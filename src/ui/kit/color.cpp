/*
 * The text colours hand on the platform's foreground roles, while the accents wrap constant RGB
 * values with channels from 0 to 1.
 */
#include "ui/kit/color.h"

namespace tolva::Color {

ThemeColor textPrimary() {
    return PlatformColor::primaryForeground;
}

ThemeColor textSecondary() {
    return PlatformColor::secondaryForeground;
}

ThemeColor accentGreen() {
    return ThemeColor::fixed(QColor::fromRgbF(0.22F, 0.875F, 0.604F));
}

ThemeColor accentOrange() {
    return ThemeColor::fixed(QColor::fromRgbF(1.0F, 0.6F, 0.2F));
}

} // namespace tolva::Color
