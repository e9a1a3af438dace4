#include "engine/run/xml_tool_call_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QStringView>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <optional>

namespace tolva::XMLToolCallParser {

namespace {

// The blocks and the elements inside them are found by hand, not with regular
// expressions: a pattern with a lazy body rescans the rest of the text for every
// opening that has no closing tag, so a long answer full of unclosed openings
// took seconds on every redraw. Here each text is walked once: the next closing
// tag, quote and line break are looked up at most once per position reached, and
// an opening with no closing tag after it ends the search, since no later opening
// can have one either.
//
// What matches is what these patterns match (\s is Unicode white space, the dot
// of a body that stays on one line is anything but a line feed):
//   <execute>\s*(.*?)\s*</execute>                      body across lines
//   <tool_call>\s*(.*?)\s*</tool_call>                  body across lines
//   <function_call\s+name\s*=\s*"([^"]+)"\s*>\s*(.*?)\s*</function_call>
//   <parameter\s+name\s*=\s*"([^"]+)"\s*>\s*(.*?)\s*</parameter>
//   <arguments>\s*(.*?)\s*</arguments>                  body across lines
//   <function>\s*(.*?)\s*</function>                    body on one line
//   <name>\s*(.*?)\s*</name>                            body on one line

// The white space of \s with Unicode properties: the same set of characters.
bool isSpace(QChar c) {
    return c.isSpace();
}

// Where `needle` next occurs at or after a position. The answer is kept, so a
// run of lookups from positions that only move forward reads the text once.
class NextOccurrence {
public:
    NextOccurrence(QStringView text, QLatin1StringView needle) : text_(text), needle_(needle) {}

    // -1 when there is none.
    qsizetype from(qsizetype position) {
        if (position < searchedFrom_ || (found_ >= 0 && found_ < position)) {
            searchedFrom_ = position;
            found_ = text_.indexOf(needle_, position);
        }
        return found_;
    }

private:
    QStringView text_;
    QLatin1StringView needle_;
    qsizetype searchedFrom_ = std::numeric_limits<qsizetype>::max();
    qsizetype found_ = -1;
};

struct ElementSyntax {
    // The opening tag, or with a name attribute its start ("<function_call").
    QLatin1StringView opening;
    bool nameAttribute = false;
    QLatin1StringView closing;
    bool bodyCrossesLines = true;
};

const ElementSyntax kExecuteBlock{QLatin1StringView("<execute>"), false, QLatin1StringView("</execute>")};
const ElementSyntax kToolCallBlock{QLatin1StringView("<tool_call>"), false,
                                   QLatin1StringView("</tool_call>")};
const ElementSyntax kFunctionCallBlock{QLatin1StringView("<function_call"), true,
                                       QLatin1StringView("</function_call>")};
const ElementSyntax kParameter{QLatin1StringView("<parameter"), true, QLatin1StringView("</parameter>")};
const ElementSyntax kArguments{QLatin1StringView("<arguments>"), false, QLatin1StringView("</arguments>")};
const ElementSyntax kFunctionName{QLatin1StringView("<function>"), false, QLatin1StringView("</function>"),
                                  false};
const ElementSyntax kToolCallName{QLatin1StringView("<name>"), false, QLatin1StringView("</name>"), false};

struct Element {
    qsizetype start = 0;
    qsizetype end = 0;
    // The value of the name attribute, as written.
    QStringView name;
    // Without the white space at either end.
    QStringView body;
};

// The elements of one syntax in text order, none overlapping another.
class Elements {
public:
    Elements(QStringView text, const ElementSyntax& syntax)
        : text_(text), syntax_(syntax), openings_(text, syntax.opening), closings_(text, syntax.closing),
          quotes_(text, QLatin1StringView("\"")), lineFeeds_(text, QLatin1StringView("\n")) {}

