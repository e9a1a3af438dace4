#pragma once

#include <array>
#include <optional>

namespace tolva {

// The wizard's steps in the order they are walked; the raw value is the position.
enum class OnboardingStep { welcome, provider, model, skills, appearance, security };

inline constexpr std::array<OnboardingStep, 6> kOnboardingSteps{
    OnboardingStep::welcome, OnboardingStep::provider,   OnboardingStep::model,
    OnboardingStep::skills,  OnboardingStep::appearance, OnboardingStep::security,
};

constexpr int rawValue(OnboardingStep step) {
    return static_cast<int>(step);
}

// None outside 0 to 5.
constexpr std::optional<OnboardingStep> onboardingStep(int raw) {
    if (raw < 0 || raw >= static_cast<int>(kOnboardingSteps.size())) {
        return std::nullopt;
    }
    return kOnboardingSteps[static_cast<std::size_t>(raw)];
}

constexpr std::optional<OnboardingStep> previous(OnboardingStep step) {
    return onboardingStep(rawValue(step) - 1);
}

constexpr std::optional<OnboardingStep> next(OnboardingStep step) {
    return onboardingStep(rawValue(step) + 1);
}

} // namespace tolva
