#pragma once

#include "tools/dispatch/conscience_gate.h"
#include "tools/dispatch/dispatch_gates.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace tolva {

// The two brain-configuration switches the check reads, taken together from one
// read of the configuration.
struct ConscienceSwitches {
    bool conscienceEnabled = true;
    bool eyesEnabled = false;
};

// Where the check finds what it judges by. Each is asked afresh at every check.
struct ConscienceSources {
    std::function<ConscienceSwitches()> switches = [] { return ConscienceSwitches{}; };
    // The redacted text of the newest screen observation, or nothing when there is
    // none. Absent: no observation pipeline, so the screen counts as neutral.
    std::function<QCoro::Task<std::optional<QString>>()> latestScreenText;
    // Absent: the user's own, ValuesRoster::filePath() at the time of the check.
    std::optional<QString> rosterPath;
};

// The check a changing call passes before it runs: the conscience gate's verdict
// on the call, given the values roster and what is on screen. A refusal is logged
// and becomes the call's result, "Refused by Conscience: <reason>." with the
// on-screen evidence after it when there is any. With the conscience switched off
// nothing is read and every call may run.
class ConscienceRefusalCheck final : public ConscienceCheck {
public:
    explicit ConscienceRefusalCheck(ConscienceSources sources = {}) : sources_(std::move(sources)) {}

    QCoro::Task<std::optional<QString>> refusal(QString toolName, QString argumentsText, QStringList written,
                                                QStringList read) override;

    static QString refusalText(const ConscienceVerdict& verdict);

private:
    ConscienceSources sources_;
};

} // namespace tolva
