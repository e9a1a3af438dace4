/*
 * Holds the built-in configuration of each Focus and converts configurations to and from JSON.
 * builtIn() answers from a fixed table and falls back to standard() for modes without an entry.
 * encode() and decode() are a pair: they share key names and the enums' raw values, so a change to
 * either must be made in both, and text already stored under the old names would stop decoding.
 */
#include "platform/focus_mode.h"

#include <QJsonArray>

namespace tolva {

QString displayName(FocusMode mode) {
    QString name = rawValue(mode);
    bool wordStart = true;
    // Raises a letter only at the start or right after a space, and leaves the rest as it is:
    // "work" becomes "Work", and a name such as "2nd try" would become "2nd Try", since the digit
    // ends the word start.
    for (QChar& c : name) {
        if (c.isLetter() && wordStart) {
            c = c.toUpper();
        }
        wordStart = c.isSpace();
    }
    return name;
}

FocusConfiguration FocusConfiguration::standard() {
    // Taken from the enum's own list of cases, so a category added there is allowed here without a
    // change.
    const std::vector<FocusNotificationCategory> every = allCases<FocusNotificationCategory>();
    return {.allowedNotifications = QList<FocusNotificationCategory>(every.begin(), every.end()),
            .agentModeId = QStringLiteral("chat"),
            .autoStartAgent = false,
            .showDistractions = true,
            .enableSounds = true,
            .suggestedSkills = {}};
}

FocusConfiguration FocusConfiguration::builtIn(FocusMode mode) {
    using Category = FocusNotificationCategory;
    // There is no default label, so a compiler that checks switches over enums can point out a
    // newly added mode that is not handled here.
    switch (mode) {
    case FocusMode::work:
        // Designated initialisers must follow the order in which the struct declares its fields;
        // moving a field there means moving it in each of these tables.
        return {.allowedNotifications = {Category::taskComplete, Category::buildResult},
                .agentModeId = QStringLiteral("build"),
                .autoStartAgent = true,
                .showDistractions = false,
                .enableSounds = false,
                .suggestedSkills = {QStringLiteral("swiftui-migration"), QStringLiteral("async-await"),
                                    QStringLiteral("code-review-pr")}};
    case FocusMode::personal:
        return {.allowedNotifications = {Category::taskComplete},
                .agentModeId = QStringLiteral("chat"),
                .autoStartAgent = false,
                .showDistractions = true,
                .enableSounds = true,
                .suggestedSkills = {QStringLiteral("prompt-engineering"), QStringLiteral("regex"),
                                    QStringLiteral("git")}};
    case FocusMode::reading:
        return {.allowedNotifications = {Category::taskComplete},
                .agentModeId = QStringLiteral("spec"),
                .autoStartAgent = false,
                .showDistractions = false,
                .enableSounds = false,
                .suggestedSkills = {QStringLiteral("technical-dd"), QStringLiteral("competitive-analysis")}};
    case FocusMode::gaming:
        // An empty list allows no category at all. It differs from having no entry, which leads to
        // standard() and allows every one.
        return {.allowedNotifications = {},
                .agentModeId = QStringLiteral("chat"),
                .autoStartAgent = false,
                .showDistractions = true,
                .enableSounds = true,
                .suggestedSkills = {}};
    // These modes have no settings of their own and get the standard ones. Sleep, for example,
    // keeps all notifications and sounds on.
    case FocusMode::none:
    case FocusMode::sleep:
    case FocusMode::driving:
    case FocusMode::exercise:
    case FocusMode::mindfulness:
        break;
    }
    return standard();
}

// Categories are written by raw value rather than by number, so reordering the enum does not
// change the meaning of stored text.
QJsonObject FocusConfiguration::encode() const {
    return QJsonObject{
        {QStringLiteral("allowedNotifications"),
         JsonEncode::array(allowedNotifications,
                           [](FocusNotificationCategory c) { return QJsonValue(rawValue(c)); })},
        {QStringLiteral("agentModeId"), agentModeId},
        {QStringLiteral("autoStartAgent"), autoStartAgent},
        {QStringLiteral("showDistractions"), showDistractions},
        {QStringLiteral("enableSounds"), enableSounds},
        {QStringLiteral("suggestedSkills"), JsonEncode::strings(suggestedSkills)},
    };
}

Decoded<FocusConfiguration> FocusConfiguration::decode(const QJsonValue& value, const QString& path) {
    // The decoder is shared by all the field reads below, and `path` tells it where the value
    // sits; the store passes the Focus's key.
    JsonDecoder d(value, path);
    const auto category = [](const QJsonValue& element,
                             const QString& at) -> Decoded<FocusNotificationCategory> {
        // A value that is not a string is never looked up, and an unknown name is an error rather
        // than skipped. A list holding the number 5 is therefore reported at that element's place,
        // not shortened.
        if (const auto found =
                element.isString() ? fromRaw<FocusNotificationCategory>(element.toString()) : std::nullopt) {
            return *found;
        }
        return std::unexpected(DecodingError{at, QStringLiteral("not a notification category")});
    };
    FocusConfiguration configuration{
        .allowedNotifications =
            d.array<FocusNotificationCategory>(QStringLiteral("allowedNotifications"), category),
        .agentModeId = d.string(QStringLiteral("agentModeId")),
        .autoStartAgent = d.boolean(QStringLiteral("autoStartAgent")),
        .showDistractions = d.boolean(QStringLiteral("showDistractions")),
        .enableSounds = d.boolean(QStringLiteral("enableSounds")),
        .suggestedSkills = d.stringArray(QStringLiteral("suggestedSkills")),
    };
    // The reads above return plain values, so whether they succeeded is known only here: finish()
    // gives either the configuration or the error. Returning the configuration directly would lose
    // that answer, and FocusConfigurationStore relies on it to notice unreadable settings.
    return d.finish(std::move(configuration));
}

} // namespace tolva
