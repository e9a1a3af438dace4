#pragma once

#include <QLoggingCategory>

// The ten log channels of Tolva's own code, "com.tolva.app.<category>". Write with
// qCInfo(tolva::TolvaLogger::persistence) << ...; never log a secret.
namespace tolva::TolvaLogger {

Q_DECLARE_LOGGING_CATEGORY(general)
Q_DECLARE_LOGGING_CATEGORY(spotlight)
Q_DECLARE_LOGGING_CATEGORY(persistence)
Q_DECLARE_LOGGING_CATEGORY(ai)
Q_DECLARE_LOGGING_CATEGORY(notifications)
Q_DECLARE_LOGGING_CATEGORY(capture)
Q_DECLARE_LOGGING_CATEGORY(skills)
Q_DECLARE_LOGGING_CATEGORY(memory)
Q_DECLARE_LOGGING_CATEGORY(proactive)
Q_DECLARE_LOGGING_CATEGORY(brain)

} // namespace tolva::TolvaLogger
