/*
 * Maps each accent option to a fixed colour, written as red, green and blue fractions from 0 to 1.
 */
#include "ui/kit/accent_color_option.h"

namespace tolva {

QColor color(AccentColorOption accent) {
    switch (accent) {
    case AccentColorOption::purple:
        return QColor::fromRgbF(0.561F, 0.337F, 1.0F);
    case AccentColorOption::blue:
        return QColor::fromRgbF(0.243F, 0.533F, 0.976F);
    case AccentColorOption::green:
        return QColor::fromRgbF(0.22F, 0.78F, 0.49F);
    case AccentColorOption::orange:
        return QColor::fromRgbF(1.0F, 0.584F, 0.2F);
    case AccentColorOption::pink:
        return QColor::fromRgbF(0.937F, 0.325F, 0.537F);
    case AccentColorOption::teal:
        return QColor::fromRgbF(0.22F, 0.71F, 0.71F);
    case AccentColorOption::amber:
        return QColor::fromRgbF(1.0F, 0.749F, 0.0F);
    }
    // Reached only by a value outside the enumerators; the default QColor it returns is invalid,
    // which isValid() reveals.
    return {};
}

} // namespace tolva
