#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tolva {

// One compiler diagnostic at a file position. Every parse mints fresh ids, so two
// parses of the same text never give equal records.
struct BuildError {
    enum class Severity { error, warning, note };

    QUuid id;
    // As written in the output, colons inside the path kept.
    QString file;
    qint64 line = 0;
    qint64 column = 0;
    QString message;
    Severity severity = Severity::error;
    // The whole trimmed next output line when it holds "fix-it:" or "note:".
    std::optional<QString> fixitSuggestion;

    // The last three parts of the path, for a list that has little room.
    QString shortPath() const;
    bool operator==(const BuildError&) const = default;
};

// "error", "warning", "note".
QString rawValue(BuildError::Severity severity);

// Reads compiler output in the one-line form "file:line:column: error: message"
// (warning and note likewise). Pure: no state, no files, no failure.
namespace BuildErrorParserEngine {

QList<BuildError> parse(const QString& output);

} // namespace BuildErrorParserEngine

} // namespace tolva
