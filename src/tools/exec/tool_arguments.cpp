#include "tools/exec/tool_arguments.h"

#include <QJsonArray>
#include <QJsonValue>
#include <array>
#include <cmath>

namespace tolva {

QJsonValue ToolArguments::value(const QJsonObject& object, QStringView key) {
    // The keys asked for are short and ASCII, as are those of nearly every call,
    // which the object keeps as Latin-1: asked for as Latin-1 too, each key it is
    // compared with is taken as it is kept rather than widened first.
    constexpr qsizetype kOnStack = 32;
    if (key.size() > kOnStack) {
        return object.value(key);
    }
    std::array<char, kOnStack> latin1;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t unit = key.utf16()[i];
        if (unit >= 0x80) {
            return object.value(key);
        }
        latin1[std::size_t(i)] = char(unit);
    }
    return object.value(QLatin1StringView(latin1.data(), key.size()));
}

std::optional<QString> ToolArguments::text(QStringView key) const {
    const QJsonValue value = ToolArguments::value(object_, key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<qint64> ToolArguments::wholeNumber(QStringView key) const {
    const QJsonValue value = ToolArguments::value(object_, key);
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
    const QJsonValue value = ToolArguments::value(object_, key);
    return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
}

std::optional<QStringList> ToolArguments::textList(QStringView key) const {
    const QJsonValue value = ToolArguments::value(object_, key);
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
    const QJsonValue value = ToolArguments::value(object_, key);
    return value.isObject() ? std::optional(value.toObject()) : std::nullopt;
}

} // namespace tolva
