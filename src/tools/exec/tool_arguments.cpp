#include "tools/exec/tool_arguments.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace tolva {

std::optional<QString> ToolArguments::text(QStringView key) const {
    const QJsonValue value = object_.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> ToolArguments::wholeNumber(QStringView key) const {
    const QJsonValue value = object_.value(key);
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // Beyond 2^53 a double no longer tells neighbouring integers apart.
    constexpr double kLargestExact = 9007199254740992.0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > kLargestExact) {
        return std::nullopt;
    }
    return static_cast<qint64>(number);
}

std::optional<bool> ToolArguments::flag(QStringView key) const {
    const QJsonValue value = object_.value(key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<QStringList> ToolArguments::textList(QStringView key) const {
    const QJsonValue value = object_.value(key);
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList texts;
    for (const QJsonValue element : value.toArray()) {
        if (!element.isString()) {
            return std::nullopt;
        }
        texts.append(element.toString());
    }
    return texts;
}

std::optional<QJsonObject> ToolArguments::object(QStringView key) const {
    const QJsonValue value = object_.value(key);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

} // namespace tolva
