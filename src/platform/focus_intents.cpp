/*
 * Turns a user's Focus choices into a configuration, and announces the start of a focus session.
 * Nothing is stored here: configuration() only builds a value, and startFocusSession() only posts.
 */
#include "platform/focus_intents.h"

namespace tolva::FocusIntents {

FocusConfiguration configuration(const SetFocusParameters& parameters) {
    // The chosen focusMode does not enter the result, so the caller must keep track of which Focus
    // it belongs to.
    return {.allowedNotifications = parameters.enableNotifications
                                        ? FocusConfiguration::standard().allowedNotifications
                                        : QList<FocusNotificationCategory>{},
            .agentModeId = rawValue(parameters.agentMode),
            .autoStartAgent = parameters.autoStartAgent,
            .showDistractions = true,
            .enableSounds = parameters.enableSounds,
            .suggestedSkills = {}};
}

QString sessionDialog(FocusMode mode) {
    return QStringLiteral("Started ") + displayName(mode) + QStringLiteral(" focus session");
}

QString startFocusSession(FocusFilterService& service, const FocusFilterService::Post& post, FocusMode mode,
                          const std::optional<QString>& task) {
    const FocusConfiguration configuration = FocusFilterService::getConfiguration(mode);
    // Posted before the session, so listeners hear of the configuration first.
    service.applyFocusConfiguration(configuration);
    // In the built-in table only work starts the agent, so "autoStart" is false for the other
    // modes.
    QVariantMap userInfo{{QStringLiteral("focusMode"), rawValue(mode)},
                         {QStringLiteral("autoStart"), configuration.autoStartAgent}};
    // Without a task the key is absent; an empty task that was given is still passed on.
    if (task) {
        userInfo.insert(QStringLiteral("task"), *task);
    }
    post(FocusFilterService::kStartFocusSession, userInfo);
    return sessionDialog(mode);
}

} // namespace tolva::FocusIntents
