#pragma once

#include "os/clock.h"
#include "os/unreadable_file.h"
#include "proactive/proactive_suggestion.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace tolva {

// One answer of the user to a suggestion, as ~/.tolva/preference_learner.json keeps it.
struct PreferenceRecord {
    enum class UserAction { accepted, snoozed, dismissed };

    // The raw value of a suggestion type.
    QString type;
    UserAction action = UserAction::accepted;
    Date timestamp;
    int hourOfDay = 0;

    bool operator==(const PreferenceRecord&) const = default;
};

template<> struct RawValues<PreferenceRecord::UserAction> {
    using A = PreferenceRecord::UserAction;
    static constexpr std::pair<A, std::u16string_view> table[] = {
        {A::accepted, u"accepted"}, {A::snoozed, u"snoozed"}, {A::dismissed, u"dismissed"}};
};

// What the user made of each kind of suggestion, as an urgency multiplier (recent
// answers weigh more), and a cooldown per kind after an answer. GUI thread.
class PreferenceLearner {
public:
    static constexpr qsizetype kMaxRecords = 1000;
    static constexpr double kConfidenceDecayDays = 30.0;
    static constexpr double kDefaultCooldownSeconds = 300.0;

    // Reads <folder or home>/.tolva/preference_learner.json. A file that does not
    // decode is moved aside before the next save rather than overwritten.
    PreferenceLearner(std::optional<QString> globalDirectory, Clock& clock,
                      QTimeZone timeZone = QTimeZone::systemTimeZone());

    void record(ProactiveSuggestionType type, PreferenceRecord::UserAction action);
    // Within 0.1...2.0; 1.0 without answers for the kind.
    float urgencyMultiplier(ProactiveSuggestionType type) const;
    bool isInCooldown(ProactiveSuggestionType type, double cooldownSeconds = kDefaultCooldownSeconds) const;
    void setCooldown(ProactiveSuggestionType type);

    const QList<PreferenceRecord>& records() const { return records_; }
    const QString& persistencePath() const { return persistencePath_; }

    static QByteArray encode(const QList<PreferenceRecord>& records);
    static std::optional<QList<PreferenceRecord>> decode(const QByteArray& bytes);

private:
    void save();

    Clock& clock_;
    QTimeZone timeZone_;
    QString persistencePath_;
    QList<PreferenceRecord> records_;
    QHash<QString, Date> cooldowns_;
    UnreadableFile unreadable_;
};

} // namespace tolva
