#pragma once

#include "brain/confidence_calibration.h"
#include "brain/intent_continuity_service.h"
#include "brain/temporal_code_intelligence_service.h"
#include "engine/chat_services.h"
#include "engine/system_prompt_sources.h"
#include "os/clock.h"

namespace tolva {

// The context-intelligence layer as the chat engine meets it: at the start of a
// run it starts the history analysis and reloads the project's intents, and each
// prompt reads the published snapshot, the active intent and the confidence
// alert. The intents and the calibration are the view model's own, so they are
// attached once the view model exists; until then the layer has neither.
class ContextIntelligenceLayer final : public ContextPromptSource, public ContextIntelligence {
public:
    ContextIntelligenceLayer(TemporalCodeIntelligenceService& temporal, const Clock& clock)
        : temporal_(temporal), clock_(clock) {}
    ContextIntelligenceLayer(const ContextIntelligenceLayer&) = delete;
    ContextIntelligenceLayer& operator=(const ContextIntelligenceLayer&) = delete;

    void attach(IntentContinuityService& intents, const ConfidenceCalibration& confidence);

    std::optional<TemporalSnapshotSummary> temporalSnapshot(qint64 maxTokens) const override;
    std::optional<QString> activeIntentPromptFragment() const override;
    std::optional<QString> lowConfidencePromptFragment() const override;

    // Not awaited: the run goes on while the history is read.
    void analyzeHistory(const QString& workingDirectory) override;
    void loadIntents(const QString& workingDirectory) override;

private:
    TemporalCodeIntelligenceService& temporal_;
    const Clock& clock_;
    IntentContinuityService* intents_ = nullptr;
    const ConfidenceCalibration* confidence_ = nullptr;
};

} // namespace tolva
