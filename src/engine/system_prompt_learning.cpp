#include "engine/system_prompt_learning.h"

#include "core/confined_file.h"
#include "core/frontmatter.h"
#include "core/json_coding.h"
#include "core/standardized_path.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace tolva {

namespace {

// ---- MIND.md ----

// The "name" of a note header: the text before the first "\n---\n" with every
// "---" taken out, one "key: value" per line, a later key replacing an earlier.
std::optional<QString> headerName(const QString& header) {
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\u2028\u2029]"));
    std::optional<QString> name;
    for (const QString& line : QString(header).remove(QStringLiteral("---")).split(lineBreak)) {
        const QString trimmed = trimmedHorizontalSpace(line);
        const qsizetype colon = trimmed.indexOf(u':');
        if (colon < 0) {
            continue;
        }
        const QString key = trimmedHorizontalSpace(QStringView(trimmed).first(colon));
        if (key == QStringLiteral("name")) {
            name = trimmedHorizontalSpace(QStringView(trimmed).sliced(colon + 1));
        }
    }
    return name;
}

// A project's file must also lie in the project itself (`root`), so a cloned
// repository whose .tolva links elsewhere gives no mind.
std::optional<PromptMind> loadMindFile(const QString& folder, const QString& root = {}) {
    auto text = ConfinedFile::readText(folder + u'/' + LearningFiles::mindFileName(), folder,
                                       ConfinedFile::kMaxTextBytes, root);
    return text ? LearningFiles::parseMind(*text) : std::nullopt;
}

// ---- brain.json ----

const QString kLearningEnabledKey = QStringLiteral("learningEnabled");
const QString kLessonInjectionCountKey = QStringLiteral("lessonInjectionCount");

// The file as a whole, key by key: a missing or null key takes its default, a
// key of the wrong type spoils the whole file.
std::optional<LessonInjectionSettings> decodeLessonSettings(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    JsonDecoder decoder(value);
    for (const char* key : {"vaultEnabled", "eyesEnabled", "conscienceEnabled", "daemonEnabled", "ttsEnabled",
                            "learningNoticesEnabled", "useElevenLabs"}) {
        decoder.optionalBoolean(QString::fromLatin1(key));
    }
    for (const char* key : {"eyesCaptureIntervalSeconds", "reflectionEveryNRuns"}) {
        decoder.optionalInteger(QString::fromLatin1(key));
    }
    for (const char* key : {"displayName", "voiceIdentifier", "elevenLabsKeychainKey", "elevenLabsVoiceId",
                            "elevenLabsModelId"}) {
        decoder.optionalString(QString::fromLatin1(key));
    }
    decoder.optionalStringArray(QStringLiteral("eyesIgnoredBundleIDs"));
    const LessonInjectionSettings defaults;
    const LessonInjectionSettings settings{
        decoder.optionalBoolean(kLearningEnabledKey).value_or(defaults.learningEnabled),
        decoder.optionalInteger(kLessonInjectionCountKey).value_or(defaults.lessonInjectionCount),
    };
    if (!decoder.ok()) {
        return std::nullopt;
    }
    return settings;
}

// ---- lessons.json ----

// One lesson as the file stores it. The enumerations stay texts: they are only
// checked on reading and written back as they were.
struct StoredLesson {
    QString id;
    QString text;
    QString category;
    QStringList triggerKeywords;
    qint64 hitCount = 0;
    qint64 winCount = 0;
    qint64 lossCount = 0;
    QString status;
    QStringList provenance;
    Date createdAt;
    std::optional<Date> lastHitAt;

    // Trust at `now`: the record (wins + 1) / (hits + 2), less 0.05 for every
    // week unused beyond 45 days, never below 0.
    double effectiveConfidence(Date now) const {
        const double base = double(winCount + 1) / double(hitCount + 2);
        const double days = now.secondsSince(lastHitAt.value_or(createdAt)) / 86400.0;
        if (days <= 45) {
            return base;
        }
        return std::max(0.0, base - 0.05 * (days - 45) / 7);
    }

