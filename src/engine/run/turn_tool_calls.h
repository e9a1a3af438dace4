#pragma once

#include "core/conversation.h"
#include "engine/run/xml_tool_call_parser.h"
#include "providers/stream_event.h"
#include "providers/tool_call_merger.h"

#include <QList>

namespace tolva {

// The tool calls one turn asked for: the streamed pieces merged by index, then
// any calls the answer wrote as markup, after them.
class TurnToolCalls {
public:
    void add(const QList<ToolCallDelta>& pieces) { merger_.add(pieces); }
    // Each under the next free index, with an id "xml-" and 8 characters; the
    // arguments as a JSON object of texts.
    void addMarkupCalls(const QList<ParsedXMLToolCall>& calls);

    bool isEmpty() const { return merger_.isEmpty(); }

    // In index order. A call whose pieces carried no id, or the id of an earlier
    // call of the turn, gets one of its own, "call_" and 8 characters, so its
    // result can name it: providers reject a result without, and two calls under
    // one id. A call without a name is named kNamelessCallName; it is not run
    // but answered with kNamelessCallResult. Every use makes fresh ids for such
    // calls, so take the list once.
    QList<ToolCall> toolCalls() const;

    // The answer to a call whose stream named no tool.
    inline static const QString kNamelessCallResult = QStringLiteral(
        "Error: the tool call named no tool, so nothing was run. Call one of the offered tools by its name.");
    // Whether `call` is one of those (a call of toolCalls()).
    static bool namesNoTool(const ToolCall& call);

    // "call_" or "xml-" followed by 8 characters of a new UUID.
    static QString generatedId(const QString& prefix);

private:
    ToolCallMerger merger_;
};

} // namespace tolva
