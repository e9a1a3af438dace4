#pragma once

#include "brain/run_outcome.h"

#include <QString>

#include <optional>

namespace tolva {

// What one reflection changed in the lessons and skill proposals.
struct ReflectionResult {
    int lessonsAdded = 0;
    int lessonsReinforced = 0;
    int lessonsWeakened = 0;
    int lessonsRevised = 0;
    int skillProposals = 0;

    bool operator==(const ReflectionResult&) const = default;

    // "Learning: saved 2 lessons, reinforced 1. Review in the Learning panel.";
    // none when nothing changed.
    std::optional<QString> noticeText() const;
};

// When a finished run is worth learning from.
class ReflectionEngine {
public:
    // The trigger of a reflection that comes by cadence alone, and of one that a
    // run's trouble called for.
    inline static const QString kCadenceTrigger = QStringLiteral("cadence");
    inline static const QString kSignalTrigger = QStringLiteral("signal");

    // At once for a run that failed, broke a build, made the loop detector pivot,
    // drew critical review findings or was corrected by the user; otherwise once
    // `runsSinceReflection` reaches the cadence (below 2 counts as 1).
    static bool shouldReflect(const RunOutcome& outcome, qint64 runsSinceReflection, qint64 cadence);
    // kSignalTrigger when the run shows any such trouble, else kCadenceTrigger.
    static QString trigger(const RunOutcome& outcome);
};

} // namespace tolva
