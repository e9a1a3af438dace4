/*
 * Finds tool calls in three markup forms by regular expressions, not an XML parser, and cuts their
 * blocks out of the text. The forms share extractBlocks, which takes a block pattern and a reader
 * that turns one match into a call. takeToolCalls runs the three extractions one after another on
 * the same string, so a later one sees only what the earlier ones left. A block without a usable
 * name gives no call but is removed all the same.
 */
#include "engine/xml_tool_call_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QStringView>
#include <QVariant>

namespace tolva::XMLToolCallParser {

namespace {

// Tells whether the dot in a pattern matches line breaks. Block bodies, parameter values and JSON
// arguments may take many lines; a name may not.
enum class Lines { stayInside, cross };

// \s and the trimming of names and values both take Unicode white space.
QRegularExpression compiled(const QString& pattern, Lines lines) {
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (lines == Lines::cross) {
        options |= QRegularExpression::DotMatchesEverythingOption;
    }
    QRegularExpression expression(pattern, options);
    // Compiles the pattern now instead of at a later match; the functions below keep the result in
    // a static, so this cost is paid once for each pattern.
    expression.optimize();
    return expression;
}

const QRegularExpression& executeBlock() {
    // The lazy capture ends at the first closing tag, so two blocks in one answer are two matches
    // and not one that spans both.
    static const QRegularExpression expression =
        compiled(QStringLiteral(R"re(<execute>\s*(.*?)\s*</execute>)re"), Lines::cross);
    return expression;
}

const QRegularExpression& executeFunctionName() {
    // White space around the name may hold line breaks, since \s matches them in either mode, but
    // a name that is itself broken over two lines does not match.
    static const QRegularExpression expression =
        compiled(QStringLiteral(R"re(<function>\s*(.*?)\s*</function>)re"), Lines::stayInside);
    return expression;
}

const QRegularExpression& parameter() {
    // The name must be in double quotes and hold at least one character. White space around the
    // value is dropped, line breaks inside it stay.
    static const QRegularExpression expression = compiled(
        QStringLiteral(R"re(<parameter\s+name\s*=\s*"([^"]+)"\s*>\s*(.*?)\s*</parameter>)re"), Lines::cross);
    return expression;
}

const QRegularExpression& toolCallBlock() {
    static const QRegularExpression expression =
        compiled(QStringLiteral(R"re(<tool_call>\s*(.*?)\s*</tool_call>)re"), Lines::cross);
    return expression;
}

const QRegularExpression& toolCallName() {
    static const QRegularExpression expression =
        compiled(QStringLiteral(R"re(<name>\s*(.*?)\s*</name>)re"), Lines::stayInside);
    return expression;
}

const QRegularExpression& toolCallArguments() {
    static const QRegularExpression expression =
        compiled(QStringLiteral(R"re(<arguments>\s*(.*?)\s*</arguments>)re"), Lines::cross);
    return expression;
}

const QRegularExpression& functionCallBlock() {
    static const QRegularExpression expression = compiled(
        QStringLiteral(R"re(<function_call\s+name\s*=\s*"([^"]+)"\s*>\s*(.*?)\s*</function_call>)re"),
        Lines::cross);
    return expression;
}

// Every parameter element in `text`; a later one with the same name wins.
QHash<QString, QString> parameters(const QString& text) {
    QHash<QString, QString> arguments;
    QRegularExpressionMatchIterator matches = parameter().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        arguments.insert(match.captured(1).trimmed(), match.captured(2).trimmed());
    }
    return arguments;
}

QString compactJson(const QJsonDocument& document) {
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString argumentText(const QJsonValue& value) {
    // Gives each JSON value one text form: true becomes 1, 2.50 becomes 2.5, [1, 2] becomes [1,2]
    // and a null becomes the word null.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        // Whole numbers that the reader kept as integers keep every digit.
        const QVariant number = value.toVariant();
        // Read as a double, 9007199254740993 would come out ending in 2, so integers take this
        // path.
        if (number.typeId() == QMetaType::LongLong) {
            return QString::number(number.toLongLong());
        }
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        return compactJson(QJsonDocument(value.toArray()));
    case QJsonValue::Object:
        return compactJson(QJsonDocument(value.toObject()));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

QHash<QString, QString> jsonArguments(const QString& text) {
    QHash<QString, QString> arguments;
    // Text that does not parse gives a null document, which is no object either: broken arguments
    // leave the call with an empty map instead of dropping it.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        return arguments;
    }
    const QJsonObject object = document.object();
    for (auto member = object.constBegin(); member != object.constEnd(); ++member) {
        arguments.insert(member.key(), argumentText(member.value()));
    }
    return arguments;
}

// The trimmed first capture of the first match; none when there is no match
// or the name is blank.
std::optional<QString> nameIn(const QRegularExpression& expression, const QString& text) {
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString name = match.captured(1).trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return name;
}

std::optional<ParsedXMLToolCall> readFunctionCall(const QRegularExpressionMatch& block) {
    QString name = block.captured(1).trimmed();
    // The pattern lets a name of spaces through, so blankness is tested after trimming.
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return ParsedXMLToolCall{std::move(name), parameters(block.captured(2))};
}

// The calls of every block `block` matches, in text order, with each block cut
// out of `text`. Matches never overlap, so keeping the text between them in one
// forward pass removes the same spans as cutting the blocks from the last back
// to the first.
template<typename Read>
QList<ParsedXMLToolCall> extractBlocks(QString& text, const QRegularExpression& block, Read read) {
    QList<ParsedXMLToolCall> calls;
    QRegularExpressionMatchIterator matches = block.globalMatch(text);
    // With no match `text` is left exactly as it was.
    if (!matches.hasNext()) {
        return calls;
    }
    // A view into the characters of `text`, which therefore must not change until the last piece
    // has been copied.
    const QStringView whole(text);
    QString remaining;
    remaining.reserve(text.size());
    qsizetype keptUpTo = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // For ab, a block and then cd, this adds ab, and the line after the loop adds cd.
        remaining += whole.mid(keptUpTo, match.capturedStart() - keptUpTo);
        keptUpTo = match.capturedEnd();
        // The block was skipped over above, so it disappears from the text even when the reader
        // finds no call in it.
        if (std::optional<ParsedXMLToolCall> call = read(match)) {
            calls.append(std::move(*call));
        }
    }
    remaining += whole.mid(keptUpTo);
    text = std::move(remaining);
    return calls;
}

} // namespace

bool containsXMLToolCalls(const QString& text) {
    // A quick look for opening tags only: true does not promise that a call can be extracted, for
    // the block may be unclosed or nameless. The last tag is searched without its bracket because
    // a name attribute follows.
    return text.contains(QLatin1String("<execute>")) || text.contains(QLatin1String("<tool_call>")) ||
           text.contains(QLatin1String("<function_call"));
}

std::optional<ParsedXMLToolCall> parseExecuteInner(const QString& inner) {
    std::optional<QString> name = nameIn(executeFunctionName(), inner);
    if (!name) {
        return std::nullopt;
    }
    // Parameters count wherever they stand, before the function element too.
    return ParsedXMLToolCall{std::move(*name), parameters(inner)};
}

std::optional<ParsedXMLToolCall> parseToolCallInner(const QString& inner) {
    std::optional<QString> name = nameIn(toolCallName(), inner);
    if (!name) {
        return std::nullopt;
    }
    ParsedXMLToolCall call{std::move(*name), {}};
    // A call without an arguments element is valid and keeps its empty map.
    if (const QRegularExpressionMatch arguments = toolCallArguments().match(inner); arguments.hasMatch()) {
        call.arguments = jsonArguments(arguments.captured(1).trimmed());
    }
    return call;
}

QList<ParsedXMLToolCall> extractExecuteBlocks(QString& text) {
    return extractBlocks(text, executeBlock(), [](const QRegularExpressionMatch& block) {
        return parseExecuteInner(block.captured(1));
    });
}

QList<ParsedXMLToolCall> extractToolCallBlocks(QString& text) {
    return extractBlocks(text, toolCallBlock(), [](const QRegularExpressionMatch& block) {
        return parseToolCallInner(block.captured(1));
    });
}

QList<ParsedXMLToolCall> extractFunctionCallBlocks(QString& text) {
    return extractBlocks(text, functionCallBlock(), readFunctionCall);
}

QString collapseBlankLines(const QString& text) {
    // Text without three breaks in a row needs no change, so it is returned without the character
    // loop.
    if (!text.contains(QLatin1String("\n\n\n"))) {
        return text;
    }
    QString collapsed;
    collapsed.reserve(text.size());
    qsizetype breaksInARow = 0;
    for (const QChar c : text) {
        // Any other character starts the count again: four breaks in a row become two, but breaks
        // with a space between them are all kept.
        breaksInARow = c == u'\n' ? breaksInARow + 1 : 0;
        if (breaksInARow <= 2) {
            collapsed += c;
        }
    }
    return collapsed;
}

QList<ParsedXMLToolCall> takeToolCalls(QString& text) {
    // Each pass removes its blocks before the next one looks, so a tool_call block inside an
    // execute block is not read as a call of its own.
    QList<ParsedXMLToolCall> calls = extractExecuteBlocks(text);
    calls.append(extractToolCallBlocks(text));
    calls.append(extractFunctionCallBlocks(text));
    // Comes after the cutting, which makes such gaps itself: a block with an empty line before and
    // after it leaves four breaks in a row.
    text = collapseBlankLines(text).trimmed();
    return calls;
}

} // namespace tolva::XMLToolCallParser
