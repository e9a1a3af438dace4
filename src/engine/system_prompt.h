#pragma once

#include "core/agent_mode.h"
#include "core/developer_profile.h"
#include "core/project_config.h"
#include "engine/system_prompt_sources.h"
#include "os/clock.h"
#include "os/user_defaults.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tolva {

// The fixed texts of the system prompt.
namespace SystemPromptTexts {

// The instructions of a mode, lines joined with single line breaks.
QString modeInstructions(AgentMode mode);
// Follows every mode's instructions; begins with a line break.
const QString& markupNote();
// Opens the lessons block; counts towards its limit.
const QString& lessonsHeading();

} // namespace SystemPromptTexts

// The project memory block the stores of a folder gave ahead of an assembly.
struct RecalledProjectMemory {
    QString workingDirectory;
    // None when no store had one.
    std::optional<QString> block;
};

// What a run's prompt is assembled from: the chat's state when the run starts.
struct SystemPromptRequest {
    QString basePrompt;
    AgentMode agentMode = AgentMode::plan;
    // Empty when no project folder is set.
    QString workingDirectory;
    // The project's facts and context join the prompt only with a configuration.
    const ProjectConfig* projectConfig = nullptr;
    // The newest user message of the conversation the run answers; none when it
    // holds none.
    std::optional<QString> lastUserMessage;
    // Recalled ahead, off the GUI thread (recallProjectMemory()); none, or one of
    // another folder: the stores are asked during the assembly.
    std::optional<RecalledProjectMemory> projectMemory;
};

struct AssembledSystemPrompt {
    QString prompt;
    // The lessons the prompt carries, in their order; their use has been counted.
    QStringList injectedLessonIds;
};

// Builds a run's system prompt. In front of the base prompt, from the top: the
// mode's instructions, the skills, the mind, the developer profile and the soul;
// behind it: the working directory, the project's facts and context, the symbol
// graph, project memory, the code history, the active intent, a low-confidence
// alert and the lessons. A block whose source has nothing to say is left out,
// and no block reports an error. Every assembly reads its sources afresh.
class SystemPromptAssembler {
public:
    inline static const QString kProjectMemoryEnabledKey = QStringLiteral("ProjectMemoryEnabled");
    inline static const QString kSemanticMemoryEnabledKey = QStringLiteral("SemanticMemoryEnabled");

    // The lessons block, heading included, stays within this many characters.
    static constexpr qsizetype kLessonsBlockLimit = 3200;
    static constexpr qint64 kMinLessons = 1;
    static constexpr qint64 kMaxLessons = 10;
    // Only this many entries of the folder are looked at for file types.
    static constexpr qsizetype kMaxListedEntries = 50;
    static constexpr qint64 kSymbolGraphTokens = 3000;
    static constexpr qint64 kTemporalTokens = 800;
    // The stores bound their blocks by entries; the budget is passed for form.
    static constexpr qint64 kProjectMemoryTokens = 2000;

    // `defaults` holds the skills allowlist and the memory switches; `clock`
    // dates the lessons' use.
    SystemPromptAssembler(SystemPromptSources sources, UserDefaults& defaults, const Clock& clock);

    // Counts the use of the lessons it injects and seeds the skills allowlist on
    // the installation's first read.
    AssembledSystemPrompt assemble(const SystemPromptRequest& request);

    // The project memory block the request's assembly would add, asked of the
    // stores on a worker: the semantic store waits there for the local model
    // server's meaning of the query. None at once when memory is off or there is
    // no folder.
    QCoro::Task<std::optional<RecalledProjectMemory>> recallProjectMemory(QString workingDirectory,
                                                                          QString query) const;

    // The project-memory stores of a folder: the semantic store first unless
    // "SemanticMemoryEnabled" holds false, then the summary store, both for the
    // folder's standard form. None without a folder.
    QList<std::shared_ptr<ProjectMemoryStore>> activeMemoryStores(const QString& workingDirectory) const;

    // The extensions, with their dot (".swift"), of the first 50 entries at the
    // top of the folder in name order; letter case kept. Empty for an empty or
    // unreadable folder.
    static QSet<QString> detectFileExtensions(const QString& workingDirectory);

private:
    bool projectMemoryEnabled(const QString& workingDirectory) const;
    // The first block the stores give, asked in their order.
    static std::optional<QString> firstMemoryBlock(const QList<std::shared_ptr<ProjectMemoryStore>>& stores,
                                                   const QString& query);

    // In front of the prompt.
    QString prependSoulContent(const QString& prompt, const SystemPromptRequest& request) const;
    // The profile file is read when none is given.
    QString prependDeveloperProfileContent(const QString& prompt,
                                           const std::optional<DeveloperProfile>& profile) const;
    QString prependMindContent(const QString& prompt, const SystemPromptRequest& request) const;
    QString prependSkillsContent(const QString& prompt, const SystemPromptRequest& request) const;
    QString prependModeInstructions(const QString& prompt, const SystemPromptRequest& request) const;

    // Behind it.
    void appendProjectBlocks(QString& prompt, const SystemPromptRequest& request) const;
    void appendSymbolGraphSummary(QString& prompt) const;
    void appendProjectMemory(QString& prompt, const SystemPromptRequest& request) const;
    void appendTemporalIntelligence(QString& prompt, const SystemPromptRequest& request) const;
    void appendIntentContext(QString& prompt) const;
    void appendLowConfidenceNote(QString& prompt) const;
    // The ids of the lessons added.
    QStringList appendLessons(QString& prompt, const SystemPromptRequest& request);

    SystemPromptSources sources_;
    UserDefaults& defaults_;
    const Clock& clock_;
};

} // namespace tolva
