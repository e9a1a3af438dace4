#pragma once

// A plain reading of compiler diagnostics, written from the rules rather than
// for speed: every line split off, trimmed and its position split at colons.
// The parser, which reads only the lines its marker search lands in, must give
// the same records, ids aside.

#include "core/frontmatter.h"
#include "devservices/build_error_parser.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tolva::test {

inline std::optional<qint64> referenceNumber(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!whole.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

inline std::optional<BuildError> referenceDiagnostic(const QString& line) {
    const std::pair<const char16_t*, BuildError::Severity> markers[] = {
        {u": error: ", BuildError::Severity::error},
        {u": warning: ", BuildError::Severity::warning},
        {u": note: ", BuildError::Severity::note},
    };
    for (const auto& [marker, severity] : markers) {
        const QString text = QString::fromUtf16(marker);
        const qsizetype at = line.indexOf(text);
        if (at < 0) {
            continue;
        }
        const QStringList parts = line.left(at).split(u':');
        if (parts.size() < 3) {
            continue;
        }
        const auto lineNumber = referenceNumber(parts[parts.size() - 2]);
        const auto column = referenceNumber(parts.last());
        if (!lineNumber || !column) {
            continue;
        }
        return BuildError{.file = parts.mid(0, parts.size() - 2).join(u':'),
                          .line = *lineNumber,
                          .column = *column,
                          .message = line.mid(at + text.size()),
                          .severity = severity};
    }
    return std::nullopt;
}

// The records of `output` with null ids.
inline QList<BuildError> referenceDiagnostics(const QString& output) {
    const QStringList lines = output.split(u'\n');
    QList<BuildError> errors;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        std::optional<BuildError> error = referenceDiagnostic(trimmedHorizontalSpace(lines[i]));
        if (!error) {
            continue;
        }
        if (i + 1 < lines.size()) {
            const QString next = trimmedHorizontalSpace(lines[i + 1]);
            if (next.contains(u"fix-it:") || next.contains(u"note:")) {
                error->fixitSuggestion = next;
            }
        }
        errors.append(*error);
    }
    return errors;
}

// The records with their ids cleared, for comparing with the reference; false
// in `allIdsSet` when one had none.
inline QList<BuildError> withoutIds(QList<BuildError> errors, bool& allIdsSet) {
    allIdsSet = true;
    for (BuildError& error : errors) {
        allIdsSet = allIdsSet && !error.id.isNull();
        error.id = QUuid();
    }
    return errors;
}

} // namespace tolva::test
