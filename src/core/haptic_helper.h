#pragma once

#include "os/haptic_feedback_performer.h"
#include "os/user_defaults.h"

#include <QString>

namespace tolva {

// Short haptic feedback at a few user-visible moments, which the user can switch
// off with the Boolean setting "HapticFeedbackEnabled" (absent means on).
class HapticHelper {
public:
    inline static const QString kEnabledKey = QStringLiteral("HapticFeedbackEnabled");

    HapticHelper(const UserDefaults& defaults, HapticFeedbackPerformer& performer);

    // Over UserDefaults::standard() and HapticFeedbackPerformer::shared().
    static const HapticHelper& shared();

    void error() const;   // an error message is shown
    void success() const; // tool calls completed
    void impact() const;  // the send or stop button was pressed

private:
    void play(HapticPattern pattern) const;

    const UserDefaults& defaults_;
    HapticFeedbackPerformer& performer_;
};

} // namespace tolva
