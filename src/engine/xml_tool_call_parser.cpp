#include "engine/xml_tool_call_parser.h"

namespace tolva::XMLToolCallParser {

bool containsXMLToolCalls(const QString&) {
    return false;
}

QList<ParsedXMLToolCall> extractExecuteBlocks(QString&) {
    return {};
}

QList<ParsedXMLToolCall> extractToolCallBlocks(QString&) {
    return {};
}

QList<ParsedXMLToolCall> extractFunctionCallBlocks(QString&) {
    return {};
}

QList<ParsedXMLToolCall> takeToolCalls(QString& text) {
    QList<ParsedXMLToolCall> calls = extractExecuteBlocks(text);
    calls.append(extractToolCallBlocks(text));
    calls.append(extractFunctionCallBlocks(text));
    const QString threeBreaks = QStringLiteral("\n\n\n");
    while (text.contains(threeBreaks)) {
        text.replace(threeBreaks, QStringLiteral("\n\n"));
    }
    text = text.trimmed();
    return calls;
}

} // namespace tolva::XMLToolCallParser
