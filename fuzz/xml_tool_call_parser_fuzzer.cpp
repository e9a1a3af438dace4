// Feeds arbitrary answer text to the tool-call markup parser and checks what
// must hold for any input: no crash or undefined behaviour, every call named,
// a cleaned text that only ever shrinks, and on short texts the same calls and
// text as the syntax patterns give.

#include "../tests/engine/xml_tool_call_reference.h"
#include "engine/run/xml_tool_call_parser.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void checkNamed(const QList<tolva::ParsedXMLToolCall>& calls) {
    for (const tolva::ParsedXMLToolCall& call : calls) {
        check(!call.name.isEmpty());
        check(call.name == call.name.trimmed());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolva::XMLToolCallParser;
    namespace reference = tolva::test::MarkupReference;
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // The patterns rescan the text for every unclosed opening, so they are asked
    // only about short texts.
    const bool compare = input.size() <= 4096;

    // Each extraction alone only removes text, and takes what its pattern takes.
    const struct {
        QList<tolva::ParsedXMLToolCall> (*extract)(QString&);
        QList<tolva::ParsedXMLToolCall> (*reference)(QString&);
    } syntaxes[] = {
        {extractExecuteBlocks, reference::extractExecuteBlocks},
        {extractToolCallBlocks, reference::extractToolCallBlocks},
        {extractFunctionCallBlocks, reference::extractFunctionCallBlocks},
    };
    for (const auto& syntax : syntaxes) {
        QString text = input;
        const QList<tolva::ParsedXMLToolCall> calls = syntax.extract(text);
        checkNamed(calls);
        check(text.size() <= input.size());
        if (compare) {
            QString expected = input;
            check(calls == syntax.reference(expected));
            check(text == expected);
        }
    }

    // The inner readers take any text.
    if (const auto call = parseExecuteInner(input)) {
        checkNamed({*call});
    }
    if (const auto call = parseToolCallInner(input)) {
        checkNamed({*call});
    }
    if (compare) {
        check(parseExecuteInner(input) == reference::executeInner(input));
        check(parseToolCallInner(input) == reference::toolCallInner(input));
    }

    // What the user is shown: no blank runs of three, nothing to trim.
    QString shown = input;
    const QList<tolva::ParsedXMLToolCall> calls = takeToolCalls(shown);
    checkNamed(calls);
    check(shown.size() <= input.size());
    check(!shown.contains(QLatin1String("\n\n\n")));
    check(shown == shown.trimmed());
    // Text without any block start yields nothing.
    if (!containsXMLToolCalls(input)) {
        check(calls.isEmpty());
    }
    return 0;
}
