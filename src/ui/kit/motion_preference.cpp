#include "ui/kit/motion_preference.h"

#include "platform/gnome_settings.h"

namespace tolva {

MotionPreference& MotionPreference::shared() {
    static MotionPreference preference;
    return preference;
}

bool MotionPreference::reduceMotion() const {
    return !GnomeSettings::animationsEnabled().value_or(true);
}

} // namespace tolva
