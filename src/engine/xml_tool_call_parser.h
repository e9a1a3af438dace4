#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace tolva {

// A tool call a model wrote into its answer text as markup instead of using the
// provider's tool-call mechanism.
struct ParsedXMLToolCall {
    QString name;
    // Parameter name -> value; every value is text, whatever its type in the markup.
    QHash<QString, QString> arguments;

    bool operator==(const ParsedXMLToolCall&) const = default;
};

// Finds tool calls written as markup in an answer and removes their blocks.
// Stateless.
//
// This first version recognises no markup: answers are taken as plain text, and
// the agent loop's handling of markup calls stays idle until the parser learns
// the syntaxes.
namespace XMLToolCallParser {

bool containsXMLToolCalls(const QString& text);

// Each returns the calls found in blocks of its syntax, in text order, and
// removes every such block from `text`.
QList<ParsedXMLToolCall> extractExecuteBlocks(QString& text);
QList<ParsedXMLToolCall> extractToolCallBlocks(QString& text);
QList<ParsedXMLToolCall> extractFunctionCallBlocks(QString& text);

// The three extractions in that order, then runs of three line breaks collapsed
// to two and the ends trimmed: what the user is shown of an answer that holds
// markup. The calls come in extraction order.
QList<ParsedXMLToolCall> takeToolCalls(QString& text);

} // namespace XMLToolCallParser

} // namespace tolva
