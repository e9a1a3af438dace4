#pragma once

#include "core/json_coding.h"
#include "core/raw_enum.h"
#include "os/date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// One short rule the agent learned about its own work, with the evidence for
// and against it.
struct Lesson {
    enum class Category { toolUse, codeStyle, projectFact, process, userPreference };
    enum class Scope { global, project };
    enum class Status { active, pinned, retired };

    static constexpr qsizetype kMaxTextCharacters = 280;

    QString id;
    QString text;
    Category category = Category::process;
    QStringList triggerKeywords;
    Scope scope = Scope::global;
    qint64 hitCount = 0;
    qint64 winCount = 0;
    qint64 lossCount = 0;
    Status status = Status::active;
    QStringList provenance;
    Date createdAt;
    std::optional<Date> lastHitAt;
    // Set while a lesson the model wrote waits for the user's acceptance: the real
    // path of the project it was learned in (empty: with no project open). Such a
    // lesson holds only there, so one project's run cannot teach every other
    // project. None: in force everywhere, as the lessons kept before this field
    // were, and as a lesson is once the user accepts it.
    std::optional<QString> learnedIn;

    bool operator==(const Lesson&) const = default;

    // Whether the lesson may reach the prompts of the project at `realProject`
    // (empty: none open).
    bool holdsIn(const QString& realProject) const { return !learnedIn || *learnedIn == realProject; }

    // (wins + 1) / (hits + 2), undecayed.
    double baseConfidence() const;
    // The base less 0.05 for each week (pro rata) unused beyond 45 days, never
    // below 0; unused counts from the last hit, else from the creation.
    double effectiveConfidence(Date now) const;
    // The share of keywords, as stored, found in the lower-cased task text; 0.1
    // when none is found, 0.3 without keywords.
    double relevance(const QString& task) const;

    // "Tool Use", "Code Style" ...
    static QString displayLabel(Category category);
    // Eight lower-case hexadecimal digits from a fresh random UUID.
    static QString newShortId();
};

template<> struct RawValues<Lesson::Category> {
    static constexpr std::pair<Lesson::Category, std::u16string_view> table[] = {
        {Lesson::Category::toolUse, u"tool_use"},
        {Lesson::Category::codeStyle, u"code_style"},
        {Lesson::Category::projectFact, u"project_fact"},
        {Lesson::Category::process, u"process"},
        {Lesson::Category::userPreference, u"user_preference"},
    };
};

template<> struct RawValues<Lesson::Scope> {
    static constexpr std::pair<Lesson::Scope, std::u16string_view> table[] = {
        {Lesson::Scope::global, u"global"},
        {Lesson::Scope::project, u"project"},
    };
};

template<> struct RawValues<Lesson::Status> {
    static constexpr std::pair<Lesson::Status, std::u16string_view> table[] = {
        {Lesson::Status::active, u"active"},
        {Lesson::Status::pinned, u"pinned"},
        {Lesson::Status::retired, u"retired"},
    };
};

QJsonObject encodeLesson(const Lesson& lesson);
Decoded<Lesson> decodeLesson(const QJsonValue& value, const QString& path);

// The lessons file: a compact array with sorted keys. Reading is strict: one bad
// lesson fails the file. Every lesson read takes `scope`, whatever it says.
QByteArray encodeLessonsJson(const QList<Lesson>& lessons);
Decoded<QList<Lesson>> decodeLessonsJson(const QByteArray& bytes, Lesson::Scope scope);

} // namespace tolva
