#pragma once

#include <chrono>

namespace tolva {

// A spring that carries a value from 0 to 1: `response` is the period of the
// undamped oscillation, `dampingFraction` the damping ratio (1 settles without
// overshoot, less overshoots), `blendDuration` how long a retargeted animation
// blends from the old curve into the new one.
struct SpringAnimation {
    double response;
    double dampingFraction;
    double blendDuration;

    // Where the value stands `seconds` after the start; 0 before it, and
    // settling at 1.
    double progress(double seconds) const;
    // When the motion's decay has fallen to a thousandth of the distance;
    // animations of widgets run for this long.
    std::chrono::milliseconds settlingDuration() const;

    bool operator==(const SpringAnimation&) const = default;
};

// The shared animations: `spring` for expanding and collapsing sections,
// `springSnap` for the apply, reject and undo actions of code blocks.
namespace Anim {
inline constexpr SpringAnimation spring{.response = 0.35, .dampingFraction = 0.85, .blendDuration = 0};
inline constexpr SpringAnimation springSnap{.response = 0.25, .dampingFraction = 0.75, .blendDuration = 0};
} // namespace Anim

} // namespace tolva
