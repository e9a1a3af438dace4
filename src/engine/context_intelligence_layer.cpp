/*
 * Answers the prompt's questions about a project by asking three services and passing on what they
 * hold now, with none wherever there is nothing to tell. The history service is there from
 * construction, while the intents and the calibration come through attach().
 */
#include "engine/context_intelligence_layer.h"

namespace tolva {

void ContextIntelligenceLayer::attach(IntentContinuityService& intents,
                                      const ConfidenceCalibration& confidence) {
    // Only the addresses are kept, so both objects must outlive their use here.
    intents_ = &intents;
    confidence_ = &confidence;
}

std::optional<TemporalSnapshotSummary> ContextIntelligenceLayer::temporalSnapshot(qint64 maxTokens) const {
    const std::optional<TemporalSnapshot>& snapshot = temporal_.snapshot();
    if (!snapshot) {
        return std::nullopt;
    }
    return TemporalSnapshotSummary{snapshot->workingDirectory,
                                   snapshot->promptSummary(maxTokens, clock_.now())};
}

std::optional<QString> ContextIntelligenceLayer::activeIntentPromptFragment() const {
    // The pointer is tested first, so an unattached layer and a project without an active intent
    // both give none.
    if (!intents_ || !intents_->activeIntent()) {
        return std::nullopt;
    }
    return intents_->activeIntent()->promptFragment(clock_.now());
}

std::optional<QString> ContextIntelligenceLayer::lowConfidencePromptFragment() const {
    return confidence_ ? confidence_->lowConfidencePromptFragment() : std::nullopt;
}

void ContextIntelligenceLayer::analyzeHistory(const QString& workingDirectory) {
    // Eager: the task runs on by itself, and the service guards its own lifetime.
    QCoro::Task<> analysis = temporal_.analyze(workingDirectory);
    (void)analysis;
}

void ContextIntelligenceLayer::loadIntents(const QString& workingDirectory) {
    if (intents_) {
        intents_->load(workingDirectory);
    }
}

} // namespace tolva
