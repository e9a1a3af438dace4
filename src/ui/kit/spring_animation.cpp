#include "ui/kit/spring_animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolva {

namespace {

double naturalFrequency(double response) {
    return 2 * std::numbers::pi / response;
}

} // namespace

double SpringAnimation::progress(double seconds) const {
    if (seconds <= 0) {
        return 0;
    }
    const double omega = naturalFrequency(response);
    const double zeta = dampingFraction;
    const double decay = std::exp(-zeta * omega * seconds);
    if (zeta >= 1) {
        // Critically damped (an overdamped spring is treated the same way).
        return 1 - decay * (1 + omega * seconds);
    }
    const double dampedOmega = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(dampedOmega * seconds) +
                        zeta * omega / dampedOmega * std::sin(dampedOmega * seconds));
}

std::chrono::milliseconds SpringAnimation::settlingDuration() const {
    // The time at which the decay envelope e^(-ζωt) falls to a thousandth.
    const double seconds = std::log(1000.0) / (std::min(dampingFraction, 1.0) * naturalFrequency(response));
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

} // namespace tolva
