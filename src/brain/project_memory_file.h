#pragma once

#include "os/date.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

// An entry of a project memory store in the form every store hands out.
struct UnifiedMemoryEntry {
    QUuid id;
    QString conversationId;
    // ISO 8601, to the second, in UTC.
    QString timestamp;
    QString content;

    bool operator==(const UnifiedMemoryEntry&) const = default;
};

// A store that keeps one short record per finished agent run inside the project
// folder and gives earlier runs back as a block of the system prompt. Failures
// are the store's own: a write that fails loses its entry, a file that cannot be
// read reads as an empty store and is moved aside before it is written again.
// The project folder itself is never made: while it is gone nothing is written.
class ProjectMemoryFile {
public:
    // The header of the prompt block.
    inline static const QString kBlockHeader =
        QStringLiteral("\n\n## Project Memory\nRelevant context from past conversations:\n");
    // The entries a prompt block holds at most, whatever the budget.
    static constexpr int kBlockEntries = 5;

    virtual ~ProjectMemoryFile() = default;

    // One entry for a finished run: the user's request and what the run did
    // (the tool-call summary) or, without tool calls, what it answered.
    virtual void addEntry(const QString& conversationId, const QString& userMessage,
                          const QString& assistantContent, const QString& toolCallSummary) = 0;
    // At most `limit` entries for the query, in the order they are shown.
    virtual QList<UnifiedMemoryEntry> retrieveEntries(const QString& query, int limit) const = 0;

    // None when the store has nothing for the query.
    std::optional<QString> memoryBlock(const QString& query, int limit) const;
    // memoryBlock() of at most kBlockEntries entries; the budget does not change it.
    std::optional<QString> budgetedMemoryBlock(const QString& query, int tokenBudget) const;

    // "User: " and the request's start, a line break, then "Actions: " and the
    // summary's start, or "Assistant: " and the reply's start when there is no
    // summary; `tailCharacters` bounds the second part.
    static QString entryText(const QString& userMessage, const QString& assistantContent,
                             const QString& toolCallSummary, qsizetype tailCharacters);
    // `date` as the stores write it: "2026-12-15T10:00:00Z".
    static QString timestampText(Date date);

protected:
    // Replaces the store's file `path` inside `baseDirectory` with `bytes`, unless
    // the folder is gone. A file there that did not read (`unreadable` says why)
    // is moved aside first; when it cannot be, nothing is written. `what` names
    // the file in the log. True when written.
    static bool replaceFile(const QString& baseDirectory, const QString& path, const QByteArray& bytes,
                            const std::optional<QString>& unreadable, const char* what);
};

} // namespace tolva
