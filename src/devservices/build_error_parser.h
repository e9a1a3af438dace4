#pragma once

#include "core/raw_enum.h"

#include <QByteArrayView>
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

} // namespace tolva

// Every member moves by its bytes, so a long list of records grows by moving
// memory rather than record by record.
Q_DECLARE_TYPEINFO(tolva::BuildError, Q_RELOCATABLE_TYPE);

namespace tolva {

template<> struct RawValues<BuildError::Severity> {
    static constexpr std::pair<BuildError::Severity, std::u16string_view> table[] = {
        {BuildError::Severity::error, u"error"},
        {BuildError::Severity::warning, u"warning"},
        {BuildError::Severity::note, u"note"},
    };
};

// Fed the fields in declaration order, the suggestion behind a presence marker.
size_t qHash(const BuildError& error, size_t seed = 0);

// Reads compiler output in the one-line form "file:line:column: error: message"
// (warning and note likewise). Pure: no state, no files, no failure.
namespace BuildErrorParserEngine {

QList<BuildError> parse(QStringView output);
// The same reading of output still in UTF-8, as a log on disk or a pipe holds
// it: only the recognised lines are decoded (a byte that is no UTF-8 reads as
// U+FFFD, as it would in the decoded text), so a long log costs no copy.
QList<BuildError> parse(QByteArrayView utf8Output);

} // namespace BuildErrorParserEngine

} // namespace tolva
