/*
 * Resolves a token to a drawable colour, scaling the alpha it has rather than replacing it.
 */
#include "ui/kit/theme_color.h"

namespace tolva {

QColor ThemeColor::resolved(const QPalette& appearance) const {
    QColor color = isAdaptive() ? appearance.color(role_) : color_;
    if (opacity_ != 1.0F) {
        color.setAlphaF(color.alphaF() * opacity_);
    }
    return color;
}

} // namespace tolva
