#pragma once

namespace tolva {

// Whether the desktop asks for less motion: GNOME's "enable-animations" of
// org.gnome.desktop.interface turned off. Motion is allowed where that schema
// is not installed. Read afresh each time a motion starts, so a change on the
// desktop takes effect with the next one. GUI thread.
class MotionPreference {
public:
    // The desktop's.
    static MotionPreference& shared();

    bool reduceMotion() const;
};

} // namespace tolva
