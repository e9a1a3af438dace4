/*
 * Scores lessons and turns them to and from JSON. Confidence comes from the win and hit counters
 * and fades with disuse, while relevance compares the stored keywords with a task; both are
 * computed on demand and never stored. The encoder and decoder for a single lesson use the same
 * keys and are the building blocks for whole files, where the caller decides the scope.
 */
#include "brain/lesson.h"

#include <QUuid>
#include <algorithm>

namespace tolva {

// The added 1 and 2 start an untried lesson at 1/2 = 0.5 and rule out a division by zero. Three
// wins in four hits give 4/6, about 0.67. Losses do not enter directly: they show as hits without
// a win.
double Lesson::baseConfidence() const {
    return double(winCount + 1) / double(hitCount + 2);
}

double Lesson::effectiveConfidence(Date now) const {
    const double base = baseConfidence();
    // With a base of 0.5 and a last hit 59 days ago, 14 days count as two weeks, so the result is
    // 0.5 - 0.10 = 0.40. The same lesson reaches 0 after 115 days. A last hit later than now gives
    // negative days and leaves the base as it is.
    const double days = now.secondsSince(lastHitAt.value_or(createdAt)) / 86400.0;
    if (days <= 45) {
        return base;
    }
    return std::max(0.0, base - 0.05 * (days - 45) / 7);
}

// Only the task is lowered here, so keywords must already be stored in lower case or they cannot
// match. Matching is by substring: "git" is also found in "digital". One keyword found out of four
// gives 0.25.
double Lesson::relevance(const QString& task) const {
    if (triggerKeywords.isEmpty()) {
        return 0.3;
    }
    const QString lowered = task.toLower();
    const auto matches = std::count_if(triggerKeywords.cbegin(), triggerKeywords.cend(),
                                       [&](const QString& keyword) { return lowered.contains(keyword); });
    return matches > 0 ? double(matches) / double(triggerKeywords.size()) : 0.1;
}

QString Lesson::displayLabel(Category category) {
    switch (category) {
    case Category::toolUse:
        return QStringLiteral("Tool Use");
    case Category::codeStyle:
        return QStringLiteral("Code Style");
    case Category::projectFact:
        return QStringLiteral("Project Fact");
    case Category::process:
        return QStringLiteral("Process");
    // Leaves the switch for the return below, which also gives a value outside the enumeration a
    // label.
    case Category::userPreference:
        break;
    }
    return QStringLiteral("User Preference");
}

QString Lesson::newShortId() {
    // The first eight characters of a UUID come before its first hyphen, so they are all
    // hexadecimal digits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).first(8).toLower();
}

QJsonObject encodeLesson(const Lesson& lesson) {
    QJsonObject object{
        {QStringLiteral("id"), lesson.id},
        {QStringLiteral("text"), lesson.text},
        {QStringLiteral("category"), rawValue(lesson.category)},
        {QStringLiteral("triggerKeywords"), JsonEncode::strings(lesson.triggerKeywords)},
        {QStringLiteral("scope"), rawValue(lesson.scope)},
        {QStringLiteral("hitCount"), lesson.hitCount},
        {QStringLiteral("winCount"), lesson.winCount},
        {QStringLiteral("lossCount"), lesson.lossCount},
        {QStringLiteral("status"), rawValue(lesson.status)},
        {QStringLiteral("provenance"), JsonEncode::strings(lesson.provenance)},
        {QStringLiteral("createdAt"), JsonEncode::date(lesson.createdAt)},
    };
    // The two optional fields are left out when unset, which is why the decoder reads them as
    // optional. For learnedIn, absent and empty differ: absent means in force everywhere, empty
    // means learned with no project open.
    JsonEncode::insertIfPresent(object, QStringLiteral("lastHitAt"), lesson.lastHitAt, JsonEncode::date);
    JsonEncode::insertIfPresent(object, QStringLiteral("learnedIn"), lesson.learnedIn);
    return object;
}

Decoded<Lesson> decodeLesson(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    Lesson lesson;
    lesson.id = d.string(QStringLiteral("id"));
    lesson.text = d.string(QStringLiteral("text"));
    lesson.category = d.enumeration<Lesson::Category>(QStringLiteral("category"));
    lesson.triggerKeywords = d.stringArray(QStringLiteral("triggerKeywords"));
    lesson.scope = d.enumeration<Lesson::Scope>(QStringLiteral("scope"));
    lesson.hitCount = d.integer(QStringLiteral("hitCount"));
    lesson.winCount = d.integer(QStringLiteral("winCount"));
    lesson.lossCount = d.integer(QStringLiteral("lossCount"));
    lesson.status = d.enumeration<Lesson::Status>(QStringLiteral("status"));
    lesson.provenance = d.stringArray(QStringLiteral("provenance"));
    lesson.createdAt = d.date(QStringLiteral("createdAt"));
    lesson.lastHitAt = d.optionalDate(QStringLiteral("lastHitAt"));
    lesson.learnedIn = d.optionalString(QStringLiteral("learnedIn"));
    return d.finish(std::move(lesson));
}

QByteArray encodeLessonsJson(const QList<Lesson>& lessons) {
    return JsonEncode::compact(JsonEncode::array(lessons, encodeLesson));
}

Decoded<QList<Lesson>> decodeLessonsJson(const QByteArray& bytes, Lesson::Scope scope) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    auto lessons = decodeJsonArray<Lesson>(*parsed, decodeLesson);
    if (lessons) {
        for (Lesson& lesson : *lessons) {
            // Saving picks the lessons for a file by scope, so each lesson must carry the scope of
            // the file it came from, or the next save would put it in the other file.
            lesson.scope = scope;
        }
    }
    return lessons;
}

} // namespace tolva
