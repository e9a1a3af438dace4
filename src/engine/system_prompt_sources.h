#pragma once

#include "os/date.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// What the system prompt reads of the layers that keep the agent's identity,
// lessons, project memory, code intelligence and context. Each interface holds
// only what the prompt asks of its layer; its none() has nothing to say, so the
// blocks it feeds stay out of the prompt. The application installs the real
// services as their layers land.

// ---- identity and lessons ----

// The agent's identity as its MIND.md gives it.
struct PromptMind {
    // The header's "name", else "Mind".
    QString name;
    QString body;

    bool operator==(const PromptMind&) const = default;
};

// One lesson as the prompt quotes it.
struct PromptLesson {
    QString id;
    QString text;

    bool operator==(const PromptLesson&) const = default;
};

// The brain configuration's two lesson switches, taken from one read.
struct LessonInjectionSettings {
    bool learningEnabled = true;
    // Taken as stored; the prompt brings it into range.
    qint64 lessonInjectionCount = 5;

    bool operator==(const LessonInjectionSettings&) const = default;
};

class LearningPromptSource {
public:
    virtual ~LearningPromptSource() = default;

    // The project's mind when the folder is set and its file yields one, else the
    // global mind, else none.
    virtual std::optional<PromptMind> loadMind(const QString& workingDirectory) const = 0;
    virtual LessonInjectionSettings lessonInjectionSettings() const = 0;
    // At most `limit` lessons for the task text, best first.
    virtual QList<PromptLesson> relevantLessons(const QString& query, qint64 limit, Date now) const = 0;
    // Counts one use at `now` for each lesson just put into a prompt. An empty
    // list changes nothing.
    virtual void recordInjection(const QStringList& ids, Date now) = 0;

    // No mind, learning off, no lessons.
    static LearningPromptSource& none();
    // The MIND.md files, the brain configuration and the global lessons file
    // (LearningFiles::shared()).
    static LearningPromptSource& files();
};

// ---- project memory ----

// One memory store of a project folder.
class ProjectMemoryStore {
public:
    virtual ~ProjectMemoryStore() = default;

    // The store's block of at most five entries for the query, beginning
    // "\n\n## Project Memory\n"; none when it finds no entry. Stores may ignore
    // the budget.
    virtual std::optional<QString> budgetedMemoryBlock(const QString& query, qint64 tokenBudget) const = 0;
    // Keeps one run's exchange. Returns at once; failures are the store's to log.
    virtual void addEntry(const QString& conversationId, const QString& userMessage,
                          const QString& assistantContent, const QString& toolCallSummary) = 0;
};

// Makes the two stores of a project folder, given in standard form.
class ProjectMemoryStores {
public:
    virtual ~ProjectMemoryStores() = default;

    // The store that recalls entries by similarity to the query.
    virtual std::shared_ptr<ProjectMemoryStore> semanticStore(const QString& baseFolder) = 0;
    // The store that recalls the conversation summaries.
    virtual std::shared_ptr<ProjectMemoryStore> summaryStore(const QString& baseFolder) = 0;

    // Stores that recall nothing and keep nothing.
    static ProjectMemoryStores& none();
};

// ---- code intelligence ----

class SymbolGraphSummary {
public:
    virtual ~SymbolGraphSummary() = default;

    // 0 while no graph is loaded.
    virtual qint64 symbolCount() const = 0;
    // The summary of the loaded graph within about `maxTokens` tokens; a text
    // containing "No symbol graph loaded" when there is none.
    virtual QString apiSummary(qint64 maxTokens) const = 0;

    // No graph.
    static const SymbolGraphSummary& none();
};

// ---- context intelligence ----

// The published history snapshot, as the prompt uses it.
struct TemporalSnapshotSummary {
    // The folder the snapshot was made for, as it was handed to the analysis.
    QString workingDirectory;
    // Its block headed "# Temporal Code Intelligence"; possibly empty.
    QString promptSummary;

    bool operator==(const TemporalSnapshotSummary&) const = default;
};

class ContextPromptSource {
public:
    virtual ~ContextPromptSource() = default;

    // The latest published snapshot, whichever folder it was made for, with its
    // block within about `maxTokens` tokens; none while none is published.
    virtual std::optional<TemporalSnapshotSummary> temporalSnapshot(qint64 maxTokens) const = 0;
    // The active intent's block, beginning "# Active Intent"; none without one.
    virtual std::optional<QString> activeIntentPromptFragment() const = 0;
    // The confidence alert of a low or very low assessment; none otherwise.
    virtual std::optional<QString> lowConfidencePromptFragment() const = 0;

    // No snapshot, no intent, no alert.
    static const ContextPromptSource& none();
};

// The sources of one chat view model's prompts: the identity and lesson files,
// and nothing yet from the layers that have not landed. Assignable, so the
// application can put its services in before the view model is made.
struct SystemPromptSources {
    std::reference_wrapper<LearningPromptSource> learning = LearningPromptSource::files();
    std::reference_wrapper<ProjectMemoryStores> projectMemory = ProjectMemoryStores::none();
    std::reference_wrapper<const SymbolGraphSummary> symbolGraph = SymbolGraphSummary::none();
    std::reference_wrapper<const ContextPromptSource> context = ContextPromptSource::none();
};

} // namespace tolva
