#pragma once

namespace tolva {

enum class HapticPattern { generic, levelChange, alignment };

// Haptic feedback of the input device. Linux desktops have none, so the shared
// performer does nothing; callers still run their branch.
class HapticFeedbackPerformer {
public:
    virtual ~HapticFeedbackPerformer() = default;
    virtual void perform(HapticPattern pattern) = 0;

    static HapticFeedbackPerformer& shared();
};

} // namespace tolva
