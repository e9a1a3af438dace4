#include "os/tolva_logger.h"

namespace tolva::TolvaLogger {

// Debug output stays off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(general, "com.tolva.app.general", QtInfoMsg)
Q_LOGGING_CATEGORY(spotlight, "com.tolva.app.spotlight", QtInfoMsg)
Q_LOGGING_CATEGORY(persistence, "com.tolva.app.persistence", QtInfoMsg)
Q_LOGGING_CATEGORY(ai, "com.tolva.app.ai", QtInfoMsg)
Q_LOGGING_CATEGORY(notifications, "com.tolva.app.notifications", QtInfoMsg)
Q_LOGGING_CATEGORY(capture, "com.tolva.app.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(skills, "com.tolva.app.skills", QtInfoMsg)
Q_LOGGING_CATEGORY(memory, "com.tolva.app.memory", QtInfoMsg)
Q_LOGGING_CATEGORY(proactive, "com.tolva.app.proactive", QtInfoMsg)
Q_LOGGING_CATEGORY(brain, "com.tolva.app.brain", QtInfoMsg)

} // namespace tolva::TolvaLogger
