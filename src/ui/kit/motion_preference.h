#pragma once

#include "platform/gnome_settings.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <chrono>
#include <optional>
#include <thread>

namespace tolva {

// Whether the desktop asks for less motion: GNOME's "enable-animations" of
// org.gnome.desktop.interface turned off. Motion is allowed where that schema
// is not installed, and without the desktop module that reads it. Read afresh
// each time a motion starts, so a change on the desktop takes effect with the
// next one. GUI thread.
class MotionPreference {
public:
    // How long the first read waits for the answer read ahead.
    static constexpr std::chrono::milliseconds kReadAheadBound{500};

    // The desktop's.
    static MotionPreference& shared();

    explicit MotionPreference(GnomeSettings::ModuleLoader module = GnomeDesktopModule::loaded);

    bool reduceMotion() const;

    // The first read, made on a thread of its own once the window is shown, where
    // the desktop module is loaded too: the splash's first frame needs the answer,
    // and neither loading the module nor reading the setting then waits on the
    // GUI thread.
    // While it runs, the preference's first reads wait for its answer, up to
    // kReadAheadBound in all; past that they allow motion rather than wait on the
    // module. The first read after its answer takes it, later ones read afresh.
    // Destroying it waits for the thread, so it must not outlive its preference.
    class ReadAhead {
    public:
        explicit ReadAhead(MotionPreference& preference);
        ~ReadAhead();
        ReadAhead(const ReadAhead&) = delete;
        ReadAhead& operator=(const ReadAhead&) = delete;

    private:
        std::thread thread_;
    };

private:
    // Whether to reduce motion, as a read takes it from the read ahead; none when
    // it has nothing to give and the read is made afresh.
    std::optional<bool> fromReadAhead() const;

    const GnomeSettings::ModuleLoader module_;

    enum class Ahead { none, reading, answered, taken };
    mutable QMutex mutex_;
    mutable QWaitCondition answered_;
    mutable Ahead ahead_ = Ahead::none;
    // Set by the first read that waits.
    mutable std::optional<QDeadlineTimer> aheadDeadline_;
    std::optional<bool> aheadAnimations_;
};

} // namespace tolva
