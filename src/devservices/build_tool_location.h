#pragma once

#include "os/clock.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tolva {

// Where the developer tool `name` (xcodebuild, swift) is: the program-path table
// first, then, only where xcrun itself is installed, what `xcrun --find` answers.
QCoro::Task<std::optional<QString>> locateDeveloperTool(QString name, Clock& clock);

} // namespace tolva