    // How well the keywords, as stored, occur in the lower-cased task text.
    double relevance(const QString& task) const {
        if (triggerKeywords.isEmpty()) {
            return 0.3;
        }
        const QString lowered = task.toLower();
        const auto matches = std::count_if(triggerKeywords.cbegin(), triggerKeywords.cend(),
                                           [&](const QString& keyword) { return lowered.contains(keyword); });
        return matches > 0 ? double(matches) / double(triggerKeywords.size()) : 0.1;
    }
};

const QString kGlobalScope = QStringLiteral("global");
const QString kPinned = QStringLiteral("pinned");
const QString kRetired = QStringLiteral("retired");

const QSet<QString>& categories() {
    static const QSet<QString> values{QStringLiteral("tool_use"), QStringLiteral("code_style"),
                                      QStringLiteral("project_fact"), QStringLiteral("process"),
                                      QStringLiteral("user_preference")};
    return values;
}

const QSet<QString>& statuses() {
    static const QSet<QString> values{QStringLiteral("active"), kPinned, kRetired};
    return values;
}

QString oneOf(JsonDecoder& decoder, const QString& key, const QSet<QString>& allowed) {
    const QString text = decoder.string(key);
    if (decoder.ok() && !allowed.contains(text)) {
        decoder.fail(key, QStringLiteral("unknown value \"%1\"").arg(text));
    }
    return text;
}

Decoded<StoredLesson> decodeLesson(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    StoredLesson lesson;
    lesson.id = d.string(QStringLiteral("id"));
    lesson.text = d.string(QStringLiteral("text"));
    lesson.category = oneOf(d, QStringLiteral("category"), categories());
    lesson.triggerKeywords = d.stringArray(QStringLiteral("triggerKeywords"));
    // Checked, then replaced by the scope the file stands for.
    oneOf(d, QStringLiteral("scope"), {kGlobalScope, QStringLiteral("project")});
    lesson.hitCount = d.integer(QStringLiteral("hitCount"));
    lesson.winCount = d.integer(QStringLiteral("winCount"));
    lesson.lossCount = d.integer(QStringLiteral("lossCount"));
    lesson.status = oneOf(d, QStringLiteral("status"), statuses());
    lesson.provenance = d.stringArray(QStringLiteral("provenance"));
    lesson.createdAt = d.date(QStringLiteral("createdAt"));
    lesson.lastHitAt = d.optionalDate(QStringLiteral("lastHitAt"));
    return d.finish(std::move(lesson));
}

// QJsonObject keeps its keys sorted, which is the file's order.
QJsonObject encodeLesson(const StoredLesson& lesson) {
    QJsonObject object{
        {QStringLiteral("id"), lesson.id},
        {QStringLiteral("text"), lesson.text},
        {QStringLiteral("category"), lesson.category},
        {QStringLiteral("triggerKeywords"), JsonEncode::strings(lesson.triggerKeywords)},
        {QStringLiteral("scope"), kGlobalScope},
        {QStringLiteral("hitCount"), lesson.hitCount},
        {QStringLiteral("winCount"), lesson.winCount},
        {QStringLiteral("lossCount"), lesson.lossCount},
        {QStringLiteral("status"), lesson.status},
        {QStringLiteral("provenance"), JsonEncode::strings(lesson.provenance)},
        {QStringLiteral("createdAt"), JsonEncode::date(lesson.createdAt)},
    };
    JsonEncode::insertIfPresent(object, QStringLiteral("lastHitAt"), lesson.lastHitAt, JsonEncode::date);
    return object;
}

// The lessons of the file; none when it is missing, unreadable or does not
// decode, so that nothing is written over it.
std::optional<QList<StoredLesson>> readLessons() {
    const auto bytes = AtomicFile::read(LearningFiles::lessonsPath());
    if (!bytes || !*bytes) {
        return std::nullopt;
    }
    const auto json = parseJson(**bytes);
    if (!json) {
        return std::nullopt;
    }
    auto lessons = decodeJsonArray<StoredLesson>(*json, decodeLesson);
    return lessons ? std::optional(std::move(*lessons)) : std::nullopt;
}

