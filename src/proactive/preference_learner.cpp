/*
 * Learns from the answers to proactive suggestions how strongly each type should be put forward.
 * record() appends an answer, starts that type's cooldown and saves the whole list as JSON;
 * urgencyMultiplier() weighs the stored answers by age, and isInCooldown() checks the time since
 * the last one. Only the records are stored: cooldowns live in memory and begin empty with each
 * new object. Time comes from the injected clock throughout.
 */
#include "proactive/preference_learner.h"

#include "os/atomic_file.h"
#include "os/tolva_logger.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace tolva {

PreferenceLearner::PreferenceLearner(std::optional<QString> globalDirectory, Clock& clock, QTimeZone timeZone)
    : clock_(clock), timeZone_(std::move(timeZone)) {
    const QString base = globalDirectory.value_or(QDir::homePath());
    persistencePath_ = QDir(base).filePath(QStringLiteral(".tolva/preference_learner.json"));
    AtomicFile::removeStaleTemporaries(persistencePath_, TolvaLogger::proactive());
    const auto bytes = AtomicFile::read(persistencePath_);
    // Two different cases: an error means the file is there but could not be read, while an empty
    // result below means there is nothing to load and the learner starts with no records.
    if (!bytes) {
        unreadable_.found(persistencePath_, bytes.error(), TolvaLogger::proactive());
        return;
    }
    if (!*bytes) {
        return;
    }
    if (auto decoded = decode(**bytes)) {
        records_ = std::move(*decoded);
    } else {
        // Noted so that save() deals with the unreadable file before writing in its place.
        unreadable_.found(persistencePath_, QStringLiteral("not a list of preference records"),
                          TolvaLogger::proactive());
    }
}

void PreferenceLearner::record(ProactiveSuggestionType type, PreferenceRecord::UserAction action) {
    const Date now = clock_.now();
    // The hour is taken in the learner's own time zone and stored, so a later change of zone does
    // not alter old records.
    const int hour = now.toDateTime().toTimeZone(timeZone_).time().hour();
    records_.append(PreferenceRecord{rawValue(type), action, now, hour});
    if (records_.size() > kMaxRecords) {
        // Drops from the front, where the oldest answers are, and removes the whole excess at once
        // if a loaded list was longer than the limit.
        records_.remove(0, records_.size() - kMaxRecords);
    }
    cooldowns_.insert(rawValue(type), now);
    save();
    qCDebug(TolvaLogger::proactive, "Preference recorded: %s → %s", qUtf8Printable(rawValue(type)),
            qUtf8Printable(rawValue(action)));
}

// Averages the answers, accepted as 1, dismissed as -0.5 and others as 0, then maps the mean onto
// a factor. One fresh acceptance gives 0.8 + 0.7 = 1.5, one fresh dismissal 0.45. Without any
// answer of this type the factor is a neutral 1.
float PreferenceLearner::urgencyMultiplier(ProactiveSuggestionType type) const {
    const QString key = rawValue(type);
    const Date now = clock_.now();
    float scoreSum = 0;
    float weightSum = 0;
    bool any = false;
    for (const PreferenceRecord& record : records_) {
        if (record.type != key) {
            continue;
        }
        any = true;
        const float ageDays = static_cast<float>(now.secondsSince(record.timestamp)) / 86400.0f;
        // Falls from 1 for a new answer to a half at kConfidenceDecayDays and a third at twice
        // that. A fresh acceptance with a dismissal of that first age gives (1 - 0.25) / 1.5 =
        // 0.5, so a factor of 1.15.
        const float weight = 1.0f / (ageDays / static_cast<float>(kConfidenceDecayDays) + 1.0f);
        if (record.action == PreferenceRecord::UserAction::accepted) {
            scoreSum += weight;
        } else if (record.action == PreferenceRecord::UserAction::dismissed) {
            scoreSum += -0.5f * weight;
        }
        // Added for every action, so an answer that is neither accepted nor dismissed still pulls
        // the mean towards 0.
        weightSum += weight;
    }
    // A weight sum that is not positive (answers dated in the future) says nothing.
    if (!any || !(weightSum > 0)) {
        return 1.0f;
    }
    const float mean = scoreSum / weightSum;
    // Positive weights keep the result between 0.45 and 1.5; the limits matter when future-dated
    // answers bring in negative weights.
    return std::max(std::min(0.8f + 0.7f * mean, 2.0f), 0.1f);
}

bool PreferenceLearner::isInCooldown(ProactiveSuggestionType type, double cooldownSeconds) const {
    const auto found = cooldowns_.constFind(rawValue(type));
    // A type never answered or set is not in cooldown. The end is exclusive: with 60 seconds, 59
    // still counts and 60 does not.
    return found != cooldowns_.cend() && clock_.now().secondsSince(*found) < cooldownSeconds;
}

// Starts the cooldown without recording an answer, so the multiplier is unaffected and nothing is
// saved.
void PreferenceLearner::setCooldown(ProactiveSuggestionType type) {
    cooldowns_.insert(rawValue(type), clock_.now());
}

QByteArray PreferenceLearner::encode(const QList<PreferenceRecord>& records) {
    QJsonArray array;
    for (const PreferenceRecord& record : records) {
        array.append(QJsonObject{{QStringLiteral("type"), record.type},
                                 {QStringLiteral("action"), rawValue(record.action)},
                                 {QStringLiteral("timestamp"), record.timestamp.referenceSeconds()},
                                 {QStringLiteral("hourOfDay"), record.hourOfDay}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// All or nothing: one malformed record rejects the list, so a partly read history never replaces
// the stored one. The type stays plain text and is not checked, so a record of an unknown type is
// kept but matches no query.
std::optional<QList<PreferenceRecord>> PreferenceLearner::decode(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return std::nullopt;
    }
    QList<PreferenceRecord> records;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue type = object.value(QStringLiteral("type"));
        const QJsonValue action = object.value(QStringLiteral("action"));
        const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
        const QJsonValue hour = object.value(QStringLiteral("hourOfDay"));
        if (!value.isObject() || !type.isString() || !action.isString() || !timestamp.isDouble() ||
            !hour.isDouble() || hour.toDouble() != std::trunc(hour.toDouble())) {
            return std::nullopt;
        }
        const auto decodedAction = fromRaw<PreferenceRecord::UserAction>(action.toString());
        if (!decodedAction) {
            return std::nullopt;
        }
        records.append(PreferenceRecord{type.toString(), *decodedAction,
                                        Date::fromReferenceSeconds(timestamp.toDouble()), hour.toInt()});
    }
    return records;
}

void PreferenceLearner::save() {
    // Has to come before the write, which would otherwise replace a file whose contents were never
    // loaded.
    if (!unreadable_.cleared(persistencePath_, TolvaLogger::proactive())) {
        qCWarning(TolvaLogger::proactive,
                  "The preference file %s cannot be read or moved aside; it is not overwritten",
                  qUtf8Printable(persistencePath_));
        return;
    }
    // A failed write leaves the records in memory; the next answer writes them whole.
    if (const auto written = AtomicFile::write(persistencePath_, encode(records_)); !written) {
        qCWarning(TolvaLogger::proactive, "Failed to save the preferences: %s",
                  qUtf8Printable(written.error()));
    }
}

} // namespace tolva
