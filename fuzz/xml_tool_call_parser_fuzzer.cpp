// Feeds arbitrary answer text to the tool-call markup parser and checks what
// must hold for any input: no crash or undefined behaviour, every call named,
// and a cleaned text that only ever shrinks.

#include "engine/xml_tool_call_parser.h"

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
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // Each extraction alone only removes text.
    QString execute = input;
    checkNamed(extractExecuteBlocks(execute));
    check(execute.size() <= input.size());
    QString toolCall = input;
    checkNamed(extractToolCallBlocks(toolCall));
    check(toolCall.size() <= input.size());
    QString functionCall = input;
    checkNamed(extractFunctionCallBlocks(functionCall));
    check(functionCall.size() <= input.size());

    // The inner readers take any text.
    if (const auto call = parseExecuteInner(input)) {
        checkNamed({*call});
    }
    if (const auto call = parseToolCallInner(input)) {
        checkNamed({*call});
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
