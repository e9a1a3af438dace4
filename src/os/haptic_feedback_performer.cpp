/*
 * Hands callers one process-wide performer, made at the first call of shared(), whose perform()
 * ignores the pattern.
 */
#include "os/haptic_feedback_performer.h"

namespace tolva {

namespace {
class NoHapticFeedback final : public HapticFeedbackPerformer {
public:
    void perform(HapticPattern) override {}
};
} // namespace

HapticFeedbackPerformer& HapticFeedbackPerformer::shared() {
    static NoHapticFeedback performer;
    return performer;
}

} // namespace tolva