void writeLessons(const QList<StoredLesson>& lessons) {
    const QByteArray bytes = JsonEncode::compact(JsonEncode::array(lessons, encodeLesson));
    if (auto written = AtomicFile::write(LearningFiles::lessonsPath(), bytes); !written) {
        qCWarning(TolvaLogger::persistence, "LessonStore save failed: %s", qUtf8Printable(written.error()));
    }
}

} // namespace

LearningFiles& LearningFiles::shared() {
    static LearningFiles files;
    return files;
}

LearningPromptSource& LearningPromptSource::files() {
    return LearningFiles::shared();
}

QString LearningFiles::brainConfigPath() {
    return Paths::tolvaHome() + QStringLiteral("/brain.json");
}

QString LearningFiles::lessonsPath() {
    return Paths::tolvaHome() + QStringLiteral("/lessons.json");
}

std::optional<PromptMind> LearningFiles::parseMind(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString separator = QStringLiteral("\n---\n");
    const qsizetype end = trimmed.startsWith(QStringLiteral("---")) ? trimmed.indexOf(separator) : -1;
    if (end < 0) {
        return PromptMind{QStringLiteral("Mind"), trimmed};
    }
    return PromptMind{
        headerName(trimmed.first(end)).value_or(QStringLiteral("Mind")),
        trimmed.sliced(end + separator.size()).trimmed(),
    };
}

std::optional<PromptMind> LearningFiles::loadMind(const QString& workingDirectory) const {
    // A project file that is missing, blank or unreadable counts as absent.
    if (!workingDirectory.isEmpty()) {
        const QString project = standardizedPath(workingDirectory);
        if (auto mind = loadMindFile(project + QStringLiteral("/.tolva"), project)) {
            return mind;
        }
    }
    return loadMindFile(Paths::tolvaHome());
}

LessonInjectionSettings LearningFiles::lessonInjectionSettings() const {
    const auto bytes = AtomicFile::read(brainConfigPath());
    if (!bytes || !*bytes) {
        return {};
    }
    const auto json = parseJson(**bytes);
    if (!json) {
        return {};
    }
    return decodeLessonSettings(*json).value_or(LessonInjectionSettings{});
}

QList<PromptLesson> LearningFiles::relevantLessons(const QString& query, qint64 limit, Date now) const {
    if (limit <= 0) {
        return {};
    }
    struct Candidate {
        const StoredLesson* lesson;
        bool pinned;
        double score;
    };
    const QList<StoredLesson> lessons = readLessons().value_or(QList<StoredLesson>());
    QList<Candidate> candidates;
    for (const StoredLesson& lesson : lessons) {
        if (lesson.status != kRetired) {
            candidates.append({&lesson, lesson.status == kPinned,
                               lesson.relevance(query) * lesson.effectiveConfidence(now)});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.pinned != b.pinned ? a.pinned : a.score > b.score;
    });
    QList<PromptLesson> chosen;
    for (const Candidate& candidate : candidates.first(std::min<qsizetype>(candidates.size(), limit))) {
        chosen.append({candidate.lesson->id, candidate.lesson->text});
    }
    return chosen;
}

void LearningFiles::recordInjection(const QStringList& ids, Date now) {
    if (ids.isEmpty()) {
        return;
    }
    auto lessons = readLessons();
    if (!lessons) {
        return;
    }
    bool changed = false;
    for (const QString& id : ids) {
        const auto found = std::find_if(lessons->begin(), lessons->end(),
                                        [&](const StoredLesson& lesson) { return lesson.id == id; });
        if (found != lessons->end()) {
            found->hitCount += 1;
            found->lastHitAt = now;
            changed = true;
        }
    }
    if (changed) {
        writeLessons(*lessons);
    }
}

} // namespace tolva