    std::optional<Element> next() {
        while (!exhausted_) {
            const qsizetype start = openings_.from(position_);
            if (start < 0) {
                break;
            }
            if (std::optional<Element> element = at(start)) {
                position_ = element->end;
                return element;
            }
            position_ = start + 1;
        }
        exhausted_ = true;
        return std::nullopt;
    }

private:
    // The element whose opening starts at `start`, when there is one.
    std::optional<Element> at(qsizetype start) {
        Element element{start};
        qsizetype bodyStart = start + syntax_.opening.size();
        if (syntax_.nameAttribute) {
            const std::optional<qsizetype> end = attributeOpeningEnd(bodyStart, element.name);
            if (!end) {
                return std::nullopt;
            }
            bodyStart = *end;
        }
        const qsizetype closing = closings_.from(bodyStart);
        if (closing < 0) {
            exhausted_ = true;
            return std::nullopt;
        }
        bodyStart = skipSpace(bodyStart, closing);
        const qsizetype bodyEnd = std::max(bodyStart, spaceBefore(closing));
        if (!syntax_.bodyCrossesLines) {
            const qsizetype lineFeed = lineFeeds_.from(bodyStart);
            if (lineFeed >= 0 && lineFeed < bodyEnd) {
                return std::nullopt;
            }
        }
        element.body = text_.sliced(bodyStart, bodyEnd - bodyStart);
        element.end = closing + syntax_.closing.size();
        return element;
    }

    // After the element's name: \s+name\s*=\s*"([^"]+)"\s*> and where it ends.
    std::optional<qsizetype> attributeOpeningEnd(qsizetype position, QStringView& name) {
        const qsizetype size = text_.size();
        if (position >= size || !isSpace(text_[position])) {
            return std::nullopt;
        }
        position = skipSpace(position, size);
        if (!text_.sliced(position).startsWith(QLatin1StringView("name"))) {
            return std::nullopt;
        }
        position = skipSpace(position + 4, size);
        if (position >= size || text_[position] != u'=') {
            return std::nullopt;
        }
        position = skipSpace(position + 1, size);
        if (position >= size || text_[position] != u'"') {
            return std::nullopt;
        }
        const qsizetype valueStart = position + 1;
        const qsizetype valueEnd = quotes_.from(valueStart);
        if (valueEnd < 0) {
            // No opening after this one has its closing quote either.
            exhausted_ = true;
            return std::nullopt;
        }
        if (valueEnd == valueStart) {
            return std::nullopt;
        }
        position = skipSpace(valueEnd + 1, size);
        if (position >= size || text_[position] != u'>') {
            return std::nullopt;
        }
        name = text_.sliced(valueStart, valueEnd - valueStart);
        return position + 1;
    }

    qsizetype skipSpace(qsizetype position, qsizetype limit) const {
        while (position < limit && isSpace(text_[position])) {
            ++position;
        }
        return position;
    }

    // Where the white space right before `position` begins. Bodies that stay on
    // one line may ask again and again for the same closing tag.
    qsizetype spaceBefore(qsizetype position) {
        if (position != spaceAsked_) {
            spaceAsked_ = position;
            spaceFound_ = position;
            while (spaceFound_ > 0 && isSpace(text_[spaceFound_ - 1])) {
                --spaceFound_;
            }
        }
        return spaceFound_;
    }

