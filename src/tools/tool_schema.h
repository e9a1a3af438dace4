#pragma once

#include <QAnyStringView>
#include <QJsonObject>
#include <QString>
#include <initializer_list>

namespace tolva {

// Builders for the function-tool definitions offered to the model. Every
// definition goes through them, so the shape the providers expect holds in one
// place: "required" is always present, "properties" is always an object, and a
// parameter schema carries "type" and "description" (plus "items" for arrays)
// and no other keyword. Defaults, limits and allowed values belong in the
// description text.
namespace ToolSchema {

// One named parameter and whether a call must give it.
struct Parameter {
    QString name;
    QJsonObject schema;
    bool isRequired = false;
};

Parameter required(QAnyStringView name, QJsonObject schema);
Parameter optional(QAnyStringView name, QJsonObject schema);

QJsonObject stringParam(QAnyStringView description);
QJsonObject integerParam(QAnyStringView description);
QJsonObject numberParam(QAnyStringView description);
QJsonObject booleanParam(QAnyStringView description);
// Any key-value object; its keys are not described.
QJsonObject objectParam(QAnyStringView description);
QJsonObject arrayOfStrings(QAnyStringView description);
// An array whose items are objects with the given fields.
QJsonObject arrayOfObjects(QAnyStringView description, std::initializer_list<Parameter> itemFields);

// {"type": "object", "properties": {...}, "required": [...]}; "required" lists
// the required parameters in the order given. Parameter names must be unique.
QJsonObject objectSchema(std::initializer_list<Parameter> parameters);

// {"type": "function", "function": {"name", "description", "parameters"}}.
QJsonObject tool(QAnyStringView name, QAnyStringView description,
                 std::initializer_list<Parameter> parameters = {});

} // namespace ToolSchema

} // namespace tolva
