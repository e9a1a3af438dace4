/*
 * Answers the system prompt's questions about mind and lessons from the brain's stores, copying
 * each stored record into the smaller prompt type, so the prompt code never handles the stores'
 * own records.
 */
#include "engine/system_prompt_learning.h"

#include "brain/mind_storage.h"

namespace tolva {

LearningFiles& LearningFiles::shared() {
    static LearningFiles files;
    return files;
}

LearningPromptSource& LearningPromptSource::files() {
    return LearningFiles::shared();
}

std::optional<PromptMind> LearningFiles::loadMind(const QString& workingDirectory) const {
    const std::optional<Mind> mind = MindStorage::loadMind(workingDirectory);
    return mind ? std::optional(PromptMind{mind->name, mind->body}) : std::nullopt;
}

LessonInjectionSettings LearningFiles::lessonInjectionSettings() const {
    // Both switches come from this one copy, so a configuration change between two reads cannot
    // mix old and new values.
    const BrainConfig current = config().current();
    return {current.learningEnabled, current.lessonInjectionCount};
}

QList<PromptLesson> LearningFiles::relevantLessons(const QString& query, qint64 limit, Date now) const {
    QList<PromptLesson> chosen;
    // The store's ranking order is kept, and the id travels with the text because
    // recordInjection() takes ids.
    for (const Lesson& lesson : lessons().relevant(query, limit, now)) {
        chosen.append({lesson.id, lesson.text});
    }
    return chosen;
}

void LearningFiles::recordInjection(const QStringList& ids, Date now) {
    lessons().recordInjection(ids, now);
}

} // namespace tolva
