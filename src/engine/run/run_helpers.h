#pragma once

#include "brain/adversarial_review_engine.h"
#include "brain/causal_regression_tracker.h"
#include "brain/code_change.h"
#include "brain/cognitive_loop_detector.h"
#include "brain/confidence_calibration.h"
#include "brain/context_resolver.h"
#include "brain/git_command_runner.h"
#include "brain/intent_continuity_service.h"
#include "brain/outcome_ledger.h"
#include "engine/run/stream_metrics.h"
#include "os/clock.h"
#include "os/user_defaults.h"

#include <QList>
#include <QString>

namespace tolva {

// The per-run helpers of the guard and learning layers: every run of one chat
// works with the same ones, and what they learn (how well a pivot worked, how
// sure the agent may be, the project's intents and outcomes) outlives a run.
// The chat view model keeps them for its whole life; each run drives them.
// GUI thread only.
struct RunHelpers {
    // `git` and `reviewer` must outlive the helpers.
    RunHelpers(Clock& clock, GitCommandRunner& git, const QString& confidenceHistoryFilePath,
               UserDefaults& defaults, AdversarialReviewer& reviewer);

    StreamMetrics streamMetrics;
    ContextResolver contextResolver;
    CognitiveLoopDetector cognitiveLoopDetector;
    ConfidenceCalibration confidenceCalibration;
    AdversarialReviewEngine adversarialReview;
    CausalRegressionTracker regressionTracker;
    IntentContinuityService intentContinuity;
    OutcomeLedger outcomeLedger;
    // What the runs since the last send changed in the project's files: a
    // retry or a resumed run goes on from them, the review reads them.
    QList<CodeChange> codeChanges;
};

} // namespace tolva
