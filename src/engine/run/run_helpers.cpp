/*
 * Builds the helpers that runs share, passing the clock to both the stream metrics and the
 * regression tracker; helpers not named in the initializer list are default-constructed.
 */
#include "engine/run/run_helpers.h"

namespace tolva {

RunHelpers::RunHelpers(Clock& clock, GitCommandRunner& git, const QString& confidenceHistoryFilePath,
                       UserDefaults& defaults, AdversarialReviewer& reviewer)
    : streamMetrics(clock),
      cognitiveLoopDetector(CognitiveLoopDetector::Configuration{
          .windowSize = 12, .similarityThreshold = 0.75, .minCycleDetections = 3, .maxHistorySize = 50}),
      confidenceCalibration(confidenceHistoryFilePath), adversarialReview(defaults, reviewer),
      regressionTracker(git, clock) {}

} // namespace tolva
