/*
 * Each extractor pairs a block pattern with a reader and hands both to `extract`, which cuts the
 * matches out of the caller's string and returns the calls the reader accepted, in text order. The
 * readers take a name from the block and collect its arguments, either from parameter elements or
 * from a JSON object. A reader refuses a block that has no usable name, yet that block is still
 * cut out. Since the string changes in place, a second extractor run on it sees only what the
 * first one left.
 */
#pragma once

// The markup syntaxes as regular expressions, matched the plain way: what the
// parser must find, written as patterns rather than as a scanner. Tests and the
// fuzzer compare the two on many texts. Quadratic on unclosed openings, so only
// for short texts.

#include "engine/run/xml_tool_call_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QVariant>

namespace tolva::test::MarkupReference {

// `crossLines` decides only whether `.` matches a newline. `\s` matches one either way, so without
// the option a value may have line breaks around it but not inside it.
inline QRegularExpression pattern(const char* text, bool crossLines) {
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (crossLines) {
        options |= QRegularExpression::DotMatchesEverythingOption;
    }
    return QRegularExpression(QString::fromLatin1(text), options);
}

inline QHash<QString, QString> parameters(const QString& text) {
    static const QRegularExpression parameter =
        pattern(R"re(<parameter\s+name\s*=\s*"([^"]+)"\s*>\s*(.*?)\s*</parameter>)re", true);
    QHash<QString, QString> arguments;
    for (auto matches = parameter.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        arguments.insert(match.captured(1).trimmed(), match.captured(2).trimmed());
    }
    return arguments;
}

inline QString argumentText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double:
        // Integers are printed from their 64-bit form, because a double is exact only up to 2^53:
        // 9007199254740993 would come out ending in 992.
        if (value.toVariant().typeId() == QMetaType::LongLong) {
            return QString::number(value.toVariant().toLongLong());
        }
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
        return QStringLiteral("null");
    }
}

// Only the first match counts. In `<name> </name><name>a</name>` the first name trims to nothing,
// so the result is empty and the second is not tried. The expression must have a capture group 1.
inline std::optional<QString> firstName(const QRegularExpression& expression, const QString& text) {
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch() || match.captured(1).trimmed().isEmpty()) {
        return std::nullopt;
    }
    return match.captured(1).trimmed();
}

inline std::optional<ParsedXMLToolCall> executeInner(const QString& inner) {
    static const QRegularExpression function = pattern(R"re(<function>\s*(.*?)\s*</function>)re", false);
    const auto name = firstName(function, inner);
    // The whole block is searched for parameters, so they count whether they stand before or after
    // the function element.
    return name ? std::optional(ParsedXMLToolCall{*name, parameters(inner)}) : std::nullopt;
}

inline std::optional<ParsedXMLToolCall> toolCallInner(const QString& inner) {
    static const QRegularExpression nameElement = pattern(R"re(<name>\s*(.*?)\s*</name>)re", false);
    static const QRegularExpression argumentsElement =
        pattern(R"re(<arguments>\s*(.*?)\s*</arguments>)re", true);
    const auto name = firstName(nameElement, inner);
    if (!name) {
        return std::nullopt;
    }
    ParsedXMLToolCall call{*name, {}};
    if (const QRegularExpressionMatch arguments = argumentsElement.match(inner); arguments.hasMatch()) {
        // Text that is not JSON, or whose top level is an array, gives an empty object here. The
        // call is then kept with no arguments rather than refused.
        const QJsonDocument document = QJsonDocument::fromJson(arguments.captured(1).trimmed().toUtf8());
        const QJsonObject object = document.object();
        for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
            call.arguments.insert(member.key(), argumentText(member.value()));
        }
    }
    return call;
}

// Cuts every match out of `text`, from the last back to the first.
template<typename Read>
QList<ParsedXMLToolCall> extract(QString& text, const QRegularExpression& block, Read read) {
    // All matches are collected before the text is touched, so their offsets refer to the text as
    // it was passed in.
    QList<QRegularExpressionMatch> matches;
    for (auto it = block.globalMatch(text); it.hasNext();) {
        matches.append(it.next());
    }
    QList<ParsedXMLToolCall> calls;
    // Going backwards keeps the earlier offsets valid. With matches of length 10 at 0 and 20,
    // removing the first one first would move the second to 10. `prepend` then restores text
    // order.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        if (const auto call = read(matches[i])) {
            calls.prepend(*call);
        }
        text.remove(matches[i].capturedStart(), matches[i].capturedLength());
    }
    return calls;
}

inline QList<ParsedXMLToolCall> extractExecuteBlocks(QString& text) {
    static const QRegularExpression block = pattern(R"re(<execute>\s*(.*?)\s*</execute>)re", true);
    return extract(text, block, [](const QRegularExpressionMatch& m) { return executeInner(m.captured(1)); });
}

inline QList<ParsedXMLToolCall> extractToolCallBlocks(QString& text) {
    static const QRegularExpression block = pattern(R"re(<tool_call>\s*(.*?)\s*</tool_call>)re", true);
    return extract(text, block,
                   [](const QRegularExpressionMatch& m) { return toolCallInner(m.captured(1)); });
}

inline QList<ParsedXMLToolCall> extractFunctionCallBlocks(QString& text) {
    static const QRegularExpression block =
        pattern(R"re(<function_call\s+name\s*=\s*"([^"]+)"\s*>\s*(.*?)\s*</function_call>)re", true);
    return extract(text, block, [](const QRegularExpressionMatch& m) -> std::optional<ParsedXMLToolCall> {
        const QString name = m.captured(1).trimmed();
        // The pattern asks for at least one character between the quotes, which a blank satisfies,
        // so `name=" "` gets this far and is refused only after trimming.
        if (name.isEmpty()) {
            return std::nullopt;
        }
        return ParsedXMLToolCall{name, parameters(m.captured(2))};
    });
}

} // namespace tolva::test::MarkupReference
