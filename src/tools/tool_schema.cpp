#include "tools/tool_schema.h"

#include <QJsonArray>

namespace tolva::ToolSchema {

namespace {

QJsonObject typed(QLatin1StringView type, QAnyStringView description) {
    return QJsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("description"), description.toString()},
    };
}

} // namespace

Parameter required(QAnyStringView name, QJsonObject schema) {
    return Parameter{name.toString(), std::move(schema), true};
}

Parameter optional(QAnyStringView name, QJsonObject schema) {
    return Parameter{name.toString(), std::move(schema), false};
}

QJsonObject stringParam(QAnyStringView description) {
    return typed(QLatin1StringView("string"), description);
}

QJsonObject integerParam(QAnyStringView description) {
    return typed(QLatin1StringView("integer"), description);
}

QJsonObject numberParam(QAnyStringView description) {
    return typed(QLatin1StringView("number"), description);
}

QJsonObject booleanParam(QAnyStringView description) {
    return typed(QLatin1StringView("boolean"), description);
}

QJsonObject objectParam(QAnyStringView description) {
    return typed(QLatin1StringView("object"), description);
}

QJsonObject arrayOfStrings(QAnyStringView description) {
    QJsonObject schema = typed(QLatin1StringView("array"), description);
    schema.insert(QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}});
    return schema;
}

QJsonObject arrayOfObjects(QAnyStringView description, std::initializer_list<Parameter> itemFields) {
    QJsonObject schema = typed(QLatin1StringView("array"), description);
    schema.insert(QStringLiteral("items"), objectSchema(itemFields));
    return schema;
}

QJsonObject objectSchema(std::initializer_list<Parameter> parameters) {
    QJsonObject properties;
    QJsonArray requiredNames;
    for (const Parameter& parameter : parameters) {
        Q_ASSERT_X(!properties.contains(parameter.name), "ToolSchema::objectSchema",
                   "parameter names must be unique");
        properties.insert(parameter.name, parameter.schema);
        if (parameter.isRequired) {
            requiredNames.append(parameter.name);
        }
    }
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), requiredNames},
    };
}

QJsonObject tool(QAnyStringView name, QAnyStringView description,
                 std::initializer_list<Parameter> parameters) {
    const QJsonObject function{
        {QStringLiteral("name"), name.toString()},
        {QStringLiteral("description"), description.toString()},
        {QStringLiteral("parameters"), objectSchema(parameters)},
    };
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("function")},
        {QStringLiteral("function"), function},
    };
}

} // namespace tolva::ToolSchema
