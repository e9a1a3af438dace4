#pragma once

#include <functional>

namespace tolva {

// A setting that turns a running service on or off: reading it asks the
// service, and flipping it stores the value and starts or stops the service at
// once. Empty: the control is not offered.
struct ServiceSwitch {
    std::function<bool()> isOn;
    std::function<void(bool on)> setOn;

    explicit operator bool() const { return isOn && setOn; }
};

// What the Perception & Autonomy card switches besides the brain flags: the
// desktop monitor's three sources, the proactive engine and the adversarial
// review of full-stack runs.
struct PerceptionSwitches {
    ServiceSwitch appTracking;
    ServiceSwitch clipboard;
    ServiceSwitch windowTitles;
    ServiceSwitch proactiveEngine;
    ServiceSwitch adversarialReview;
};

} // namespace tolva
