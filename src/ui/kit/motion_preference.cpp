/*
 * Answers from a background read while that has something to give, and otherwise asks GNOME
 * directly; a mutex and a wait condition join the two threads.
 */
#include "ui/kit/motion_preference.h"

#include <QMutexLocker>

namespace tolva {

MotionPreference& MotionPreference::shared() {
    static MotionPreference preference;
    return preference;
}

MotionPreference::MotionPreference(GnomeSettings::ModuleLoader module) : module_(module) {}

bool MotionPreference::reduceMotion() const {
    if (const std::optional<bool> ahead = fromReadAhead()) {
        return *ahead;
    }
    return !GnomeSettings::animationsEnabled(module_).value_or(true);
}

std::optional<bool> MotionPreference::fromReadAhead() const {
    const QMutexLocker lock(&mutex_);
    if (ahead_ == Ahead::reading) {
        // The deadline is set once and shared: if one read waits 300 ms, the next has 200 ms left.
        if (!aheadDeadline_) {
            aheadDeadline_ = QDeadlineTimer(kReadAheadBound);
        }
        // The loop guards against waking without an answer; a passed deadline makes wait() return
        // false.
        while (ahead_ == Ahead::reading && answered_.wait(&mutex_, *aheadDeadline_)) {
        }
    }
    switch (ahead_) {
    case Ahead::reading:
        // The module is still loading: a read now would wait for it.
        return false;
    case Ahead::answered:
        ahead_ = Ahead::taken;
        return !aheadAnimations_.value_or(true);
    case Ahead::none:
    case Ahead::taken:
        break;
    }
    return std::nullopt;
}

MotionPreference::ReadAhead::ReadAhead(MotionPreference& preference) {
    {
        // Set before the thread starts, so a read made straight afterwards waits.
        const QMutexLocker lock(&preference.mutex_);
        preference.ahead_ = Ahead::reading;
    }
    thread_ = std::thread([&preference] {
        // Read without the lock, so a waiting reader is held only by its timed wait.
        const std::optional<bool> animations = GnomeSettings::animationsEnabled(preference.module_);
        const QMutexLocker lock(&preference.mutex_);
        preference.aheadAnimations_ = animations;
        preference.ahead_ = Ahead::answered;
        preference.answered_.wakeAll();
    });
}

MotionPreference::ReadAhead::~ReadAhead() {
    thread_.join();
}

} // namespace tolva
