#pragma once

#include <QJsonObject>
#include <QString>

namespace tolva {

// How each provider is sent a tool's parameter schema: whole, as JSON Schema,
// wherever its API has a field for that, so that items, nested properties,
// enums, required lists, unions, references, constants, formats and bounds all
// reach the model; a form is adapted only for an endpoint that cannot take it.
// The chat-completions tools go as they are. `function` is the function part
// of an OpenAI-form tool (NativeTurns::namedFunction).
namespace ToolSchema {

// Anthropic's "input_schema": the parameters whole; {"type": "object"} for a
// tool without them.
QJsonObject anthropicInputSchema(const QJsonObject& function);

// Gemini takes JSON Schema under "parametersJsonSchema"; an endpoint that
// refused that field gets the OpenAPI subset of "parameters" instead.
enum class GeminiForm { jsonSchema, openAPISubset };
inline const QString kGeminiJsonSchemaField = QStringLiteral("parametersJsonSchema");

// Adds the function's parameters to a Gemini function declaration in `form`;
// a tool without parameters gets none.
void addGeminiParameters(QJsonObject& declaration, const QJsonObject& function, GeminiForm form);

// A schema as Gemini takes it in `form`. Either field: local references
// ("#/$defs/...", "#/definitions/...", "#") resolved in place (a recursive one
// unrolled a few levels, then an open object), "$schema", "$id", "$comment",
// "$anchor" and the definitions gone, "const" a one-value "enum", a list of
// types one type (several become "anyOf"). The OpenAPI subset besides keeps
// only the keywords it has (no bounds, formats, patterns, defaults or
// "additionalProperties"), says "nullable" for null, merges "allOf", reads
// "oneOf" as "anyOf", gives enum values as text and lists as required only the
// properties it has. Parameter names that look like keywords stay.
QJsonObject geminiSchema(const QJsonObject& schema, GeminiForm form);
// geminiSchema(schema, GeminiForm::openAPISubset).
QJsonObject sanitizeGeminiSchema(const QJsonObject& schema);

} // namespace ToolSchema

} // namespace tolva
