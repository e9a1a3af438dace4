#include "engine/system_prompt_learning.h"

#include "core/confined_file.h"
#include "core/frontmatter.h"
#include "core/standardized_path.h"
#include "os/paths.h"

#include <QRegularExpression>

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

} // namespace

LearningFiles& LearningFiles::shared() {
    static LearningFiles files;
    return files;
}

LearningPromptSource& LearningPromptSource::files() {
    return LearningFiles::shared();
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
    const BrainConfig current = config().current();
    return {current.learningEnabled, current.lessonInjectionCount};
}

QList<PromptLesson> LearningFiles::relevantLessons(const QString& query, qint64 limit, Date now) const {
    QList<PromptLesson> chosen;
    for (const Lesson& lesson : lessons().relevant(query, limit, now)) {
        chosen.append({lesson.id, lesson.text});
    }
    return chosen;
}

void LearningFiles::recordInjection(const QStringList& ids, Date now) {
    lessons().recordInjection(ids, now);
}

} // namespace tolva
