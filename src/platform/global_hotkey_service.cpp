/*
 * Turns presses of Space reported by a desktop-wide key source into one action when two qualifying
 * presses come close together. The service asks for the X11 source if it was given none, starts
 * it, and receives each press in handleSpace, which filters it through DoubleTapJudge before
 * running the action. The stored switch decides whether start() does anything, while isListening_
 * records whether the source is really running.
 */
#include "platform/global_hotkey_service.h"

#include "os/tolva_logger.h"

namespace tolva {

bool DoubleTapJudge::counts(const SpacePress& press) {
    return press.control && !press.alt && !press.super;
}

bool DoubleTapJudge::press(std::uint32_t time) {
    // Unsigned difference: right across the server clock's wrap as well.
    if (last_ && std::chrono::milliseconds(static_cast<std::uint32_t>(time - *last_)) < kWindow) {
        // Forgetting the pair keeps a third press from completing another one. Presses at 1000 and
        // 1399 make a pair; at 1000 and 1400 they do not, and 1400 becomes the new first press.
        last_.reset();
        return true;
    }
    last_ = time;
    return false;
}

GlobalHotkeyService::GlobalHotkeyService(UserDefaults& defaults, std::unique_ptr<GlobalKeySource> source,
                                         QObject* parent)
    : QObject(parent), defaults_(defaults), source_(std::move(source)),
      isEnabled_(defaults.boolean(kEnabledKey).value_or(true)) {}

GlobalHotkeyService::~GlobalHotkeyService() {
    stopListening();
}

void GlobalHotkeyService::setIsEnabled(bool enabled) {
    const bool changed = enabled != isEnabled_;
    // Set before start(), which returns at once while the switch is off.
    isEnabled_ = enabled;
    defaults_.set(kEnabledKey, enabled);
    if (enabled) {
        start();
    } else {
        stopListening();
    }
    if (changed) {
        Q_EMIT isEnabledChanged(enabled);
    }
}

void GlobalHotkeyService::start() {
    if (!isEnabled_ || isListening_) {
        return;
    }
    if (!source_) {
        source_ = x11Source();
    }
    if (!source_) {
        qCWarning(TolvaLogger::general).noquote() << kNoKeyAccess;
        return;
    }
    // On failure isListening_ stays false, so a later start() tries again.
    if (!source_->start([this](const SpacePress& press) { handleSpace(press); })) {
        qCWarning(TolvaLogger::general) << "GlobalHotkeyService: failed to start listening to the keyboard";
        return;
    }
    isListening_ = true;
    qCInfo(TolvaLogger::general) << "GlobalHotkeyService: listening for a double Ctrl+Space";
    Q_EMIT isListeningChanged(true);
}

void GlobalHotkeyService::stopListening() {
    if (!isListening_) {
        return;
    }
    source_->stop();
    isListening_ = false;
    Q_EMIT isListeningChanged(false);
}

void GlobalHotkeyService::handleSpace(const SpacePress& press) {
    ++spacePressesHeard_;
    if (!DoubleTapJudge::counts(press) || !judge_.press(press.time)) {
        return;
    }
    qCInfo(TolvaLogger::general) << "GlobalHotkeyService: double Ctrl+Space activated";
    if (onActivate_) {
        onActivate_();
    }
}

} // namespace tolva

#include "moc_global_hotkey_service.cpp"
