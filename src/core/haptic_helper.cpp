#include "core/haptic_helper.h"

namespace tolva {

HapticHelper::HapticHelper(const UserDefaults& defaults, HapticFeedbackPerformer& performer)
    : defaults_(defaults), performer_(performer) {}

const HapticHelper& HapticHelper::shared() {
    static const HapticHelper helper(UserDefaults::standard(), HapticFeedbackPerformer::shared());
    return helper;
}

void HapticHelper::error() const {
    play(HapticPattern::generic);
}

void HapticHelper::success() const {
    play(HapticPattern::levelChange);
}

void HapticHelper::impact() const {
    play(HapticPattern::alignment);
}

void HapticHelper::play(HapticPattern pattern) const {
    // Only an explicit Boolean false switches feedback off; a value of another type
    // counts as absent.
    const std::optional<bool> enabled = defaults_.boolean(kEnabledKey);
    if (enabled.has_value() && !*enabled) {
        return;
    }
    performer_.perform(pattern);
}

} // namespace tolva
