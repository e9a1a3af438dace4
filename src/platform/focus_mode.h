#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace tolva {

// The Focus kinds Tolva knows, in declaration order.
enum class FocusMode { none, work, personal, sleep, driving, exercise, mindfulness, reading, gaming };

template<> struct RawValues<FocusMode> {
    static constexpr std::pair<FocusMode, std::u16string_view> table[] = {
        {FocusMode::none, u"none"},
        {FocusMode::work, u"work"},
        {FocusMode::personal, u"personal"},
        {FocusMode::sleep, u"sleep"},
        {FocusMode::driving, u"driving"},
        {FocusMode::exercise, u"exercise"},
        {FocusMode::mindfulness, u"mindfulness"},
        {FocusMode::reading, u"reading"},
        {FocusMode::gaming, u"gaming"},
    };
};

// "Work", "Mindfulness": the raw value with each word's first letter upper-cased.
QString displayName(FocusMode mode);

// The categories of Tolva's system notifications a Focus may let through.
enum class FocusNotificationCategory { taskComplete, taskFailed, approvalNeeded, buildResult };

template<> struct RawValues<FocusNotificationCategory> {
    static constexpr std::pair<FocusNotificationCategory, std::u16string_view> table[] = {
        {FocusNotificationCategory::taskComplete, u"TOLVA_TASK_COMPLETE"},
        {FocusNotificationCategory::taskFailed, u"TOLVA_TASK_FAILED"},
        {FocusNotificationCategory::approvalNeeded, u"TOLVA_APPROVAL_NEEDED"},
        {FocusNotificationCategory::buildResult, u"TOLVA_BUILD_RESULT"},
    };
};

// How the agent should behave while one Focus is on.
struct FocusConfiguration {
    QList<FocusNotificationCategory> allowedNotifications;
    QString agentModeId;
    bool autoStartAgent = false;
    bool showDistractions = true;
    bool enableSounds = true;
    QStringList suggestedSkills;

    // By hand: Qt 6.4 compares two empty lists with memcmp on null pointers.
    bool operator==(const FocusConfiguration& other) const {
        return std::ranges::equal(allowedNotifications, other.allowedNotifications) &&
               agentModeId == other.agentModeId && autoStartAgent == other.autoStartAgent &&
               showDistractions == other.showDistractions && enableSounds == other.enableSounds &&
               suggestedSkills == other.suggestedSkills;
    }

    // Every category, "chat", no auto-start, distractions and sounds on, no skills.
    static FocusConfiguration standard();
    // The built-in configuration of each Focus; fixed, never the stored ones.
    static FocusConfiguration builtIn(FocusMode mode);

    QJsonObject encode() const;
    // All six keys required, categories by their raw values; no defaults.
    static Decoded<FocusConfiguration> decode(const QJsonValue& value, const QString& path = {});
};

} // namespace tolva

Q_DECLARE_METATYPE(tolva::FocusConfiguration)
