// Reads arbitrary bytes as build output and as code. The diagnostic parser is
// checked against a plain reference reading of the same rules (split every
// line, split the position at colons), and its reading of the raw bytes
// against its reading of the decoded text; the highlighter, for every language
// group, must give tokens that are never empty and join to the line again.
// What must hold for any input: no crash or undefined behaviour, and those
// two agreements.

#include "devservices/build_error_parser.h"
#include "support/build_error_reference.h"
#include "ui/chat/syntax_highlighter.h"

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

QList<BuildError> withoutIds(QList<BuildError> errors) {
    bool allIdsSet = false;
    QList<BuildError> cleared = tolva::test::withoutIds(std::move(errors), allIdsSet);
    check(allIdsSet);
    return cleared;
}

// The decoded text against the reference, and the bytes against the text.
void checkParser(QByteArrayView bytes, const QString& output) {
    const QList<BuildError> parsed = withoutIds(tolva::BuildErrorParserEngine::parse(output));
    check(parsed == tolva::test::referenceDiagnostics(output));
    check(withoutIds(tolva::BuildErrorParserEngine::parse(bytes)) == parsed);
}

// The language group comes from the input, one per run, so every group is
// reached without running each input fifteen times.
void checkHighlighter(const QString& output, unsigned char selector) {
    static const char* const kTags[] = {"swift", "python", "js",   "go",   "rust", "kotlin", "cpp", "bash",
                                        "ruby",  "sql",    "yaml", "html", "css",  "docker", ""};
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
