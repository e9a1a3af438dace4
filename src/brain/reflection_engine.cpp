#include "brain/reflection_engine.h"

#include <QStringList>

#include <algorithm>

namespace tolva {

namespace {

bool showsTrouble(const RunOutcome& outcome) {
    return !outcome.success || outcome.buildFailures > 0 || outcome.loopPivots > 0 ||
           outcome.adversarialCriticals > 0 || !outcome.userCorrections.isEmpty();
}

QString counted(int n, const QString& singular, const QString& plural) {
    return QString::number(n) + (n == 1 ? singular : plural);
}

} // namespace

std::optional<QString> ReflectionResult::noticeText() const {
    QStringList parts;
    if (lessonsAdded > 0) {
        parts.append(QStringLiteral("saved ") + counted(lessonsAdded, QStringLiteral(" lesson"), QStringLiteral(" lessons")));
    }
    if (lessonsReinforced > 0) {
        parts.append(QStringLiteral("reinforced ") + QString::number(lessonsReinforced));
    }
    if (lessonsWeakened > 0) {
        parts.append(QStringLiteral("weakened ") + QString::number(lessonsWeakened));
    }
    if (lessonsRevised > 0) {
        parts.append(QStringLiteral("revised ") + QString::number(lessonsRevised));
    }
    if (skillProposals > 0) {
        parts.append(QStringLiteral("proposed ") +
                     counted(skillProposals, QStringLiteral(" skill change"), QStringLiteral(" skill changes")) +
                     QStringLiteral(" (pending your approval)"));
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("Learning: ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral(". Review in the Learning panel.");
}

bool ReflectionEngine::shouldReflect(const RunOutcome& outcome, qint64 runsSinceReflection, qint64 cadence) {
    return showsTrouble(outcome) || runsSinceReflection >= std::max<qint64>(cadence, 1);
}

QString ReflectionEngine::trigger(const RunOutcome& outcome) {
    return showsTrouble(outcome) ? kSignalTrigger : kCadenceTrigger;
}

} // namespace tolva
