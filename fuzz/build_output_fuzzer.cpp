// Reads arbitrary bytes as build output and as code. The diagnostic parser is
// checked against a plain reference reading of the same rules (split every
// line, split the position at colons), and its reading of the raw bytes
// against its reading of the decoded text; the highlighter, for every language
// group, must give tokens that are never empty and join to the line again.
// What must hold for any input: no crash or undefined behaviour, and those
// two agreements.

#include "core/frontmatter.h"
#include "devservices/build_error_parser.h"
#include "ui/chat/syntax_highlighter.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

using tolva::BuildError;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::optional<qint64> number(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!whole.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<BuildError> referenceLine(const QString& line) {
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
        const auto lineNumber = number(parts[parts.size() - 2]);
        const auto column = number(parts.last());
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

QList<BuildError> reference(const QString& output) {
    const QStringList lines = output.split(u'\n');
    QList<BuildError> errors;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        std::optional<BuildError> error = referenceLine(tolva::trimmedHorizontalSpace(lines[i]));
        if (!error) {
            continue;
        }
        if (i + 1 < lines.size()) {
            const QString next = tolva::trimmedHorizontalSpace(lines[i + 1]);
            if (next.contains(u"fix-it:") || next.contains(u"note:")) {
                error->fixitSuggestion = next;
            }
        }
        errors.append(*error);
    }
    return errors;
}

QList<BuildError> withoutIds(QList<BuildError> errors) {
    for (BuildError& error : errors) {
        check(!error.id.isNull());
        error.id = QUuid();
    }
    return errors;
}

// The decoded text against the reference, and the bytes against the text.
void checkParser(QByteArrayView bytes, const QString& output) {
    const QList<BuildError> parsed = withoutIds(tolva::BuildErrorParserEngine::parse(output));
    check(parsed == reference(output));
    check(withoutIds(tolva::BuildErrorParserEngine::parse(bytes)) == parsed);
}

// The language group comes from the input, one per run, so every group is
// reached without running each input fifteen times.
void checkHighlighter(const QString& output, unsigned char selector) {
    static const char* const kTags[] = {"swift", "python", "js",  "go",   "rust",   "kotlin", "cpp", "bash",
                                        "ruby",  "sql",    "yaml", "html", "css", "docker", ""};
    const tolva::SyntaxHighlighter highlighter(QString::fromLatin1(kTags[selector % std::size(kTags)]));
    for (const QString& line : output.split(u'\n')) {
        const auto tokens = highlighter.highlight(line);
        QString joined;
        for (const auto& token : tokens) {
            check(!token.text.isEmpty());
            joined += token.text;
        }
        check(line.isEmpty() ? joined == u" " : joined == line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkParser(QByteArrayView(data, static_cast<qsizetype>(size)), text);
    checkHighlighter(text, size > 0 ? data[size - 1] : 0);
    return 0;
}
