#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace tolva {

// A tool call a model wrote into its answer text as markup instead of using the
// provider's tool-call mechanism.
struct ParsedXMLToolCall {
    QString name;
    // Parameter name -> value; every value is text, whatever its type in the markup.
    QHash<QString, QString> arguments;

    bool operator==(const ParsedXMLToolCall&) const = default;
};

// Finds tool calls that models write as markup in their answers, and removes
// their blocks from the text. Three syntaxes are known:
//
//   <execute><function>NAME</function>
//     <parameter name="KEY">VALUE</parameter>...</execute>
//   <tool_call><name>NAME</name><arguments>{JSON object}</arguments></tool_call>
//   <function_call name="NAME"><parameter name="KEY">VALUE</parameter>...</function_call>
//
// Element names are matched case-sensitively, white space around names and
// values is dropped, and a tool name may not span lines. A block whose call
// cannot be read (no name, a blank name) is still removed; markup that does not
// form a whole block stays in the text. Pure and stateless.
namespace XMLToolCallParser {

// Whether the text holds the start of any of the three syntaxes; a cheap test
// before the extractions.
bool containsXMLToolCalls(const QString& text);

// Each returns the calls found in blocks of its syntax, in text order, and
// removes every such block from `text`.
QList<ParsedXMLToolCall> extractExecuteBlocks(QString& text);
QList<ParsedXMLToolCall> extractToolCallBlocks(QString& text);
QList<ParsedXMLToolCall> extractFunctionCallBlocks(QString& text);

// The call described by the inside of one execute or tool_call block. A
// tool_call whose arguments are missing or no JSON object still gives its call,
// without arguments; JSON values become texts: numbers in their shortest
// decimal form, true "1", false "0", null, arrays and objects as compact JSON.
std::optional<ParsedXMLToolCall> parseExecuteInner(const QString& inner);
std::optional<ParsedXMLToolCall> parseToolCallInner(const QString& inner);

// Every run of three or more line breaks becomes two.
QString collapseBlankLines(const QString& text);

// The three extractions in that order, then blank lines collapsed and the ends
// trimmed: what the user is shown of an answer that holds markup. The calls come
// in extraction order (execute, tool_call, function_call), whatever their order
// in the text.
QList<ParsedXMLToolCall> takeToolCalls(QString& text);

} // namespace XMLToolCallParser

} // namespace tolva
