#pragma once

#include "core/raw_enum.h"
#include "os/clock.h"
#include "os/date.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace tolva {

// How the agent changes course once it is caught repeating itself.
enum class PivotStrategy {
    alternativeApproach,
    simplify,
    decompose,
    askUser,
    useAlternativeTool,
    readContext
};

template<> struct RawValues<PivotStrategy> {
    static constexpr std::pair<PivotStrategy, std::u16string_view> table[] = {
        {PivotStrategy::alternativeApproach, u"alternativeApproach"},
        {PivotStrategy::simplify, u"simplify"},
        {PivotStrategy::decompose, u"decompose"},
        {PivotStrategy::askUser, u"askUser"},
        {PivotStrategy::useAlternativeTool, u"useAlternativeTool"},
        {PivotStrategy::readContext, u"readContext"},
    };
};

// One tool call as the detector remembers it: hashes instead of the texts, so
// the history stays small.
struct ActionFingerprint {
    QString toolName;
    QString argsHash;
    QString resultHash;
    bool wasError = false;
    // Not used by the analysis.
    Date timestamp;

    bool operator==(const ActionFingerprint&) const = default;

    // 0 to 1: 0.4 for the tool, 0.35 for the arguments, 0.15 for the result and
    // 0.1 for the error flag, each when they agree.
    double similarity(const ActionFingerprint& other) const;
};

// One loop found in a run.
struct LoopPattern {
    QUuid id;
    // The repeated calls: the repetitions of the cycle, or the failures of a burst.
    QList<ActionFingerprint> fingerprints;
    // Calls in one turn of the loop; 1 for a burst of failures.
    int cycleLength = 1;
    // 0 to 1: how much of the window the loop covers.
    double confidence = 0;
    Date detectedAt;

    bool operator==(const LoopPattern&) const = default;
};

// Watches the agent's recent tool calls for repeated patterns and picks a pivot
// strategy when it finds one. The history describes one run and is cleared by
// reset(); how well each strategy worked is kept for the detector's life (it is
// never stored). GUI thread only.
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

    // Arguments and results are cut to this many characters before hashing.
    static constexpr qsizetype kHashedCharacters = 500;

    explicit CognitiveLoopDetector(Configuration configuration, Clock& clock = Clock::system());
    CognitiveLoopDetector(const CognitiveLoopDetector&) = delete;
    CognitiveLoopDetector& operator=(const CognitiveLoopDetector&) = delete;

    const Configuration& configuration() const { return configuration_; }
    // Oldest first.
    const QList<ActionFingerprint>& history() const { return history_; }
    // In order of detection.
    const QList<LoopPattern>& detectedLoops() const { return detectedLoops_; }
    int pivotCount() const { return pivotCount_; }
    int totalPivots() const { return pivotCount_; }
    const std::optional<PivotStrategy>& lastPivotStrategy() const { return lastPivotStrategy_; }
    const std::map<PivotStrategy, PivotTally>& pivotSuccessRate() const { return pivotSuccessRate_; }

    // Records one call and looks at the recent window. While the repeated calls
    // stay in the window each further call is reported again, as a further pivot.
    std::optional<PivotStrategy> recordAction(const QString& toolName, const QString& arguments,
                                              const QString& result, bool wasError);
    // Credits the run's last pivot strategy (none: nothing happens).
    void recordPivotOutcome(bool success);
    // Starts a new run; the strategies' tally stays.
    void reset();

    // The first 8 bytes of the SHA-256 digest of the UTF-8 text, in lower-case hex.
    static QString stableHash(const QString& text);

private:
    std::optional<LoopPattern> analyzeWindow() const;
    PivotStrategy chooseStrategy(const LoopPattern& pattern) const;
    double successRate(PivotStrategy strategy) const;

    Configuration configuration_;
    Clock& clock_;
    QList<ActionFingerprint> history_;
    QList<LoopPattern> detectedLoops_;
    int pivotCount_ = 0;
    std::optional<PivotStrategy> lastPivotStrategy_;
    std::map<PivotStrategy, PivotTally> pivotSuccessRate_;
};

} // namespace tolva
