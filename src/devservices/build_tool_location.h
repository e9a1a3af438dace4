#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace tolva {

// Where the developer tool `name` (xcodebuild, swift) is: the program-path table
// first, then, only where xcrun itself is installed, what `xcrun --find` answers.
// A cancelled token stops the question and answers none.
QCoro::Task<std::optional<QString>> locateDeveloperTool(QString name, Clock& clock,
                                                        CancellationToken cancellation = {});

} // namespace tolva
