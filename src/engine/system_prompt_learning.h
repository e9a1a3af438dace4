#pragma once

#include "engine/system_prompt_sources.h"

#include <QString>

namespace tolva {

// The identity and lessons of the prompt, read straight from their files:
// <project>/.tolva/MIND.md or ~/.tolva/MIND.md, the lesson switches of
// ~/.tolva/brain.json and the global lessons of ~/.tolva/lessons.json. Nothing
// is cached, so every prompt sees the files as they are; the paths follow HOME
// at each call. The only write is the use count of injected lessons, and a
// lessons file that cannot be read is never written over.
class LearningFiles final : public LearningPromptSource {
public:
    // Holds no state of its own.
    static LearningFiles& shared();

    std::optional<PromptMind> loadMind(const QString& workingDirectory) const override;
    // Every field of the file is checked: one of the wrong type makes the whole
    // file count as absent, and the defaults (on, 5) apply.
    LessonInjectionSettings lessonInjectionSettings() const override;
    // The lessons that are not retired, pinned ones first, then by relevance to
    // the query times effective confidence at `now`; equal scores keep file order.
    QList<PromptLesson> relevantLessons(const QString& query, qint64 limit, Date now) const override;
    // One more hit and the last-hit time for the first lesson of each id.
    void recordInjection(const QStringList& ids, Date now) override;

    static QString mindFileName() { return QStringLiteral("MIND.md"); }
    // ~/.tolva/brain.json.
    static QString brainConfigPath();
    // ~/.tolva/lessons.json.
    static QString lessonsPath();

    // The mind a MIND.md text gives: the header's "name" (else "Mind") and the
    // trimmed body; none for a blank text.
    static std::optional<PromptMind> parseMind(const QString& text);
};

} // namespace tolva