    QStringView text_;
    const ElementSyntax& syntax_;
    NextOccurrence openings_;
    NextOccurrence closings_;
    NextOccurrence quotes_;
    NextOccurrence lineFeeds_;
    qsizetype position_ = 0;
    bool exhausted_ = false;
    qsizetype spaceAsked_ = -1;
    qsizetype spaceFound_ = -1;
};

std::optional<Element> firstElement(QStringView text, const ElementSyntax& syntax) {
    return Elements(text, syntax).next();
}

// Every parameter element in `text`; a later one with the same name wins.
QHash<QString, QString> parameters(QStringView text) {
    QHash<QString, QString> arguments;
    Elements elements(text, kParameter);
    while (const std::optional<Element> element = elements.next()) {
        arguments.insert(element->name.trimmed().toString(), element->body.toString());
    }
    return arguments;
}

QString compactJson(const QJsonDocument& document) {
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

QString argumentText(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        // Whole numbers that the reader kept as integers keep every digit.
        const QVariant number = value.toVariant();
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

QHash<QString, QString> jsonArguments(QStringView text) {
    QHash<QString, QString> arguments;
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

// The body of the first element of `syntax`; none when there is none or it is blank.
std::optional<QString> nameIn(QStringView text, const ElementSyntax& syntax) {
    const std::optional<Element> element = firstElement(text, syntax);
    if (!element || element->body.isEmpty()) {
        return std::nullopt;
    }
    return element->body.toString();
}

std::optional<ParsedXMLToolCall> readExecute(QStringView inner) {
    std::optional<QString> name = nameIn(inner, kFunctionName);
    if (!name) {
        return std::nullopt;
    }
    // Parameters count wherever they stand, before the function element too.
    return ParsedXMLToolCall{std::move(*name), parameters(inner)};
}

std::optional<ParsedXMLToolCall> readToolCall(QStringView inner) {
    std::optional<QString> name = nameIn(inner, kToolCallName);
    if (!name) {
        return std::nullopt;
    }
    ParsedXMLToolCall call{std::move(*name), {}};
    if (const std::optional<Element> arguments = firstElement(inner, kArguments)) {
        call.arguments = jsonArguments(arguments->body);
    }
    return call;
}

std::optional<ParsedXMLToolCall> readFunctionCall(const Element& block) {
    const QStringView name = block.name.trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    return ParsedXMLToolCall{name.toString(), parameters(block.body)};
}

// The calls of every block of `syntax`, in text order, with each block cut out
// of `text`, keeping the text between blocks.
template<typename Read>
QList<ParsedXMLToolCall> extractBlocks(QString& text, const ElementSyntax& syntax, Read read) {
    QList<ParsedXMLToolCall> calls;
    const QStringView whole(text);
    Elements blocks(whole, syntax);
    std::optional<Element> block = blocks.next();
    if (!block) {
        return calls;
    }
    QString remaining;
    remaining.reserve(text.size());
    qsizetype keptUpTo = 0;
    for (; block; block = blocks.next()) {
        remaining += whole.sliced(keptUpTo, block->start - keptUpTo);
        keptUpTo = block->end;
        if (std::optional<ParsedXMLToolCall> call = read(*block)) {
            calls.append(std::move(*call));
        }
    }
    remaining += whole.sliced(keptUpTo);
    text = std::move(remaining);
    return calls;
}

} // namespace

bool containsXMLToolCalls(const QString& text) {
    return text.contains(QLatin1String("<execute>")) || text.contains(QLatin1String("<tool_call>")) ||
           text.contains(QLatin1String("<function_call"));
}

std::optional<ParsedXMLToolCall> parseExecuteInner(const QString& inner) {
    return readExecute(inner);
}

std::optional<ParsedXMLToolCall> parseToolCallInner(const QString& inner) {
    return readToolCall(inner);
}

QList<ParsedXMLToolCall> extractExecuteBlocks(QString& text) {
    return extractBlocks(text, kExecuteBlock, [](const Element& block) { return readExecute(block.body); });
}

QList<ParsedXMLToolCall> extractToolCallBlocks(QString& text) {
    return extractBlocks(text, kToolCallBlock, [](const Element& block) { return readToolCall(block.body); });
}

QList<ParsedXMLToolCall> extractFunctionCallBlocks(QString& text) {
    return extractBlocks(text, kFunctionCallBlock, readFunctionCall);
}

QString collapseBlankLines(const QString& text) {
    if (!text.contains(QLatin1String("\n\n\n"))) {
        return text;
    }
    QString collapsed;
    collapsed.reserve(text.size());
    qsizetype breaksInARow = 0;
    for (const QChar c : text) {
        breaksInARow = c == u'\n' ? breaksInARow + 1 : 0;
        if (breaksInARow <= 2) {
            collapsed += c;
        }
    }
    return collapsed;
}

QList<ParsedXMLToolCall> takeToolCalls(QString& text) {
    QList<ParsedXMLToolCall> calls = extractExecuteBlocks(text);
    calls.append(extractToolCallBlocks(text));
    calls.append(extractFunctionCallBlocks(text));
    text = collapseBlankLines(text).trimmed();
    return calls;
}

} // namespace tolva::XMLToolCallParser
