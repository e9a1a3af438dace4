#include "devservices/build_error_parser.h"

#include "core/frontmatter.h"

#include <QStringList>

#include <array>
#include <utility>

namespace tolva {

namespace {

struct ParsedError {
    QString file;
    qint64 line = 0;
    qint64 column = 0;
    QString message;
    BuildError::Severity severity = BuildError::Severity::error;
};

constexpr std::array<std::pair<QStringView, BuildError::Severity>, 3> kMarkers{{
    {u": error: ", BuildError::Severity::error},
    {u": warning: ", BuildError::Severity::warning},
    {u": note: ", BuildError::Severity::note},
}};

// A whole signed decimal: an optional sign and ASCII digits, nothing else.
std::optional<qint64> wholeNumber(QStringView text) {
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = text.startsWith(u'+') ? digits.toLongLong(&ok) : text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<ParsedError> parseDiagnosticLine(QStringView line) {
    for (const auto& [marker, severity] : kMarkers) {
        const qsizetype at = line.indexOf(marker);
        if (at < 0) {
            continue;
        }
        const QStringList parts = line.left(at).toString().split(u':');
        if (parts.size() < 3) {
            continue;
        }
        const auto lineNumber = wholeNumber(parts[parts.size() - 2]);
        const auto column = wholeNumber(parts.last());
        if (!lineNumber || !column) {
            continue;
        }
        return ParsedError{
            .file = parts.mid(0, parts.size() - 2).join(u':'),
            .line = *lineNumber,
            .column = *column,
            .message = line.mid(at + marker.size()).toString(),
            .severity = severity,
        };
    }
    return std::nullopt;
}

} // namespace

QString BuildError::shortPath() const {
    const QStringList parts = file.split(u'/');
    return parts.size() < 4 ? file : parts.mid(parts.size() - 3).join(u'/');
}

QString rawValue(BuildError::Severity severity) {
    switch (severity) {
    case BuildError::Severity::error:
        return QStringLiteral("error");
    case BuildError::Severity::warning:
        return QStringLiteral("warning");
    case BuildError::Severity::note:
        return QStringLiteral("note");
    }
    return {};
}

QList<BuildError> BuildErrorParserEngine::parse(const QString& output) {
    const QList<QStringView> lines = QStringView(output).split(u'\n');
    QList<BuildError> errors;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<ParsedError> parsed = parseDiagnosticLine(trimmedHorizontalSpace(lines[i]));
        if (!parsed) {
            continue;
        }
        std::optional<QString> suggestion;
        if (i + 1 < lines.size()) {
            const QString next = trimmedHorizontalSpace(lines[i + 1]);
            if (next.contains(u"fix-it:") || next.contains(u"note:")) {
                suggestion = next;
            }
        }
        errors.append(BuildError{
            .id = QUuid::createUuid(),
            .file = parsed->file,
            .line = parsed->line,
            .column = parsed->column,
            .message = parsed->message,
            .severity = parsed->severity,
            .fixitSuggestion = std::move(suggestion),
        });
    }
    return errors;
}

} // namespace tolva
