/*
 * Gathers what the gate needs for one call, the switches, the screen's surface and the roster, and
 * turns its verdict into an optional text. An empty result means no objection, either because the
 * gate approved or because it is switched off; a refusal is logged and returned as text.
 */
#include "tools/dispatch/conscience_refusal_check.h"

#include "os/tolva_logger.h"

namespace tolva {

QString ConscienceRefusalCheck::refusalText(const ConscienceVerdict& verdict) {
    QString text = QStringLiteral("Refused by Conscience: ") + verdict.reason + u'.';
    if (!verdict.evidence.isEmpty()) {
        text += QStringLiteral(" On-screen evidence: ") + verdict.evidence.join(QStringLiteral(", ")) + u'.';
    }
    return text;
}

// The parameters are taken by value because the coroutine may suspend at the screen read and still
// needs them afterwards.
QCoro::Task<std::optional<QString>> ConscienceRefusalCheck::refusal(QString toolName, QString argumentsText,
                                                                    QStringList written, QStringList read) {
    const ConscienceSwitches switches = sources_.switches();
    if (!switches.conscienceEnabled) {
        co_return std::nullopt;
    }
    Surface surface = Surface::neutral;
    QStringList evidence;
    // Without this switch, a screen source or a text from it, the surface stays neutral and the
    // gate goes straight to its rules on the call itself.
    if (switches.eyesEnabled && sources_.latestScreenText) {
        QCoro::Task<std::optional<QString>> observed = sources_.latestScreenText();
        const std::optional<QString> screenText = co_await observed;
        if (screenText) {
            surface = SurfaceClassifier::classify(*screenText);
            evidence = SurfaceClassifier::evidence(*screenText, surface);
        }
    }
    const ConscienceVerdict verdict = ConscienceGate::evaluate(
        toolName, argumentsText, surface, evidence,
        ValuesRoster::load(sources_.rosterPath.value_or(ValuesRoster::filePath())), written, read);
    if (verdict.approved) {
        co_return std::nullopt;
    }
    // The reason is one of the gate's own texts; the arguments, which may carry
    // secrets, are not logged.
    qCCritical(TolvaLogger::brain).noquote()
        << QStringLiteral("Conscience refused %1: %2").arg(toolName, verdict.reason);
    co_return refusalText(verdict);
}

} // namespace tolva
