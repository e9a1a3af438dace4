#pragma once

#include "brain/brain_config.h"
#include "brain/lesson_store.h"
#include "engine/system_prompt_sources.h"

#include <QString>

namespace tolva {

// The identity and lessons of the prompt: the MIND.md that MindStorage picks and
// the lessons of the lesson store with the switches of the brain configuration,
// all read at each prompt (the paths follow HOME at each call).
class LearningFiles final : public LearningPromptSource {
public:
    // Both must outlive this source.
    LearningFiles(LessonStore& lessons, BrainConfigStore& config) : lessons_(&lessons), config_(&config) {}

    // Over the shared lesson store and brain configuration of the HOME at each call.
    static LearningFiles& shared();

    std::optional<PromptMind> loadMind(const QString& workingDirectory) const override;
    LessonInjectionSettings lessonInjectionSettings() const override;
    // The lessons that are not retired, pinned ones first, then by relevance to
    // the query times effective confidence at `now`; equal scores keep store order.
    QList<PromptLesson> relevantLessons(const QString& query, qint64 limit, Date now) const override;
    // One more hit for the first lesson of each id, at the store's time.
    void recordInjection(const QStringList& ids, Date now) override;

private:
    LearningFiles() = default;
    LessonStore& lessons() const { return lessons_ ? *lessons_ : LessonStore::shared(); }
    BrainConfigStore& config() const { return config_ ? *config_ : BrainConfigStore::shared(); }

    LessonStore* lessons_ = nullptr;
    BrainConfigStore* config_ = nullptr;
};

} // namespace tolva
