/*
 * Holds the rules behind a suggestion's icon, urgency and state. Raw scores enter through
 * fromScore() and are rescaled by adjusted(); both limit the result to 0...100 and derive the tier
 * from that final score, so the two fields agree. State comparison looks only at the value that
 * belongs to the current kind.
 */
#include "proactive/proactive_suggestion.h"

#include <algorithm>
#include <cmath>

namespace tolva {

QString iconOf(ProactiveSuggestionType type) {
    using T = ProactiveSuggestionType;
    // There is no default label, so a compiler can warn when a new kind lacks an icon. A value
    // outside the enum falls through to the empty string.
    switch (type) {
    case T::uncommittedChanges:
        return QStringLiteral("arrow.triangle.branch");
    case T::testFailure:
        return QStringLiteral("xmark.circle");
    case T::dependencyAlert:
        return QStringLiteral("exclamationmark.shield");
    case T::contextSwitch:
        return QStringLiteral("arrow.left.arrow.right");
    case T::codeReview:
        return QStringLiteral("doc.text.magnifyingglass");
    case T::branchStale:
        return QStringLiteral("clock.arrow.circlepath");
    case T::endOfDayReview:
        return QStringLiteral("sun.horizon");
    case T::morningBrief:
        return QStringLiteral("sunrise");
    case T::focusReminder:
        return QStringLiteral("timer");
    case T::relatedMemory:
        return QStringLiteral("brain.head.profile");
    case T::meetingPrep:
        return QStringLiteral("calendar");
    case T::commitAfterTests:
        return QStringLiteral("checkmark.circle");
    case T::pushAfterCommit:
        return QStringLiteral("arrow.up.circle");
    case T::reviewAfterManyEdits:
        return QStringLiteral("eye");
    case T::runTests:
        return QStringLiteral("checkmark.diamond");
    case T::runBuild:
        return QStringLiteral("hammer");
    case T::commitChanges:
        return QStringLiteral("vault");
    case T::fixErrors:
        return QStringLiteral("exclamationmark.triangle");
    case T::fixLint:
        return QStringLiteral("paintbrush");
    case T::reviewCode:
        return QStringLiteral("eye");
    }
    return {};
}

// Each bound belongs to the higher tier: 80 is critical, 79 high, 60 high, 59 medium, 40 medium,
// 39 low. The score is not clamped here.
UrgencyLevel::Tier UrgencyLevel::tierOf(int score) {
    if (score >= 80) {
        return Tier::critical;
    }
    if (score >= 60) {
        return Tier::high;
    }
    if (score >= 40) {
        return Tier::medium;
    }
    return Tier::low;
}

UrgencyLevel UrgencyLevel::fromScore(int score) {
    const int clamped = std::clamp(score, 0, 100);
    return {clamped, tierOf(clamped)};
}

// A score of 50 with factor 1.5 gives 75, which moves it from medium to high.
UrgencyLevel UrgencyLevel::adjusted(float factor) const {
    const float product = static_cast<float>(score) * factor;
    // Infinity and NaN must be caught before the cast to int, which is undefined for them. NaN
    // fails the comparison with zero and so ends at score 0.
    if (!std::isfinite(product)) {
        return product > 0 ? UrgencyLevel{100, Tier::critical} : UrgencyLevel{0, Tier::low};
    }
    const float truncated = std::trunc(product);
    // The value is whole by now, so above 99 means 100 or more: 80 times 1.25 is capped at 100,
    // while a product of 99.9 has become 99 and stays high.
    if (truncated > 99.0f) {
        return {100, Tier::critical};
    }
    if (truncated < 0.0f) {
        return {0, Tier::low};
    }
    const int n = static_cast<int>(truncated);
    return {n, tierOf(n)};
}

bool SuggestionState::isFinishing() const {
    return kind == Kind::accepted || kind == Kind::dismissed || kind == Kind::expired ||
           kind == Kind::chained;
}

bool SuggestionState::operator==(const SuggestionState& other) const {
    if (kind != other.kind) {
        return false;
    }
    // Fields the kind does not use are ignored, so two pending states are equal even if their
    // channel strings differ.
    switch (kind) {
    case Kind::dispatched:
        return channel == other.channel;
    case Kind::snoozed:
        return until == other.until;
    case Kind::chained:
        return nextId == other.nextId;
    default:
        return true;
    }
}

} // namespace tolva
