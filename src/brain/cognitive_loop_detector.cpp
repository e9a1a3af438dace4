/*
 * Notices when an agent's tool calls go round in circles and proposes another strategy. Each
 * recordAction() call adds a fingerprint to a bounded history, and analyzeWindow() then searches
 * the newest calls for a repeating block or, failing that, a burst of errors. A loop that is found
 * leads to a strategy, picked by how many pivots came before, the kind of loop and the past
 * success of each candidate. recordPivotOutcome() feeds that success rate and credits the latest
 * strategy, so it belongs after the pivot it judges.
 */
#include "brain/cognitive_loop_detector.h"

#include "core/graphemes.h"
#include "os/tolva_logger.h"

#include <QCryptographicHash>
#include <algorithm>
#include <array>

namespace tolva {

namespace {

// Similarity is summed in whole points (of 100) so that a mean exactly at the
// threshold is not lost to rounding.
constexpr int kToolPoints = 40;
// The four weights add up to kPointsPerUnit (40 + 35 + 15 + 10), which keeps similarity between 0
// and 1; change one and another must change with it.
constexpr int kArgumentPoints = 35;
constexpr int kResultPoints = 15;
constexpr int kErrorFlagPoints = 10;
constexpr double kPointsPerUnit = 100.0;
constexpr double kTolerance = 1e-9;

// A cycle must fill this share of the blocks that fit in the window.
constexpr double kMinCycleCoverage = 0.6;
// Failures must make more than this share of the window to count as a burst.
constexpr double kMinFailureShare = 0.7;

// The same tool with the same arguments, another result and the same error flag scores 40 + 35 +
// 10 = 85 points, a similarity of 0.85.
int similarityPoints(const ActionFingerprint& a, const ActionFingerprint& b) {
    return (a.toolName == b.toolName ? kToolPoints : 0) + (a.argsHash == b.argsHash ? kArgumentPoints : 0) +
           (a.resultHash == b.resultHash ? kResultPoints : 0) +
           (a.wasError == b.wasError ? kErrorFlagPoints : 0);
}

using Candidates = std::array<PivotStrategy, 3>;

// The order within each list matters, because chooseStrategy() keeps the earlier candidate on
// equal rates. Earlier pivots outweigh the kind of loop: the pattern is looked at only for the
// first one.
Candidates candidatesFor(int pivotsSoFar, const LoopPattern& pattern) {
    using enum PivotStrategy;
    if (pivotsSoFar >= 2) {
        return {askUser, simplify, decompose};
    }
    if (pivotsSoFar == 1) {
        return {decompose, simplify, alternativeApproach};
    }
    const QList<ActionFingerprint>& calls = pattern.fingerprints;
    const bool oneTool = std::all_of(calls.cbegin(), calls.cend(), [&](const ActionFingerprint& f) {
        return f.toolName == calls.first().toolName;
    });
    // Tested before the failures, so one tool that fails over and over is answered with another
    // tool rather than with reading more context.
    if (oneTool) {
        return {useAlternativeTool, readContext, alternativeApproach};
    }
    const bool allFailed =
        std::all_of(calls.cbegin(), calls.cend(), [](const ActionFingerprint& f) { return f.wasError; });
    if (allFailed) {
        return {readContext, decompose, simplify};
    }
    return {alternativeApproach, readContext, decompose};
}

} // namespace

double ActionFingerprint::similarity(const ActionFingerprint& other) const {
    return similarityPoints(*this, other) / kPointsPerUnit;
}

CognitiveLoopDetector::CognitiveLoopDetector(Configuration configuration, Clock& clock)
    : configuration_(configuration), clock_(clock) {}

// The first 8 bytes of the SHA-256 digest, as 16 hex digits. The same text gives the same hash in
// every process, unlike a seeded qHash.
QString CognitiveLoopDetector::stableHash(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
}

std::optional<PivotStrategy> CognitiveLoopDetector::recordAction(const QString& toolName,
                                                                 const QString& arguments,
                                                                 const QString& result, bool wasError) {
    // Only the first kHashedCharacters of arguments and result are hashed, so two long texts that
    // differ only after that point count as equal.
    history_.append(ActionFingerprint{
        toolName,
        stableHash(Graphemes::prefix(arguments, kHashedCharacters)),
        stableHash(Graphemes::prefix(result, kHashedCharacters)),
        wasError,
        clock_.now(),
    });
    // Drops the oldest calls. A maximum of zero or less empties the history, and no loop is ever
    // found.
    const qsizetype excess = history_.size() - std::max(configuration_.maxHistorySize, 0);
    if (excess > 0) {
        history_.remove(0, excess);
    }

    std::optional<LoopPattern> pattern = analyzeWindow();
    if (!pattern) {
        return std::nullopt;
    }
    // Chosen before pivotCount_ goes up, so the first loop sees a count of 0. The history is not
    // cleared, so a loop that goes on is reported again at the next call, and the third report
    // draws on the candidates that begin with askUser.
    const PivotStrategy strategy = chooseStrategy(*pattern);
    qCInfo(TolvaLogger::general,
           "CognitiveLoopDetector: Loop detected (cycle=%d, confidence=%s). Pivoting with strategy: %s",
           pattern->cycleLength, qUtf8Printable(QString::number(pattern->confidence, 'f', 2)),
           qUtf8Printable(rawValue(strategy)));
    detectedLoops_.append(std::move(*pattern));
    ++pivotCount_;
    lastPivotStrategy_ = strategy;
    return strategy;
}

std::optional<LoopPattern> CognitiveLoopDetector::analyzeWindow() const {
    const int repeats = std::max(configuration_.minCycleDetections, 1);
    const QList<ActionFingerprint> window =
        history_.mid(std::max<qsizetype>(history_.size() - std::max(configuration_.windowSize, 0), 0));
    const qsizetype n = window.size();
    // The newest block needs something to be compared with. With minCycleDetections at 3, fewer
    // than six calls give no verdict, not even for failures.
    if (n < 2 * repeats) {
        return std::nullopt;
    }

    // Short cycles are tried first, so A A A A is a cycle of 1, not of 2. The newest block is the
    // reference, and blocks before it are compared going back until one differs. For A B A B A B
    // with 3 repeats and A unlike B, length 1 stops at once; length 2 matches the blocks at 2 and
    // 0, which makes 3 repetitions.
    for (qsizetype length = 1; length <= n / repeats; ++length) {
        const qsizetype reference = n - length;
        qsizetype repetitions = 1;
        for (qsizetype start = reference - length; start >= 0; start -= length) {
            int points = 0;
            bool argumentsChanged = false;
            bool resultsChanged = false;
            for (qsizetype k = 0; k < length; ++k) {
                const ActionFingerprint& earlier = window[start + k];
                const ActionFingerprint& later = window[reference + k];
                points += similarityPoints(earlier, later);
                argumentsChanged = argumentsChanged || earlier.argsHash != later.argsHash;
                resultsChanged = resultsChanged || earlier.resultHash != later.resultHash;
            }
            // A block whose calls changed their arguments and got other results
            // is work going on (read, edit, run again), however alike its tools
            // make it score.
            if (points < configuration_.similarityThreshold * kPointsPerUnit * double(length) - kTolerance ||
                (argumentsChanged && resultsChanged)) {
                break;
            }
            ++repetitions;
        }
        // The inner division is whole: in a window of 10, three blocks of length 3 fit, so 2
        // repetitions cover 0.67 and pass, if two repeats suffice. At length 1, 6 of the 10 calls
        // are needed.
        const double coverage = double(repetitions) / double(n / length);
        if (repetitions >= repeats && coverage >= kMinCycleCoverage - kTolerance) {
            // The pattern holds only the repeated calls at the end of the window, not the older
            // ones that did not match.
            return LoopPattern{QUuid::createUuid(), window.mid(n - length * repetitions), int(length),
                               std::min(coverage, 1.0), clock_.now()};
        }
    }

    // Reached only when no cycle was found, so it catches failures that are unlike each other. In
    // a window of 10, 7 failures are not enough and 8 are. They need not be consecutive.
    QList<ActionFingerprint> failures;
    std::copy_if(window.cbegin(), window.cend(), std::back_inserter(failures),
                 [](const ActionFingerprint& f) { return f.wasError; });
    const double share = double(failures.size()) / double(n);
    if (failures.size() >= repeats && share > kMinFailureShare) {
        return LoopPattern{QUuid::createUuid(), failures, 1, share, clock_.now()};
    }
    return std::nullopt;
}

PivotStrategy CognitiveLoopDetector::chooseStrategy(const LoopPattern& pattern) const {
    const Candidates candidates = candidatesFor(pivotCount_, pattern);
    PivotStrategy best = candidates.front();
    // A poor record moves the choice on: at the second pivot, decompose with 0 successes in 1 try
    // has rate 0 and loses to an untried simplify at 0.5.
    for (const PivotStrategy candidate : candidates) {
        // On equal rates the earlier candidate stays.
        if (successRate(candidate) > successRate(best)) {
            best = candidate;
        }
    }
    return best;
}

double CognitiveLoopDetector::successRate(PivotStrategy strategy) const {
    const auto tally = pivotSuccessRate_.find(strategy);
    // An untried strategy counts as even odds, ahead of one that mostly failed and behind one that
    // mostly worked; this also avoids dividing by zero.
    if (tally == pivotSuccessRate_.end() || tally->second.total <= 0) {
        return 0.5;
    }
    return double(tally->second.successes) / double(tally->second.total);
}

void CognitiveLoopDetector::recordPivotOutcome(bool success) {
    if (!lastPivotStrategy_) {
        return;
    }
    // The index operator starts a new tally at a strategy's first outcome. Each call counts, so
    // reporting one pivot twice weighs it double.
    PivotTally& tally = pivotSuccessRate_[*lastPivotStrategy_];
    ++tally.total;
    if (success) {
        ++tally.successes;
    }
}

// The tallies in pivotSuccessRate_ are kept, so what was learned about the strategies still guides
// later choices, while the escalation starts again from the first pivot.
void CognitiveLoopDetector::reset() {
    history_.clear();
    detectedLoops_.clear();
    pivotCount_ = 0;
    lastPivotStrategy_.reset();
}

} // namespace tolva
