#pragma once

#include <map>
#include <optional>

namespace tolva {

// How the agent changes course once it is caught repeating itself.
enum class PivotStrategy { alternativeApproach, simplify, decompose, askUser, useAlternativeTool, readContext };

// Watches the agent's recent tool calls for repeated patterns and picks a pivot
// strategy when it finds one. GUI thread only.
class CognitiveLoopDetector {
public:
    struct Configuration {
        // How many recent actions a pattern is looked for in.
        int windowSize = 12;
        // How alike two actions must be (0 to 1) to count as a repeat.
        double similarityThreshold = 0.75;
        // How many repeats make a loop.
        int minCycleDetections = 3;
        // How many actions the history keeps.
        int maxHistorySize = 50;

        bool operator==(const Configuration&) const = default;
    };

    // Per strategy: how often it was tried and how often it helped.
    struct PivotTally {
        int successes = 0;
        int total = 0;

        bool operator==(const PivotTally&) const = default;
    };

    explicit CognitiveLoopDetector(Configuration configuration);
    CognitiveLoopDetector(const CognitiveLoopDetector&) = delete;
    CognitiveLoopDetector& operator=(const CognitiveLoopDetector&) = delete;

    const Configuration& configuration() const { return configuration_; }
    int pivotCount() const { return pivotCount_; }
    const std::optional<PivotStrategy>& lastPivotStrategy() const { return lastPivotStrategy_; }
    const std::map<PivotStrategy, PivotTally>& pivotSuccessRate() const { return pivotSuccessRate_; }

private:
    Configuration configuration_;
    int pivotCount_ = 0;
    std::optional<PivotStrategy> lastPivotStrategy_;
    std::map<PivotStrategy, PivotTally> pivotSuccessRate_;
};

} // namespace tolva
